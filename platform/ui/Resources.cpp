/*
 * Finds dialog templates, icons and strings by id with a linear search of the program's resource
 * table. The result points into that table, or is null when nothing matches; of entries with the
 * same id, the first wins.
 */
#include "platform/ui/Resources.h"
#include "platform/ui/Icons.h"

const DlgTemplate* FindDialogTemplate(UINT id)
{
    for (const DlgTemplate& t : AppResources().dialogs)
        if (t.id == id)
            return &t;
    return nullptr;
}

const IconResource* FindIconResource(UINT id)
{
    for (const IconResource& i : AppResources().icons)
        if (i.id == id)
            return &i;
    return nullptr;
}

const char* FindStringResource(UINT id)
{
    for (const StringResource& s : AppResources().strings)
        if (s.id == id)
            return s.text;
    return nullptr;
}

COLORREF IconPaletteColor(int index)
{
    static constexpr COLORREF palette[16] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
    };
    // The mask keeps the index inside the table: 17 gives entry 1.
    return palette[index & 15];
}
