#pragma once
// Text of the command line's answers, to the standard handles a program of the GUI subsystem
// was given, else to the console of the shell that started it.

#include <string>

#include "platform/Types.h"

namespace ui {

void WriteStd(DWORD which, const std::string& text);

}  // namespace ui
