// A window's messages through its message map, the same on both systems: commands to the
// window's map, then to the application's; what no map handles to the default processing.

#include "platform/ui/Wnd.h"

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return true;
        }
        return false;
    }
    if (const MessageMapEntry* e = GetMessageMap().Find(message)) {
        *result = e->call(this, wParam, lParam);
        return true;
    }
    return false;
}

bool CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (OnCmdMsg(id, code))
        return true;
    // Commands that no window handles go to the application, as the help command does.
    if (CWinApp* app = AfxGetApp())
        return app->OnCmdMsg(id, code);
    return false;
}
