#pragma once
// The program's strings are UTF-8; the system's W functions take UTF-16. Conversions happen
// only here, at the calls into the system.

#include <string>

namespace ui {

std::wstring Wide(const char* utf8);
std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* text, int length = -1);

}  // namespace ui
