#include "platform/msg/MessageQueue.h"

// The system's queue of the window's thread; any thread may post to it.
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(hWnd, msg, wParam, lParam);
}
