#pragma once
// Icons from the program's resources: each is made into an image once and then known by an
// opaque HICON for the life of the program.

#include "platform/Types.h"

class QIcon;

HICON LoadIconResource(UINT id);  // null when the resources hold no such icon

// The 16-colour palette that icon images index.
COLORREF IconPaletteColor(int index);

namespace ui {
// The image behind a handle; a null icon for a handle that is not one.
QIcon IconToQIcon(HICON icon);
}
