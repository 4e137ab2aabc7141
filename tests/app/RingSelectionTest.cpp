// The view's selection and cursor, in frames of the recording: what the mouse and the keys make
// of them, and what overwriting the ring takes from them.

#include "app/RingSelection.h"

#include <gtest/gtest.h>

namespace {

constexpr ULONGLONG S = CRingSelection::kFramesPerSecond;

// A ring of 60 s holding [100 s, 160 s) of the recording.
CRingSelection Held()
{
    CRingSelection sel;
    sel.Reset(100 * S, 160 * S);
    return sel;
}

TEST(RingSelection, ClickPutsTheCursorShiftClickAndDragSelect)
{
    CRingSelection sel = Held();
    EXPECT_FALSE(sel.HasSelection());
    EXPECT_EQ(sel.Cursor(), 160 * S);  // the present

    sel.Click(120 * S, false);
    EXPECT_EQ(sel.Cursor(), 120 * S);
    EXPECT_FALSE(sel.HasSelection());
    sel.DragTo(110 * S);  // dragged backwards: the selection is ordered all the same
    EXPECT_EQ(sel.First(), 110 * S);
    EXPECT_EQ(sel.End(), 120 * S);
    sel.Click(130 * S, true);  // Shift: extends from the anchor, past it
    EXPECT_EQ(sel.First(), 120 * S);
    EXPECT_EQ(sel.End(), 130 * S);
    sel.Click(10 * S, false);  // before what is held: at its first frame
    EXPECT_EQ(sel.Cursor(), 100 * S);
    sel.DragTo(500 * S);  // after the present: at the present
    EXPECT_EQ(sel.End(), 160 * S);
}

TEST(RingSelection, KeysMoveAndExtendWithinWhatIsHeld)
{
    struct Step {
        const char* what;
        LONGLONG by;  // frames; 0 with home/end
        int homeEnd;  // -1 Home, +1 End
        bool shift;
        ULONGLONG first, end, cursor;
    };
    const Step steps[] = {
        {"Left a second", -LONGLONG(S), 0, false, 159 * S, 159 * S, 159 * S},
        {"Ctrl+Left ten", -10 * LONGLONG(S), 0, false, 149 * S, 149 * S, 149 * S},
        {"Shift+Left extends", -LONGLONG(S), 0, true, 148 * S, 149 * S, 148 * S},
        {"Shift+Ctrl+Left", -10 * LONGLONG(S), 0, true, 138 * S, 149 * S, 138 * S},
        {"Shift+Right back over the anchor", 20 * LONGLONG(S), 0, true, 149 * S, 158 * S, 158 * S},
        {"Right without Shift drops it", LONGLONG(S), 0, false, 159 * S, 159 * S, 159 * S},
        {"Right stops at the present", 10 * LONGLONG(S), 0, false, 160 * S, 160 * S, 160 * S},
        {"Shift+Home: all", 0, -1, true, 100 * S, 160 * S, 100 * S},
        {"Left stops at the first held", -LONGLONG(S), 0, false, 100 * S, 100 * S, 100 * S},
        {"End", 0, +1, false, 160 * S, 160 * S, 160 * S},
    };
    CRingSelection sel = Held();
    for (const Step& step : steps) {
        if (step.homeEnd)
            sel.MoveTo(step.homeEnd < 0 ? 0 : ~0ULL, step.shift);
        else
            sel.MoveBy(step.by, step.shift);
        EXPECT_EQ(sel.First(), step.first) << step.what;
        EXPECT_EQ(sel.End(), step.end) << step.what;
        EXPECT_EQ(sel.Cursor(), step.cursor) << step.what;
    }
}

TEST(RingSelection, LastSecondsEndAtThePresentAndAllIsWhatIsHeld)
{
    const struct {
        ULONGLONG seconds, first;
    } cases[] = {{5, 155 * S}, {30, 130 * S}, {60, 100 * S}, {300, 100 * S}, {0, 100 * S}};
    for (const auto& c : cases) {
        CRingSelection sel = Held();
        sel.SelectLast(c.seconds);
        EXPECT_EQ(sel.First(), c.first) << c.seconds;
        EXPECT_EQ(sel.End(), 160 * S) << c.seconds;
    }
}

TEST(RingSelection, StaysOnItsSoundAndLosesWhatIsOverwrittenTellingItOnce)
{
    CRingSelection sel = Held();
    sel.Click(110 * S, false);
    sel.DragTo(120 * S);
    // The recording moves on: the selection keeps its frames.
    EXPECT_FALSE(sel.SetHeld(105 * S, 165 * S));
    EXPECT_EQ(sel.First(), 110 * S);
    EXPECT_EQ(sel.End(), 120 * S);
    // Its start is overwritten: it now begins at what is held, and that is told.
    EXPECT_TRUE(sel.SetHeld(115 * S, 175 * S));
    EXPECT_EQ(sel.First(), 115 * S);
    EXPECT_EQ(sel.End(), 120 * S);
    EXPECT_FALSE(sel.SetHeld(115 * S, 176 * S));  // nothing more lost: nothing told
    // All of it overwritten: nothing selected, the cursor on the oldest sound.
    EXPECT_TRUE(sel.SetHeld(130 * S, 190 * S));
    EXPECT_FALSE(sel.HasSelection());
    EXPECT_EQ(sel.Cursor(), 130 * S);
    EXPECT_FALSE(sel.SetHeld(140 * S, 200 * S));  // a cursor alone is moved on silently
    EXPECT_EQ(sel.Cursor(), 140 * S);
}

}  // namespace
