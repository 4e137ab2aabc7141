// Windows has no desktop service for global shortcuts: a key is given to a command by a
// Start-menu shortcut's Properties, so the program binds nothing and its menu has no item.

#include "platform/ui/GlobalShortcuts.h"

namespace ui {

void StartGlobalShortcuts() {}

bool HasShortcutSettings() { return false; }

CString ConfigureGlobalShortcuts(HWND) { return ShortcutsByHandText(); }

}  // namespace ui
