#include "platform/ui/Gdi.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/win32/Text.h"

void CDC::FillRect(const RECT* rect, CBrush* brush)
{
    if (!m_hDC || !rect || !brush || !brush->IsValid())
        return;
    // The device context's own brush in the brush's colour: nothing to make or delete per fill.
    const COLORREF previous = SetDCBrushColor(m_hDC, brush->Color());
    ::FillRect(m_hDC, rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(m_hDC, previous);
}

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    if (!m_hDC || !icon)
        return FALSE;
    return ::DrawIcon(m_hDC, x, y, icon);
}

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    if (style != PS_SOLID)
        return FALSE;
    DeleteObject();
    m_color = color;
    m_width = width > 0 ? width : 1;
    m_hPen = ::CreatePen(PS_SOLID, m_width, color);
    m_valid = m_hPen != nullptr;
    return m_valid ? TRUE : FALSE;
}

BOOL CPen::DeleteObject()
{
    const bool was = m_valid;
    if (m_hPen)
        ::DeleteObject(m_hPen);
    m_hPen = nullptr;
    m_valid = false;
    return was;
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* previous = m_pen;
    m_pen = pen;
    return previous;
}

void CDC::MoveTo(int x, int y)
{
    if (m_hDC)
        ::MoveToEx(m_hDC, x, y, nullptr);
}

BOOL CDC::LineTo(int x, int y)
{
    if (!m_hDC)
        return FALSE;
    if (!m_pen || !m_pen->IsValid()) {
        ::MoveToEx(m_hDC, x, y, nullptr);
        return FALSE;
    }
    // Selected only for the line: the pen's owner may delete it at any time after.
    const HGDIOBJ previous = ::SelectObject(m_hDC, m_pen->m_hPen);
    const BOOL ok = ::LineTo(m_hDC, x, y);
    ::SelectObject(m_hDC, previous);
    return ok;
}

COLORREF CDC::SetTextColor(COLORREF color) { return m_hDC ? ::SetTextColor(m_hDC, color) : CLR_INVALID; }
COLORREF CDC::SetBkColor(COLORREF color) { return m_hDC ? ::SetBkColor(m_hDC, color) : CLR_INVALID; }
int CDC::SetBkMode(int mode) { return m_hDC ? ::SetBkMode(m_hDC, mode) : 0; }

BOOL CFont::CreatePointFont(int nPointSize, LPCSTR face, HWND forWindow, int weight)
{
    if (nPointSize <= 0)
        return FALSE;
    DeleteObject();
    // Points to pixels at the window's DPI: the system scales no text that a program draws.
    const int height = -MulDiv(nPointSize, static_cast<int>(GetWindowDpi(forWindow)), 720);
    m_hFont = ::CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                            ui::Wide(face ? face : "").c_str());
    m_nPointSize = nPointSize;
    m_valid = m_hFont != nullptr;
    return m_valid ? TRUE : FALSE;
}

BOOL CFont::DeleteObject()
{
    const bool was = m_valid;
    if (m_hFont)
        ::DeleteObject(m_hFont);
    m_hFont = nullptr;
    m_valid = false;
    return was;
}

CFont* CDC::SelectObject(CFont* font)
{
    CFont* previous = m_font;
    m_font = font;
    if (m_hDC) {
        const HGDIOBJ was = ::SelectObject(m_hDC, font && font->IsValid() ? font->m_hFont
                                                  : m_hWindowFont ? m_hWindowFont : GetStockObject(DEFAULT_GUI_FONT));
        if (!m_hWindowFont && !previous)
            m_hWindowFont = was;
    }
    return previous;
}

SIZE CDC::GetTextExtent(LPCSTR text, int count) const
{
    SIZE size{};
    if (!m_hDC || !text || count < 0)
        return size;
    const std::wstring wide = ui::Wide(std::string(text, static_cast<std::size_t>(count)));
    ::GetTextExtentPoint32W(m_hDC, wide.c_str(), static_cast<int>(wide.size()), &size);
    return size;
}

void CDC::FrameRect(const RECT* rect, CBrush* brush)
{
    if (!m_hDC || !rect || !brush || !brush->IsValid())
        return;
    const COLORREF previous = SetDCBrushColor(m_hDC, brush->Color());
    ::FrameRect(m_hDC, rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(m_hDC, previous);
}

BOOL CDC::TextOut(int x, int y, LPCSTR text, int count)
{
    if (!m_hDC || !text || count < 0)
        return FALSE;
    const std::wstring wide = ui::Wide(std::string(text, static_cast<std::size_t>(count)));
    return ::TextOutW(m_hDC, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

CPaintDC::CPaintDC(CWnd* wnd, bool buffered) : m_pWnd(wnd)
{
    if (!wnd || !wnd->m_hWnd)
        return;
    m_hDC = BeginPaint(wnd->m_hWnd, &m_ps);
    if (!m_hDC)
        return;
    if (buffered) {
        // A bitmap of the whole client area, shown in one copy when the paint ends; without one
        // (no memory) the paint goes to the window as it is.
        ::GetClientRect(wnd->m_hWnd, &m_rcBuffer);
        const int cx = m_rcBuffer.right - m_rcBuffer.left, cy = m_rcBuffer.bottom - m_rcBuffer.top;
        HDC memory = cx > 0 && cy > 0 ? ::CreateCompatibleDC(m_hDC) : nullptr;
        m_hBitmap = memory ? ::CreateCompatibleBitmap(m_hDC, cx, cy) : nullptr;
        if (m_hBitmap) {
            m_hOldBitmap = ::SelectObject(memory, m_hBitmap);
            ::FillRect(memory, &m_rcBuffer, ::GetSysColorBrush(COLOR_BTNFACE));
            m_hWindowDC = m_hDC;
            m_hDC = memory;
        } else if (memory) {
            ::DeleteDC(memory);
        }
    }
    // Text in the window's own font (a dialog's), not the device context's system font.
    if (HFONT font = reinterpret_cast<HFONT>(::SendMessageW(wnd->m_hWnd, WM_GETFONT, 0, 0))) {
        ::SelectObject(m_hDC, font);
        m_hWindowFont = font;
    }
}

CPaintDC::~CPaintDC()
{
    if (m_hWindowDC) {
        ::BitBlt(m_hWindowDC, 0, 0, m_rcBuffer.right - m_rcBuffer.left, m_rcBuffer.bottom - m_rcBuffer.top, m_hDC, 0, 0,
                 SRCCOPY);
        // Nothing of the program's stays selected in the buffer it deletes.
        ::SelectObject(m_hDC, GetStockObject(SYSTEM_FONT));
        ::SelectObject(m_hDC, m_hOldBitmap);
        ::DeleteObject(m_hBitmap);
        ::DeleteDC(m_hDC);
        m_hDC = m_hWindowDC;
    }
    if (m_hDC && m_pWnd && m_pWnd->m_hWnd)
        EndPaint(m_pWnd->m_hWnd, &m_ps);
}

UINT GetWindowDpi(HWND hWnd)
{
    // Windows 10's per-monitor value, looked up by name so that the program still starts on
    // older systems, where the system's DPI stands for every monitor.
    using Getter = UINT(WINAPI*)(HWND);
    static const Getter perMonitor = reinterpret_cast<Getter>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (perMonitor && hWnd) {
        if (const UINT dpi = perMonitor(hWnd))
            return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}
