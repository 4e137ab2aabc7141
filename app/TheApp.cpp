#include "app/RecorderApp.h"

// The one application object.
CRecorderApp theApp;
