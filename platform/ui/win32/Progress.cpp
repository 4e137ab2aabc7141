// A progress bar repaints itself for every new position; a write-out sets one per buffer of the
// ring's capacity (thousands), most of which move the fill by less than a pixel. The layer keeps
// the position itself and hands the bar only those that move the fill, and the ends.

#include <algorithm>

#include "platform/ui/win32/WindowTable.h"

#include <commctrl.h>

namespace ui {

LRESULT ProgressDefault(HWND hwnd, WindowRecord& rec, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC proc = rec.defaultProc;
    auto call = [&](UINT msg, WPARAM w, LPARAM l) { return CallWindowProcW(proc, hwnd, msg, w, l); };
    switch (message) {
    case PBM_GETPOS: return rec.progressPos;
    case PBM_SETPOS: {
        PBRANGE range{};
        call(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
        const int old = rec.progressPos;
        const int pos = std::clamp(static_cast<int>(static_cast<LONG>(wParam)), range.iLow, std::max(range.iLow, range.iHigh));
        rec.progressPos = pos;
        RECT client{};
        GetClientRect(hwnd, &client);
        const long long span = static_cast<long long>(range.iHigh) - range.iLow;
        auto pixel = [&](long long v) { return span > 0 ? (v - range.iLow) * (client.right - client.left) / span : 0; };
        const int shown = static_cast<int>(call(PBM_GETPOS, 0, 0));
        if (pos == range.iLow || pos == range.iHigh || pixel(pos) != pixel(shown))
            call(PBM_SETPOS, static_cast<WPARAM>(pos), 0);
        return old;
    }
    default: {
        // Range, step and delta: the bar's own handling, then its position is the layer's again.
        const LRESULT result = call(message, wParam, lParam);
        if (message != PBM_GETRANGE)
            rec.progressPos = static_cast<int>(call(PBM_GETPOS, 0, 0));
        return result;
    }
    }
}

}  // namespace ui
