#pragma once
// Painting: a device context for a window's paint handler, solid brushes and icons.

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

class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    // Fills the rectangle without its right and bottom edges.
    void FillRect(const RECT* rect, CBrush* brush);
    BOOL DrawIcon(int x, int y, HICON icon);

#ifndef _WIN32
protected:
    QPainter* m_painter = nullptr;
#endif
};

// Begins painting the window when made, ends it when destroyed. Outside a paint of the window it
// draws nothing.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

private:
    CWnd* m_pWnd;
#ifdef _WIN32
    PAINTSTRUCT m_ps{};
#endif
};
