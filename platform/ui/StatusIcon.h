#pragma once
// The program's icon among the desktop's status icons: the StatusNotifierItem of a panel on
// Linux, the notification area on Windows. Its picture and tooltip tell the state; its menu is
// a list of commands, each a message posted to the owner window exactly as the window's own
// button or menu item sends it; activating the icon brings the owner window to the front.
// Where the desktop has no place for such icons, nothing is shown and nothing is said; on Linux
// the icon appears when a panel that hosts them starts later. UI thread only.

#include <memory>
#include <vector>

#include "platform/file/CString.h"
#include "platform/Types.h"

class CStatusIcon {
public:
    enum class State { Idle, Recording, WritingOut };

    // A menu item: posts message with wParam (lParam 0) to the owner. An empty text is a
    // separator; "&" marks the item's key.
    struct Command {
        UINT message = 0;
        WPARAM wParam = 0;
        CString text;
        bool enabled = true;
    };

    CStatusIcon();
    ~CStatusIcon();
    CStatusIcon(const CStatusIcon&) = delete;
    CStatusIcon& operator=(const CStatusIcon&) = delete;

    // hIcon is the picture the state marks are drawn on.
    void Create(HWND hOwner, HICON hIcon);
    void Destroy();
    // Unchanged values cost nothing, so callers may set them often.
    void SetState(State state, const CString& tip);
    void SetCommands(const std::vector<Command>& commands);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
