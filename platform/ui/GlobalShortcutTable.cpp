/*
 * Holds the one list of global shortcuts that the portal client binds, looks up by id when a key
 * is pressed, and that is shown as commands to register by hand.
 */
#include "platform/ui/GlobalShortcuts.h"

#include <cstring>

namespace ui {
namespace {

// Changing a description makes the portal client bind the keys again, as it compares the listed
// ones by id and description. The 60 seconds of "keep" stand both as a number and in its command
// line; keep them equal.
constexpr GlobalShortcut kShortcuts[] = {
    {"record", RCMD_RECORD, 0, "録音を始める", "CTRL+ALT+SHIFT+B", "corvantis --record"},
    {"stop", RCMD_STOP, 0, "録音を止めて書き出す", "CTRL+ALT+SHIFT+S", "corvantis --stop"},
    {"new", RCMD_NEW, 0, "書き出して次の録音を始める（新規）", "CTRL+ALT+SHIFT+N", "corvantis --new"},
    {"keep", RCMD_KEEP, 60, "直前の 1 分を書き出す", "CTRL+ALT+SHIFT+K", "corvantis --keep 60"},
    {"mark", RCMD_MARK, 0, "マークを付ける", "CTRL+ALT+SHIFT+M", "corvantis --mark"},
    {"view", RCMD_VIEW, 0, "録音中の音を見る・聴く", "CTRL+ALT+SHIFT+V", "corvantis --view"},
};

}  // namespace

const GlobalShortcut* GlobalShortcutTable(std::size_t& count)
{
    count = sizeof kShortcuts / sizeof kShortcuts[0];
    return kShortcuts;
}

const GlobalShortcut* GlobalShortcutNamed(const char* id)
{
    for (const GlobalShortcut& s : kShortcuts)
        if (std::strcmp(s.id, id) == 0)
            return &s;
    return nullptr;
}

CString ShortcutsByHandText()
{
    CString text = "このデスクトップでは、Corvantis からショートカットキーを登録できません。\n"
                   "デスクトップの設定のキーボードショートカットに、次のコマンドを登録してください。\n";
    for (const GlobalShortcut& s : kShortcuts) {
        CString line;
        line.Format("\n%s:  %s", s.description, s.commandLine);
        text += line;
    }
    return text;
}

}  // namespace ui
