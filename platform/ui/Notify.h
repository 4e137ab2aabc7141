#pragma once
// The desktop's notifications: what the program tells while the user looks elsewhere.

#include "platform/Types.h"

// Shows `text` (Japanese) in a notification of the desktop, titled with the application's name
// and shown with its icon, when none of the program's windows is the active one (minimised,
// behind others, or a command came from outside). Message boxes do this themselves. Returns at
// once; nothing is shown where the desktop has no notifications.
void AfxNotifyUser(LPCSTR text);
