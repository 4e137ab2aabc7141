#pragma once
// Qt's keys as the window messages' virtual-key codes.

#include <Qt>

namespace ui {

// The virtual-key code of a Qt key, 0 for a key the program has no code for.
int VirtualKeyOf(int qtKey);

// While it lives, GetKeyState answers from these modifiers: those of the event being delivered.
class KeyEventScope {
public:
    explicit KeyEventScope(Qt::KeyboardModifiers modifiers);
    ~KeyEventScope();
    KeyEventScope(const KeyEventScope&) = delete;
    KeyEventScope& operator=(const KeyEventScope&) = delete;

private:
    int m_saved;
};

}  // namespace ui
