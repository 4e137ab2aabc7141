/*
 * Fills rectangles and draws icons with the painter that a CPaintDC borrows from its window's
 * record; with no painter there, both calls draw nothing.
 */
#include "platform/ui/Gdi.h"

#include <QIcon>
#include <QPainter>

#include "platform/ui/detail/Handles.h"

void CDC::FillRect(const RECT* rect, CBrush* brush)
{
    if (!m_painter || !rect || !brush || !brush->IsValid())
        return;
    const COLORREF c = brush->Color();
    const QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    // An empty or inverted rectangle is skipped: left 10 and right 4 give a width of -6.
    if (r.width() > 0 && r.height() > 0)
        m_painter->fillRect(r, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
}

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    const QIcon qicon = ui::IconToQIcon(icon);
    if (!m_painter || qicon.isNull())
        return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    m_painter->drawPixmap(x, y, qicon.pixmap(cx, cy));
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_pWnd(wnd)
{
    if (ui::WindowRecord* rec = ui::Lookup(wnd ? wnd->m_hWnd : nullptr)) {
        m_painter = rec->painter;
        m_hDC = reinterpret_cast<HDC>(rec->hwnd);
    }
}

// The painter is only borrowed, so it is not ended here.
CPaintDC::~CPaintDC() = default;
