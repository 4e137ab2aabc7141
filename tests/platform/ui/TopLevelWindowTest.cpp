// A top-level window of the application's own (WS_OVERLAPPEDWINDOW, no parent) on the toolkit:
// a window of its own, resizable, telling its handlers its new size, its close box the system
// command Close, which by default destroys it.

#include "platform/ui/UiTestSupport.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/detail/Handles.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <tuple>
#include <vector>

namespace {

class TopWindow : public CWnd {
public:
    std::vector<std::tuple<UINT, int, int>> sizes;
    int closeCommands = 0;

    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(&CWnd::GetMessageMap(), {
            OnSizeEntry(&TopWindow::OnSize),
            OnSysCommandEntry(&TopWindow::OnSysCommand),
        });
        return map;
    }
    void OnSize(UINT type, int cx, int cy) { sizes.emplace_back(type, cx, cy); }
    void OnSysCommand(UINT id, LPARAM)
    {
        closeCommands += (id & 0xFFF0) == SC_CLOSE;
        Default();
    }
};

TEST(TopLevelWindow, ResizesTellsItsSizeAndClosesByItsCloseBox)
{
    InitUiForTests();
    TopWindow window;
    ASSERT_TRUE(window.Create(nullptr, "ビュー", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(10, 10, 330, 250), nullptr, 0));
    QWidget* widget = ui::WidgetOf(window.m_hWnd);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isWindow());
    EXPECT_EQ(widget->windowTitle(), QString::fromUtf8("ビュー"));

    window.sizes.clear();
    widget->resize(500, 300);
    PumpMessages();
    ASSERT_FALSE(window.sizes.empty());
    EXPECT_EQ(window.sizes.back(), std::make_tuple(UINT(SIZE_RESTORED), 500, 300));
    CRect client;
    window.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 500);
    EXPECT_EQ(client.Height(), 300);

    const HWND hwnd = window.m_hWnd;
    widget->close();
    PumpMessages();
    EXPECT_EQ(window.closeCommands, 1);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(window.m_hWnd, nullptr);
}

}  // namespace
