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

BOOL CDC::TextOut(int x, int y, LPCSTR text, int count)
{
    if (!m_hDC || !text || count < 0)
        return FALSE;
    const std::wstring wide = ui::Wide(std::string(text, static_cast<std::size_t>(count)));
    return ::TextOutW(m_hDC, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

CPaintDC::CPaintDC(CWnd* wnd) : m_pWnd(wnd)
{
    if (wnd && wnd->m_hWnd) {
        m_hDC = BeginPaint(wnd->m_hWnd, &m_ps);
        // Text in the window's own font (a dialog's), not the device context's system font.
        if (m_hDC) {
            if (HFONT font = reinterpret_cast<HFONT>(::SendMessageW(wnd->m_hWnd, WM_GETFONT, 0, 0)))
                ::SelectObject(m_hDC, font);
        }
    }
}

CPaintDC::~CPaintDC()
{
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
