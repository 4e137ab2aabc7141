#pragma once
// Icons from the program's resources: each is made into an image once and then known by an
// opaque HICON for the life of the program.

#include "platform/Types.h"

#ifndef _WIN32
class QIcon;
#endif

HICON LoadIconResource(UINT id);  // null when the resources hold no such icon

// The 16-colour palette that icon images index.
COLORREF IconPaletteColor(int index);

#ifdef _WIN32
// The 16-by-16 image of an icon loaded by LoadIconResource, for small icons; the icon itself
// when it has none.
HICON SmallIconOf(HICON icon);
#else
namespace ui {
// The image behind a handle; a null icon for a handle that is not one.
QIcon IconToQIcon(HICON icon);
}
#endif
