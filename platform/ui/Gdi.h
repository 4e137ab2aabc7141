#pragma once
// Painting: a device context for a window's paint handler, solid brushes and pens, lines, text
// and icons.

#include "platform/ui/Icons.h"
#include "platform/ui/Wnd.h"

#ifndef _WIN32
class QPainter;
#endif

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color)
    {
        m_color = color;
        m_valid = true;
        return TRUE;
    }
    BOOL DeleteObject()
    {
        const bool was = m_valid;
        m_valid = false;
        return was;
    }
    bool IsValid() const { return m_valid; }
    COLORREF Color() const { return m_color; }

private:
    COLORREF m_color = 0;
    bool m_valid = false;
};

#ifndef _WIN32
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
#endif

// A font of a face and a size in points for the screen a window shows on: the same points are
// more pixels at a higher DPI, so text stays as large and as sharp there.
class CFont {
public:
    CFont() = default;
    ~CFont() { DeleteObject(); }
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
    // nPointSize in tenths of a point; a face the system lacks falls back to the UI's own.
    BOOL CreatePointFont(int nPointSize, LPCSTR face, HWND forWindow, int weight = FW_NORMAL);
    BOOL DeleteObject();
    bool IsValid() const { return m_valid; }
    int PointSize() const { return m_nPointSize; }
#ifdef _WIN32
    HFONT m_hFont = nullptr;
#else
    CString m_strFace;
    int m_nWeight = FW_NORMAL;
#endif

private:
    int m_nPointSize = 0;
    bool m_valid = false;
};

#ifndef _WIN32
inline constexpr int PS_SOLID = 0;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
#endif

// A solid pen of a width in pixels (0 draws as 1).
class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    ~CPen() { DeleteObject(); }
    CPen(const CPen&) = delete;
    CPen& operator=(const CPen&) = delete;
    // Only PS_SOLID.
    BOOL CreatePen(int style, int width, COLORREF color);
    BOOL DeleteObject();
    bool IsValid() const { return m_valid; }
    COLORREF Color() const { return m_color; }
    int Width() const { return m_width; }
#ifdef _WIN32
    HPEN m_hPen = nullptr;
#endif

private:
    COLORREF m_color = 0;
    int m_width = 1;
    bool m_valid = false;
};

class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    // Fills the rectangle without its right and bottom edges.
    void FillRect(const RECT* rect, CBrush* brush);
    BOOL DrawIcon(int x, int y, HICON icon);

    // Lines are drawn with the pen selected (none: nothing is drawn), from the current position
    // to the point given, which is left out, as the next line begins there.
    CPen* SelectObject(CPen* pen);
    void MoveTo(int x, int y);
    BOOL LineTo(int x, int y);

    // Text in UTF-8 with the window's font, its cell's top left corner at x, y; with OPAQUE (the
    // default) the cell is filled with the background colour (white) first.
    COLORREF SetTextColor(COLORREF color);
    COLORREF SetBkColor(COLORREF color);
    int SetBkMode(int mode);
    BOOL TextOut(int x, int y, LPCSTR text, int count);
    // The width and height in pixels that TextOut would take with the font selected.
    SIZE GetTextExtent(LPCSTR text, int count) const;
    // Text from now on in this font (null: the window's own); returns the one selected before.
    CFont* SelectObject(CFont* font);
    // A one-pixel frame in the brush's colour just inside the rectangle.
    void FrameRect(const RECT* rect, CBrush* brush);

protected:
    CPen* m_pen = nullptr;
    CFont* m_font = nullptr;
#ifdef _WIN32
    HGDIOBJ m_hWindowFont = nullptr;  // what the paint began with, put back when no font is selected
#else
    QPainter* m_painter = nullptr;
    POINT m_position{};
    COLORREF m_textColor = RGB(0, 0, 0);
    COLORREF m_bkColor = RGB(255, 255, 255);
    int m_bkMode = OPAQUE;
    bool m_fontSaved = false;  // the painter's state saved before the first font was selected
#endif
};

// Begins painting the window when made, ends it when destroyed. Outside a paint of the window it
// draws nothing. With buffered, everything is drawn off the screen first and shown at once when
// the paint ends, so a window repainted many times a second does not flicker (on Linux the
// toolkit buffers every paint anyway).
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd, bool buffered = false);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

private:
    CWnd* m_pWnd;
#ifdef _WIN32
    PAINTSTRUCT m_ps{};
    HDC m_hWindowDC = nullptr;  // the window's, while m_hDC is the buffer's
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    RECT m_rcBuffer{};
#endif
};
