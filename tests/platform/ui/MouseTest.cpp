// The left button as a window's mouse messages on the toolkit: through the message map, with
// the keys held and signed client positions (a drag that leaves the window), and the capture.

#include "platform/ui/UiTestSupport.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/detail/Handles.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <tuple>
#include <vector>

namespace {

class MouseWindow : public CWnd {
public:
    // Positions are kept as signed ints: a drag past the left edge has to arrive as -3, not as
    // 65533, its unsigned 16-bit reading.
    std::vector<std::tuple<UINT, UINT, int, int>> seen;  // message, flags, x, y

    // Names CWnd's map as the parent, so messages without an entry here go on to the base class.
    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(&CWnd::GetMessageMap(), {
            OnLButtonDownEntry(&MouseWindow::OnLButtonDown),
            OnMouseMoveEntry(&MouseWindow::OnMouseMove),
            OnLButtonUpEntry(&MouseWindow::OnLButtonUp),
        });
        return map;
    }
    void OnLButtonDown(UINT flags, POINT p) { seen.emplace_back(WM_LBUTTONDOWN, flags, p.x, p.y); }
    void OnMouseMove(UINT flags, POINT p) { seen.emplace_back(WM_MOUSEMOVE, flags, p.x, p.y); }
    void OnLButtonUp(UINT flags, POINT p) { seen.emplace_back(WM_LBUTTONUP, flags, p.x, p.y); }
};

class Mouse : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitUiForTests(); }
    void SetUp() override
    {
        ASSERT_TRUE(window.Create(nullptr, "mouse", WS_POPUP | WS_VISIBLE, CRect(0, 0, 80, 60), nullptr, 0));
        widget = ui::WidgetOf(window.m_hWnd);
    }
    void TearDown() override
    {
        // A test that stopped halfway could still hold the capture, which would then reach into
        // the next one.
        ReleaseCapture();
        window.DestroyWindow();
        PumpMessages();
    }
    MouseWindow window;
    QWidget* widget = nullptr;
};

TEST_F(Mouse, ADragIsPressMovesAndReleaseWithTheKeysAndSignedPositions)
{
    QTest::mouseMove(widget, QPoint(3, 4));
    QTest::mousePress(widget, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 6));
    QTest::mouseMove(widget, QPoint(40, 7));
    QTest::mouseMove(widget, QPoint(-3, 70));  // out of the window, left and below
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(-3, 70));
    // The right button is no left click.
    QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(9, 9));
    using S = std::tuple<UINT, UINT, int, int>;
    // Moves without the button are dropped, as the platform may add some of its own, except the
    // first at x 3. Presses and releases are all kept, so a right click wrongly reported as a left
    // one would break the comparison.
    std::vector<S> drag;
    for (const S& s : window.seen)
        if (std::get<0>(s) != WM_MOUSEMOVE || std::get<1>(s) & MK_LBUTTON || std::get<2>(s) == 3)
            drag.push_back(s);
    // The flags tell the state after the event: the press includes MK_LBUTTON, the release no
    // longer does. Shift came with the press alone, so the moves lack it.
    const std::vector<S> expected = {
        {WM_MOUSEMOVE, 0, 3, 4},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 5, 6},
        {WM_MOUSEMOVE, MK_LBUTTON, 40, 7},
        {WM_MOUSEMOVE, MK_LBUTTON, -3, 70},
        {WM_LBUTTONUP, MK_CONTROL, -3, 70},
    };
    EXPECT_EQ(drag, expected);
}

TEST_F(Mouse, CaptureIsHeldUntilReleasedOrTheWindowGoes)
{
    EXPECT_EQ(GetCapture(), nullptr);
    // SetCapture returns the previous holder, so null means that nobody had it.
    EXPECT_EQ(SetCapture(window.m_hWnd), nullptr);
    EXPECT_EQ(GetCapture(), window.m_hWnd);
    EXPECT_EQ(QWidget::mouseGrabber(), widget);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    SetCapture(window.m_hWnd);
    window.DestroyWindow();
    EXPECT_EQ(GetCapture(), nullptr);
    // A handle that belongs to no window is refused, and the capture stays free.
    EXPECT_EQ(SetCapture(reinterpret_cast<HWND>(std::uintptr_t{12345})), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
