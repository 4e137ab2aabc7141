#pragma once
// A dialog template of the program's resources as the system's dialog manager reads it: an
// in-memory DLGTEMPLATEEX with its items, in the dialog font that the system has.

#include <string>
#include <vector>

#include "platform/ui/Resources.h"

namespace ui {

// The face the dialogs are drawn in: the system's Japanese UI font where one is installed,
// else the template's own face, which the system substitutes as it can.
std::wstring DialogFace(const char* templateFace);

// The dialog manager's base units for the face: the average width of the 52 letters, and the
// font's height, unraised.
struct FontUnits {
    int x;
    int y;
};
FontUnits MeasureDialogFont(const std::wstring& face, int pointSize);

// A static control that shows an icon of the program's table, named by its text.
bool IsIconItem(const DlgItemTemplate& item);

// DWORD-aligned. Vertical positions and sizes are scaled so that 8 units make at least 15 px,
// as GetDialogBaseUnits says.
std::vector<DWORD> BuildDialogTemplate(const DlgTemplate& tmpl);

}  // namespace ui
