#pragma once
// The view's cursor and selection, kept in frames of the recording rather than in pixels, so
// that they stay on the same sound while the strip moves on with it. Plain logic: the view maps
// its mouse positions and keys onto these calls.

#include "platform/Types.h"

class CRingSelection {
public:
    static constexpr ULONGLONG kFramesPerSecond = 44100;

    // What the ring holds now, [first, end): the cursor may stand on end (the present).
    // Sound that has been overwritten leaves the selection; TRUE when this took some of it.
    BOOL SetHeld(ULONGLONG first, ULONGLONG end);
    // A new recording: nothing selected, the cursor at the present.
    void Reset(ULONGLONG first, ULONGLONG end);

    // A click: the cursor there and nothing selected, or with extend the selection from the
    // anchor to there.
    void Click(ULONGLONG frame, bool extend);
    // A drag goes on to frame: the selection from where it began.
    void DragTo(ULONGLONG frame);
    // The cursor by a number of frames (negative: back), with extend the selection too.
    void MoveBy(LONGLONG frames, bool extend);
    void MoveTo(ULONGLONG frame, bool extend);
    // The last nSeconds up to the present (0: all that is held); the cursor at its start.
    void SelectLast(ULONGLONG nSeconds);

    bool HasSelection() const { return m_anchor != m_cursor; }
    ULONGLONG Cursor() const { return m_cursor; }
    ULONGLONG First() const { return m_anchor < m_cursor ? m_anchor : m_cursor; }
    ULONGLONG End() const { return m_anchor < m_cursor ? m_cursor : m_anchor; }
    ULONGLONG HeldFirst() const { return m_first; }
    ULONGLONG HeldEnd() const { return m_end; }

private:
    ULONGLONG Clamped(ULONGLONG frame) const { return frame < m_first ? m_first : frame > m_end ? m_end : frame; }

    ULONGLONG m_first = 0, m_end = 0;
    ULONGLONG m_anchor = 0, m_cursor = 0;
};
