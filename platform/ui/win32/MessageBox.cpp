#include "platform/ui/detail/MessageBox.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/win32/Text.h"

namespace ui {

int ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // Owned by the top-level window: the box is modal over it.
    const HWND top = owner && IsWindow(owner) ? GetAncestor(owner, GA_ROOT) : nullptr;
    const int answer = MessageBoxW(top, Wide(text).c_str(), Wide(caption).c_str(), type | MB_SETFOREGROUND);
    if ((type & MB_TYPEMASK) != MB_YESNO)
        return IDOK;
    return answer == IDYES ? IDYES : IDNO;
}

}  // namespace ui
