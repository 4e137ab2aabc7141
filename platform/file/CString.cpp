/*
 * Holds the string operations too long for the header: comparison, formatting, trimming and the
 * shortening of paths for messages. The members work on the bytes of m_str, whereas
 * ShortenPathMiddle counts whole UTF-8 characters and returns a new string.
 */
#include "platform/file/CString.h"

#include <algorithm>
#include <cstdio>
#include <vector>

int CString::CompareNoCase(const char* s) const
{
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_str.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s ? s : "");
    for (;; ++a, ++b) {
        const int ca = lower(*a), cb = lower(*b);
        // The terminating zero takes part, so a prefix sorts first: "ab" against "ABC" differs at
        // the third byte, 0 against 'c', and gives -1.
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

void CString::Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CString::FormatV(const char* fmt, va_list args)
{
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        m_str.clear();
        return;
    }
    // No argument may point into this string, because resizing can move or overwrite the text
    // before it is read.
    m_str.resize(static_cast<size_t>(n));
    std::vsnprintf(m_str.data(), static_cast<size_t>(n) + 1, fmt, args);
}

CString& CString::Trim()
{
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    // Gives the width in bytes of the blank starting at `at`, or ending just before it when
    // fromEnd is set; 0 when there is none.
    auto blankAt = [this](size_t at, bool fromEnd) -> size_t {
        const char c = fromEnd ? m_str[at - 1] : m_str[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            return 1;
        const size_t n = kIdeographicSpace.size();
        if (fromEnd ? at >= n && m_str.compare(at - n, n, kIdeographicSpace) == 0
                    : m_str.compare(at, n, kIdeographicSpace) == 0)
            return n;
        return 0;
    };
    size_t begin = 0, end = m_str.size();
    while (begin < end)
        if (const size_t n = blankAt(begin, false); n != 0 && begin + n <= end)
            begin += n;
        else
            break;
    while (end > begin)
        if (const size_t n = blankAt(end, true); n != 0 && end - n >= begin)
            end -= n;
        else
            break;
    m_str = m_str.substr(begin, end - begin);
    return *this;
}

CString ShortenPathMiddle(const CString& path, int maxChars)
{
    // Byte offsets at which characters begin: a byte that is not a continuation byte.
    const std::string& s = path.str();
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    const std::size_t count = starts.size();
    // At least 8, so that the subtraction for the tail below leaves 3 or more characters.
    const std::size_t limit = maxChars < 8 ? 8 : static_cast<std::size_t>(maxChars);
    if (count <= limit)
        return path;
    std::size_t nameChars = 0;
    for (std::size_t k = count; k > 0; --k) {
        const char c = s[starts[k - 1]];
        if (c == '/' || c == '\\')
            break;
        ++nameChars;
    }
    // The name, with the separator before it, and as much of the beginning as fits besides;
    // at least a few characters of the beginning, so that it still reads as a path.
    const std::size_t keepHead = 4;
    // With a limit of 60, a 10-character name gives tail 11 and head 48, plus one for "…". A
    // 70-character name is held to tail 55, leaving head 4.
    const std::size_t tail = std::min(nameChars + 1, limit - 1 - keepHead);
    const std::size_t head = limit - 1 - tail;
    return CString(s.substr(0, starts[head]) + "…" + s.substr(starts[count - tail]));
}
