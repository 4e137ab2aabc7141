#include "platform/ui/Gdi.h"

#include "platform/ui/WinUser.h"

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

CPaintDC::CPaintDC(CWnd* wnd) : m_pWnd(wnd)
{
    if (wnd && wnd->m_hWnd)
        m_hDC = BeginPaint(wnd->m_hWnd, &m_ps);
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
