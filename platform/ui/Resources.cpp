#include "platform/ui/Resources.h"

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
