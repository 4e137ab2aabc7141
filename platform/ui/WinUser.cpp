/*
 * Answers Win32-style queries for metrics, DPI and key state from Qt, and turns Qt key codes into
 * virtual-key codes. A KeyEventScope records the modifiers of the event being delivered in a
 * file-wide variable; GetKeyState reads them there and asks the keyboard itself outside a scope.
 * The variable has no lock, so scopes and queries belong on one thread.
 */
#include "platform/ui/WinUser.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/ui/detail/Keys.h"

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // With no screen both sizes are 0, so a caller that divides by them must check first.
        if (!screen)
            return 0;
        const QRect r = screen->geometry();
        return index == SM_CXSCREEN ? r.width() : r.height();
    }
    default: return 0;
    }
}

UINT GetWindowDpi(HWND) { return 96; }

namespace ui {

namespace {
// The modifiers of the key event being delivered, so a handler sees the state its key came
// with, also for events a test makes up; -1 outside one.
int g_eventModifiers = -1;
}  // namespace

// Keeps the value it found, so scopes nest: when a handler causes another key event, the outer
// event's modifiers come back after it. Scopes must end in the reverse order of their start.
KeyEventScope::KeyEventScope(Qt::KeyboardModifiers modifiers) : m_saved(g_eventModifiers)
{
    // An event without modifiers stores 0, which still counts as inside a scope; only -1 means
    // none.
    g_eventModifiers = static_cast<int>(modifiers.toInt());
}
KeyEventScope::~KeyEventScope() { g_eventModifiers = m_saved; }

// Returns 0 for a key not listed, F13 for example. The ranges rely on consecutive codes on both
// sides: Qt::Key_F5 gives 0x70 + 4 = 0x74.
int VirtualKeyOf(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

}  // namespace ui

SHORT GetKeyState(int vk)
{
    const Qt::KeyboardModifiers mods = ui::g_eventModifiers >= 0
                                           ? Qt::KeyboardModifiers(ui::g_eventModifiers)
                                           : QGuiApplication::queryKeyboardModifiers();
    bool down = false;
    switch (vk) {
    case VK_SHIFT: down = mods & Qt::ShiftModifier; break;
    case VK_CONTROL: down = mods & Qt::ControlModifier; break;
    case VK_MENU: down = mods & Qt::AltModifier; break;
    default: break;
    }
    // -0x8000 sets just the top bit of the 16-bit result, which is what makes it negative.
    return down ? static_cast<SHORT>(-0x8000) : 0;
}
