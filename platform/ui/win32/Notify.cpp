#include "platform/ui/Notify.h"

// The notification area's balloon is not built yet on Windows: the message boxes tell it.
void AfxNotifyUser(LPCSTR) {}
