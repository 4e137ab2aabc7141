#include "platform/ui/NoticePlace.h"

#include <algorithm>

namespace ui {
namespace {

bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& r, const RECT& work)
{
    return r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom;
}

RECT At(LONG x, LONG y, LONG cx, LONG cy) { return RECT{x, y, x + cx, y + cy}; }

// Moves v into [lo, hi - size], or to lo where it cannot fit.
LONG Clamp(LONG v, LONG size, LONG lo, LONG hi) { return std::max(lo, std::min(v, hi - size)); }

}  // namespace

POINT PlaceNotice(const RECT& owner, LONG cx, LONG cy, const RECT& work, const std::vector<RECT>& taken, LONG gap)
{
    // Aligned with the window's left edge above and below it, with its top edge beside it;
    // shifted into the work area along that edge.
    const LONG x = Clamp(owner.left, cx, work.left, work.right);
    const LONG y = Clamp(owner.top, cy, work.top, work.bottom);
    enum Side { Below, Above, Right, Left };
    for (Side side : {Below, Above, Right, Left}) {
        RECT r = side == Below   ? At(x, owner.bottom + gap, cx, cy)
                 : side == Above ? At(x, owner.top - gap - cy, cx, cy)
                 : side == Right ? At(owner.right + gap, y, cx, cy)
                                 : At(owner.left - gap - cx, y, cx, cy);
        // Past every open notice in the way, further out on the same side.
        for (bool moved = true; moved && Inside(r, work);) {
            moved = false;
            for (const RECT& other : taken) {
                if (!Overlap(r, other))
                    continue;
                r = side == Below   ? At(r.left, other.bottom + gap, cx, cy)
                    : side == Above ? At(r.left, other.top - gap - cy, cx, cy)
                    : side == Right ? At(other.right + gap, r.top, cx, cy)
                                    : At(other.left - gap - cx, r.top, cx, cy);
                moved = true;
            }
        }
        if (Inside(r, work) && !Overlap(r, owner))
            return POINT{r.left, r.top};
    }
    // No room beside the window: the corner farthest from its middle.
    const LONG midX = (owner.left + owner.right) / 2, midY = (owner.top + owner.bottom) / 2;
    const bool right = work.right - midX >= midX - work.left;
    const bool bottom = work.bottom - midY >= midY - work.top;
    return POINT{right ? std::max(work.left, work.right - cx) : work.left,
                 bottom ? std::max(work.top, work.bottom - cy) : work.top};
}

}  // namespace ui
