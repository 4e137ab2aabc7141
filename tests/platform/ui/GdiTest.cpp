// Painting through CPaintDC on the toolkit: lines (the cases shared with the Windows back end)
// and text, read back from the window's pixels.

#include "platform/ui/Gdi.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/detail/Handles.h"
#include "tests/platform/ui/GdiCases.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <functional>

namespace {

// A window whose paint handler runs the test's drawing on white.
class PaintWindow : public CWnd {
public:
    std::function<void(CDC&)> draw;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAINT)
            return CWnd::WindowProc(message, wParam, lParam);
        CPaintDC dc(this);
        CRect all;
        GetClientRect(&all);
        CBrush white(RGB(255, 255, 255));
        dc.FillRect(&all, &white);
        if (draw)
            draw(dc);
        return 0;
    }

    QImage Paint() { return ui::WidgetOf(m_hWnd)->grab().toImage(); }
};

class Gdi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitUiForTests(); }
    void SetUp() override { ASSERT_TRUE(window.Create(nullptr, "paint", WS_POPUP, CRect(0, 0, 60, 40), nullptr, 0)); }
    void TearDown() override
    {
        window.DestroyWindow();
        PumpMessages();
    }
    PaintWindow window;
};

TEST_F(Gdi, LinesLeaveOutTheirEndPoint)
{
    for (const gdicases::LineCase& c : gdicases::Lines()) {
        SCOPED_TRACE(c.name);
        CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
        window.draw = [&](CDC& dc) {
            if (c.pen)
                dc.SelectObject(&pen);
            dc.MoveTo(c.points[0].x, c.points[0].y);
            for (std::size_t i = 1; i < c.points.size(); ++i)
                dc.LineTo(c.points[i].x, c.points[i].y);
            dc.SelectObject(static_cast<CPen*>(nullptr));
        };
        const QImage image = window.Paint();
        std::set<std::pair<int, int>> lit;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                if (image.pixelColor(x, y) != QColor(255, 255, 255)) {
                    EXPECT_EQ(image.pixelColor(x, y), QColor(255, 0, 0)) << x << ", " << y;
                    lit.insert({x, y});
                }
        EXPECT_EQ(lit, c.lit);
    }
}

// Text in the text colour at the cell's top left; OPAQUE fills the cell with the background
// colour, TRANSPARENT leaves what was there.
TEST_F(Gdi, TextIsDrawnInItsCellWithOrWithoutItsBackground)
{
    for (const int mode : {OPAQUE, TRANSPARENT}) {
        SCOPED_TRACE(mode);
        window.draw = [&](CDC& dc) {
            const CRect back(0, 0, 60, 40);
            CBrush green(RGB(0, 255, 0));
            dc.FillRect(&back, &green);
            dc.SetTextColor(RGB(0, 0, 255));
            dc.SetBkColor(RGB(255, 255, 255));
            dc.SetBkMode(mode);
            dc.TextOut(10, 8, "録音 0:05", 11);
        };
        const QImage image = window.Paint();
        int text = 0, background = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 128 && c.green() < 128) {
                    ++text;
                    EXPECT_GE(x, 10);
                    EXPECT_GE(y, 8);
                }
                background += c == QColor(255, 255, 255);
            }
        EXPECT_GT(text, 10) << "no text drawn";
        if (mode == OPAQUE)
            EXPECT_GT(background, 10) << "the cell was not filled";
        else
            EXPECT_EQ(background, 0);
    }
}

}  // namespace

namespace {

// A font is as many points as asked at the window's DPI: twice the points, about twice the
// extent; selecting none goes back to the window's own font; the frame is one pixel inside.
TEST_F(Gdi, FontsMeasureTheirTextAndFramesLieInside)
{
    SIZE window1{}, small{}, large{}, window2{};
    CFont smallFont, largeFont;
    ASSERT_TRUE(smallFont.CreatePointFont(90, "IPAPGothic", window.m_hWnd));
    ASSERT_TRUE(largeFont.CreatePointFont(180, "IPAPGothic", window.m_hWnd));
    EXPECT_FALSE(CFont().CreatePointFont(0, "IPAPGothic", window.m_hWnd));
    window.draw = [&](CDC& dc) {
        window1 = dc.GetTextExtent("録音 -9:00", 12);
        EXPECT_EQ(dc.SelectObject(&smallFont), nullptr);
        small = dc.GetTextExtent("録音 -9:00", 12);
        EXPECT_EQ(dc.SelectObject(&largeFont), &smallFont);
        large = dc.GetTextExtent("録音 -9:00", 12);
        dc.SelectObject(static_cast<CFont*>(nullptr));
        window2 = dc.GetTextExtent("録音 -9:00", 12);
        CBrush red(RGB(255, 0, 0));
        const CRect frame(5, 5, 15, 12);
        dc.FrameRect(&frame, &red);
    };
    const QImage image = window.Paint();
    EXPECT_GT(small.cx, 20);
    EXPECT_NEAR(static_cast<double>(large.cx) / small.cx, 2.0, 0.25);
    EXPECT_NEAR(static_cast<double>(large.cy) / small.cy, 2.0, 0.25);
    EXPECT_EQ(window1.cx, window2.cx);
    EXPECT_EQ(window1.cy, window2.cy);
    EXPECT_EQ(image.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(14, 11), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(15, 11), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(8, 8), QColor(255, 255, 255));  // the inside untouched
}

}  // namespace
