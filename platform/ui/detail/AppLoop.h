#pragma once
// What the application object needs of each system besides its message loop.

#include "platform/file/CString.h"

namespace ui {

// The executable's file name without folder and extension; "Corvantis" when it cannot be found.
CString ExecutableTitle();

}  // namespace ui
