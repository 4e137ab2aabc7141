/*
 * Draws for a device context through the QPainter that a CPaintDC borrows from its window's
 * record. Brushes, pens and fonts hold plain values and a valid flag, and become Qt objects only
 * when used. Colours, background mode, pen and current position stay in the CDC and are applied at
 * each draw, with the painter's state restored afterwards; a selected font alone stays set on the
 * painter between calls. Without a painter, drawing does nothing and measuring gives zeros.
 */
#include "platform/ui/Gdi.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QString>

#include "platform/ui/detail/Handles.h"

#include <algorithm>
#include <cstdlib>

void CDC::FillRect(const RECT* rect, CBrush* brush)
{
    if (!m_painter || !rect || !brush || !brush->IsValid())
        return;
    const COLORREF c = brush->Color();
    const QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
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

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    if (style != PS_SOLID)
        return FALSE;
    m_color = color;
    m_width = width > 0 ? width : 1;
    m_valid = true;
    return TRUE;
}

BOOL CPen::DeleteObject()
{
    // Only the flag is cleared. A CDC that still has this pen selected then draws no lines, as
    // LineTo checks IsValid each time.
    const bool was = m_valid;
    m_valid = false;
    return was;
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* previous = m_pen;
    m_pen = pen;
    return previous;
}

void CDC::MoveTo(int x, int y) { m_position = {x, y}; }

BOOL CDC::LineTo(int x, int y)
{
    const POINT from = m_position;
    // The position moves before the checks, so a line that cannot be drawn still leaves the next
    // one starting at the right point.
    m_position = {x, y};
    if (!m_painter || !m_pen || !m_pen->IsValid())
        return FALSE;
    QPen pen(ToQColor(m_pen->Color()));
    pen.setWidth(m_pen->Width());
    pen.setCapStyle(Qt::FlatCap);
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    if (m_pen->Width() == 1 && (from.x == x || from.y == y)) {
        // The end point is left out: fill the pixels from the start up to it.
        const int left = std::min<int>(from.x, x), top = std::min<int>(from.y, y);
        const int w = from.y == y ? std::abs(static_cast<int>(x - from.x)) : 1;
        const int h = from.x == x ? std::abs(static_cast<int>(y - from.y)) : 1;
        // Going left or up, the box starts one pixel later so that the end point, not the start,
        // is left out. From (5,2) to (2,2): left is 2, w is 3 and l is 3, so pixels 3, 4 and 5 are
        // filled.
        const int l = from.y == y && x < from.x ? left + 1 : left;
        const int t = from.x == x && y < from.y ? top + 1 : top;
        if (w > 0 && h > 0 && !(from.x == x && from.y == y))
            m_painter->fillRect(QRect(l, t, w, h), pen.color());
    } else {
        m_painter->setPen(pen);
        m_painter->drawLine(QPoint(from.x, from.y), QPoint(x, y));
    }
    m_painter->restore();
    return TRUE;
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    const COLORREF previous = m_textColor;
    m_textColor = color;
    return previous;
}

COLORREF CDC::SetBkColor(COLORREF color)
{
    const COLORREF previous = m_bkColor;
    m_bkColor = color;
    return previous;
}

int CDC::SetBkMode(int mode)
{
    const int previous = m_bkMode;
    // Another mode value is ignored, and the return value is still the mode in force.
    if (mode == TRANSPARENT || mode == OPAQUE)
        m_bkMode = mode;
    return previous;
}

BOOL CFont::CreatePointFont(int nPointSize, LPCSTR face, HWND, int weight)
{
    // Refused before a field is touched, so a font created earlier stays usable.
    if (nPointSize <= 0)
        return FALSE;
    // The toolkit turns points into pixels by the screen's DPI itself.
    m_nPointSize = nPointSize;
    m_strFace = face ? face : "";
    m_nWeight = weight;
    m_valid = true;
    return TRUE;
}

BOOL CFont::DeleteObject()
{
    const bool was = m_valid;
    m_valid = false;
    return was;
}

namespace {

QFont ToQFont(const CFont& font, const QFont& base)
{
    QFont q = base;
    if (!font.m_strFace.IsEmpty())
        q.setFamily(QString::fromUtf8(font.m_strFace.GetString()));
    // Sizes are in tenths of a point: 105 gives 10.5 points.
    q.setPointSizeF(font.PointSize() / 10.0);
    // Just two weights come out: 600 is drawn as normal, 700 and up as bold.
    q.setWeight(font.m_nWeight >= FW_BOLD ? QFont::Bold : QFont::Normal);
    return q;
}

}  // namespace

CFont* CDC::SelectObject(CFont* font)
{
    CFont* previous = m_font;
    m_font = font;
    if (m_painter) {
        // The saved state holds the window's own font, for a later null.
        if (m_fontSaved)
            m_painter->restore();
        // Saved again after the restore, so one saved state at most is open however many fonts are
        // selected, and fonts do not build on each other. A null or invalid font leaves the
        // window's own in place.
        m_painter->save();
        m_fontSaved = true;
        if (font && font->IsValid())
            m_painter->setFont(ToQFont(*font, m_painter->font()));
    }
    return previous;
}

SIZE CDC::GetTextExtent(LPCSTR text, int count) const
{
    if (!m_painter || !text || count < 0)
        return {};
    // Uses the painter's current font, as TextOut does, so the two agree. The count is in UTF-8
    // bytes, not characters.
    const QFontMetrics metrics(m_painter->font());
    return {metrics.horizontalAdvance(QString::fromUtf8(text, count)), metrics.height()};
}

void CDC::FrameRect(const RECT* rect, CBrush* brush)
{
    if (!m_painter || !rect || !brush || !brush->IsValid() || rect->right <= rect->left || rect->bottom <= rect->top)
        return;
    const QColor c = ToQColor(brush->Color());
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    // Right and bottom are exclusive, hence the -1 below: a 10 by 5 rectangle at 0,0 gets rows 0
    // and 4 and columns 0 and 9.
    m_painter->fillRect(QRect(rect->left, rect->top, w, 1), c);
    m_painter->fillRect(QRect(rect->left, rect->bottom - 1, w, 1), c);
    m_painter->fillRect(QRect(rect->left, rect->top, 1, h), c);
    m_painter->fillRect(QRect(rect->right - 1, rect->top, 1, h), c);
}

BOOL CDC::TextOut(int x, int y, LPCSTR text, int count)
{
    if (!m_painter || !text || count < 0)
        return FALSE;
    const QString s = QString::fromUtf8(text, count);
    const QFontMetrics metrics(m_painter->font());
    // The cell is filled before the text is drawn, or it would cover the letters.
    if (m_bkMode == OPAQUE)
        m_painter->fillRect(QRect(x, y, metrics.horizontalAdvance(s), metrics.height()), ToQColor(m_bkColor));
    m_painter->save();
    m_painter->setPen(ToQColor(m_textColor));
    // Qt places text by its baseline, so the ascent is added to make y the top of the cell.
    m_painter->drawText(QPoint(x, y + metrics.ascent()), s);
    m_painter->restore();
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd, bool) : m_pWnd(wnd)
{
    if (ui::WindowRecord* rec = ui::Lookup(wnd ? wnd->m_hWnd : nullptr)) {
        // Borrowed, not owned: the painter is neither begun nor ended here.
        m_painter = rec->painter;
        m_hDC = reinterpret_cast<HDC>(rec->hwnd);
    }
}

CPaintDC::~CPaintDC()
{
    // Closes the state opened by the font selection, so the painter goes back with its saves and
    // restores balanced.
    if (m_painter && m_fontSaved)
        m_painter->restore();
}
