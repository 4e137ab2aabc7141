/*
 * Keeps an anchor and a cursor in recording frames; the selection is the span between them.
 * Clicks, drags and moves pass through Clamped, so both points stay inside the range last given by
 * SetHeld or Reset.
 */
#include "app/RingSelection.h"

BOOL CRingSelection::SetHeld(ULONGLONG first, ULONGLONG end)
{
    const bool hadSelection = HasSelection();
    // Judged before the clamp below, which pulls overwritten points up to first; a selection
    // overwritten whole ends empty.
    const bool lost = hadSelection && First() < first;
    m_first = first;
    m_end = end < first ? first : end;
    m_anchor = Clamped(m_anchor);
    m_cursor = Clamped(m_cursor);
    return lost ? TRUE : FALSE;
}

void CRingSelection::Reset(ULONGLONG first, ULONGLONG end)
{
    m_first = first;
    m_end = end < first ? first : end;
    m_anchor = m_cursor = m_end;
}

void CRingSelection::Click(ULONGLONG frame, bool extend)
{
    m_cursor = Clamped(frame);
    if (!extend)
        m_anchor = m_cursor;
}

void CRingSelection::DragTo(ULONGLONG frame) { m_cursor = Clamped(frame); }

void CRingSelection::MoveBy(LONGLONG frames, bool extend)
{
    ULONGLONG to = m_cursor;
    if (frames < 0)
        to = static_cast<ULONGLONG>(-frames) > m_cursor ? 0 : m_cursor - static_cast<ULONGLONG>(-frames);
    else
        to = m_cursor + static_cast<ULONGLONG>(frames);
    MoveTo(to, extend);
}

void CRingSelection::MoveTo(ULONGLONG frame, bool extend) { Click(frame, extend); }

void CRingSelection::SelectLast(ULONGLONG nSeconds)
{
    const ULONGLONG frames = nSeconds * kFramesPerSecond;
    m_anchor = m_end;
    // 30 s is 1,323,000 frames; with less than that held, the start is m_first, so the subtraction
    // cannot wrap.
    m_cursor = nSeconds == 0 || frames > m_end - m_first ? m_first : m_end - frames;
}
