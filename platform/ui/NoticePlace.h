#pragma once
// Where a notice goes: beside the window it tells about, never over it, so that the window's
// controls stay within reach of the mouse while the notice is open. Plain geometry, the same on
// both systems; the back ends measure the frames and the screen.

#include <vector>

#include "platform/Types.h"

namespace ui {

// The top-left corner for a notice whose frame is cx × cy, given the frame of its window
// (`owner`), the screen's area left free by panels (`work`, the owner's screen) and the frames
// of the other notices open over the same window (`taken`), `gap` pixels apart: below the
// window where it fits within the work area, else above, else to its right, else to its left,
// each time past the notices open there; where none of those fits, the corner of the work area
// farthest from the window.
POINT PlaceNotice(const RECT& owner, LONG cx, LONG cy, const RECT& work, const std::vector<RECT>& taken, LONG gap);

}  // namespace ui
