/*
 * Converts text between UTF-8 and UTF-16, asking the system first for the length and then for the
 * data; empty input, or a conversion the system refuses, gives an empty string.
 */
#include "platform/ui/win32/Text.h"

#include "platform/Types.h"

namespace ui {

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // The length is passed explicitly, so n counts no terminator: the three bytes of "あ" give n =
    // 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::wstring Wide(const char* utf8) { return Wide(std::string(utf8 ? utf8 : "")); }

std::string Utf8(const wchar_t* text, int length)
{
    if (!text)
        return {};
    if (length < 0)
        length = static_cast<int>(wcslen(text));
    if (length == 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace ui
