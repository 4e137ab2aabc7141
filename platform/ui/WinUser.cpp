#include "platform/ui/WinUser.h"

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    default: return 0;
    }
}

UINT GetWindowDpi(HWND) { return 96; }
