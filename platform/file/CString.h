#pragma once
// An 8-bit string in UTF-8 (the system's multibyte encoding on Linux; on Windows the platform
// layer converts to and from UTF-16 at each system call). Positions and lengths
// count bytes, as the application's byte-based algorithms expect.

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/Types.h"

class CString {
public:
    CString() = default;
    CString(const char* s) : m_str(s ? s : "") {}
    CString(const char* s, int length) : m_str(s ? std::string(s, static_cast<size_t>(length)) : std::string()) {}
    CString(std::string s) : m_str(std::move(s)) {}
    CString(std::string_view s) : m_str(s) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    const char* GetString() const { return m_str.c_str(); }
    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }
    char GetAt(int i) const { return m_str[static_cast<size_t>(i)]; }
    char operator[](int i) const { return GetAt(i); }

    CString& operator=(const char* s) { m_str = s ? s : ""; return *this; }
    CString& operator+=(const CString& s) { m_str += s.m_str; return *this; }
    CString& operator+=(const char* s) { m_str += s ? s : ""; return *this; }
    CString& operator+=(char c) { m_str += c; return *this; }
    friend CString operator+(CString a, const CString& b) { a += b; return a; }
    friend CString operator+(CString a, const char* b) { a += b; return a; }
    friend CString operator+(const char* a, const CString& b) { return CString(a) + b; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }

    CString Left(int n) const { return CString(m_str.substr(0, Clamp(n))); }
    CString Mid(int first) const { return CString(m_str.substr(Clamp(first))); }
    CString Mid(int first, int n) const { return CString(m_str.substr(Clamp(first), static_cast<size_t>(n < 0 ? 0 : n))); }
    CString Right(int n) const { n = static_cast<int>(Clamp(n)); return CString(m_str.substr(m_str.size() - static_cast<size_t>(n))); }

    // Byte search; -1 when not found.
    int Find(char c, int start = 0) const { return ToIndex(m_str.find(c, Clamp(start))); }
    int Find(const char* s, int start = 0) const { return ToIndex(m_str.find(s, Clamp(start))); }
    int ReverseFind(char c) const { return ToIndex(m_str.rfind(c)); }

    int Insert(int index, const char* s) { m_str.insert(Clamp(index), s); return GetLength(); }
    int Delete(int index, int count = 1)
    {
        m_str.erase(Clamp(index), static_cast<size_t>(count < 0 ? 0 : count));
        return GetLength();
    }

    // Removes blanks (ASCII white space and the ideographic space) from both ends.
    CString& Trim();

    // ASCII letters compared without regard to case; bytes from 0x80 up compare exactly, so a
    // multibyte character only ever equals itself.
    int CompareNoCase(const char* s) const;

    // Loads a string of the program's resources (defined by the ui layer); FALSE when absent.
    BOOL LoadString(UINT id);

#ifdef _WIN32
    void Format(const char* fmt, ...) __attribute__((format(gnu_printf, 2, 3)));
#else
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
#endif
    void FormatV(const char* fmt, va_list args);

private:
    size_t Clamp(int n) const { return n < 0 ? 0 : (static_cast<size_t>(n) > m_str.size() ? m_str.size() : static_cast<size_t>(n)); }
    static int ToIndex(size_t pos) { return pos == std::string::npos ? -1 : static_cast<int>(pos); }

    std::string m_str;
};

// A path for quoting in a message: one longer than maxChars characters loses characters from
// its middle, replaced by "…", so that its beginning and the file's own name at its end stay
// readable; a name that does not fit alone keeps its end. Characters are UTF-8 sequences,
// never cut.
CString ShortenPathMiddle(const CString& path, int maxChars = 60);
