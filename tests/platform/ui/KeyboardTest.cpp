// A plain window with the focus gets its keys as WM_KEYDOWN and WM_KEYUP with the virtual-key
// codes, and GetKeyState tells the Shift and Ctrl that each key came with.

#include "platform/ui/UiTestSupport.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/detail/Handles.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <tuple>
#include <vector>

namespace {

class KeyWindow : public CWnd {
public:
    // message, key, Shift held, Ctrl held, repeated (bit 30)
    std::vector<std::tuple<UINT, int, bool, bool, bool>> seen;

    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(&CWnd::GetMessageMap(), {
            OnMessageEntry(WM_KEYDOWN, &KeyWindow::OnKey),
            OnMessageEntry(WM_KEYUP, &KeyWindow::OnKeyUp),
        });
        return map;
    }
    LRESULT OnKey(WPARAM vk, LPARAM flags) { return Seen(WM_KEYDOWN, vk, flags); }
    LRESULT OnKeyUp(WPARAM vk, LPARAM flags) { return Seen(WM_KEYUP, vk, flags); }
    LRESULT Seen(UINT message, WPARAM vk, LPARAM flags)
    {
        if (vk == VK_SHIFT || vk == VK_CONTROL)  // the test's own presses of the modifiers
            return 0;
        seen.emplace_back(message, static_cast<int>(vk), GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0,
                          (flags >> 30) & 1);
        return 0;
    }
};

TEST(Keyboard, APlainWindowGetsItsKeysWithTheirCodesAndModifiers)
{
    InitUiForTests();
    KeyWindow window;
    ASSERT_TRUE(window.Create(nullptr, "keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
    QWidget* widget = ui::WidgetOf(window.m_hWnd);
    ASSERT_NE(widget, nullptr);
    EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0) << "a window of its own takes the keyboard";

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int vk;
    } keys[] = {
        {Qt::Key_Left, Qt::NoModifier, VK_LEFT},
        {Qt::Key_Right, Qt::ShiftModifier, VK_RIGHT},
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, VK_LEFT},
        {Qt::Key_Home, Qt::NoModifier, VK_HOME},
        {Qt::Key_End, Qt::NoModifier, VK_END},
        {Qt::Key_Space, Qt::NoModifier, VK_SPACE},
        {Qt::Key_Return, Qt::NoModifier, VK_RETURN},
        {Qt::Key_Enter, Qt::NoModifier, VK_RETURN},  // the keypad's
        {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE},
        {Qt::Key_Tab, Qt::NoModifier, VK_TAB},  // not taken to move the focus
        {Qt::Key_A, Qt::NoModifier, 'A'},
        {Qt::Key_3, Qt::NoModifier, '3'},
    };
    for (const auto& k : keys) {
        window.seen.clear();
        QTest::keyClick(widget, k.key, k.mods);
        const bool shift = k.mods & Qt::ShiftModifier, ctrl = k.mods & Qt::ControlModifier;
        ASSERT_EQ(window.seen.size(), 2u) << k.vk;
        EXPECT_EQ(window.seen[0], std::make_tuple(UINT(WM_KEYDOWN), k.vk, shift, ctrl, false)) << k.vk;
        EXPECT_EQ(window.seen[1], std::make_tuple(UINT(WM_KEYUP), k.vk, shift, ctrl, true)) << k.vk;
    }
    // Held down: the repeats say the key was down already.
    window.seen.clear();
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(widget, &repeat);
    ASSERT_EQ(window.seen.size(), 1u);
    EXPECT_TRUE(std::get<4>(window.seen[0]));
    // Outside a key's message the state is the keyboard's: nothing held here.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    window.DestroyWindow();
    PumpMessages();
}

}  // namespace
