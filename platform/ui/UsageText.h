#pragma once
// The usage text of --help, the same on both systems but for the program's name, the line
// ending and where more is said.

#include <string>

namespace ui {

// program: the command as the user types it; manPage: the manual page to name, or null.
std::string UsageText(const char* program, const char* newline, const char* manPage);

// The usage line alone, for an argument that is refused.
std::string UsageLine(const char* program, const char* newline);

}  // namespace ui
