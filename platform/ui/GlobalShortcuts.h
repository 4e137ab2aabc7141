#pragma once
// The program's commands on keys of the desktop's own, where the desktop offers global shortcuts
// (org.freedesktop.portal.GlobalShortcuts: the desktop binds the keys and lets the user choose
// them). None of it is required: without it the program works as before and says nothing.
// Everything here runs on the UI thread.

#include <cstddef>

#include "platform/file/CString.h"
#include "platform/ui/RemoteCommand.h"

namespace ui {

struct GlobalShortcut {
    const char* id;           // the desktop's id of the shortcut, the command's name on the bus
    RemoteCommand command;
    int nKeepSeconds;         // Keep: the last this many seconds
    const char* description;  // what the desktop lists it as
    // The key asked for, in the notation of the desktop's shortcut settings. Ctrl+Alt+Shift with
    // a letter: programs take Ctrl and Ctrl+Shift, desktops Super and Ctrl+Alt, so the three
    // together are left free nearly everywhere (R is not used: GNOME records the screen with it).
    const char* trigger;
    const char* commandLine;  // how a user binds the same command by hand
};

// The shortcuts offered, in the order the desktop lists them.
const GlobalShortcut* GlobalShortcutTable(std::size_t& count);
const GlobalShortcut* GlobalShortcutNamed(const char* id);

// Asks the desktop, once the toolkit and the session bus exist, for a session of shortcuts and
// binds the table unless the desktop still holds it from before. An activated shortcut becomes
// the same command as the command line's. Returns at once; nothing is shown, whatever answers.
void StartGlobalShortcuts();

// Whether the system menu has an item for the shortcuts' settings (not on Windows, where a
// shortcut key is set in a Start-menu shortcut's Properties).
bool HasShortcutSettings();
// The item's command: opens the desktop's settings of the shortcuts where the desktop offers
// that and returns an empty text; otherwise returns what to tell the user: the keys bound, or
// how to bind the commands in the desktop's settings.
CString ConfigureGlobalShortcuts(HWND hwndOwner);
// The text that says how to bind the commands by hand.
CString ShortcutsByHandText();

}  // namespace ui
