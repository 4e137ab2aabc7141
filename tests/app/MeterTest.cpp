// The level meter, checked on pixels of the painted dialog.

#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>

#include "platform/ui/detail/Handles.h"
#include "tests/app/CommandsFixture.h"

namespace {

using MeterTest = DialogTest;

struct Frame {
    int left, top, right, bottom;
};

QColor Rgb(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

class MeterPixels : public MeterTest {
protected:
    QWidget* DialogWidget() { return ui::WidgetOf(m_dlg->m_hWnd); }
    QWidget* MeterFrame() { return ui::WidgetOf(m_dlg->GetDlgItem(IDC_METER)->m_hWnd); }

    Frame MeterRect()
    {
        CRect r;
        m_dlg->GetDlgItem(IDC_METER)->GetWindowRect(&r);
        m_dlg->ScreenToClient(&r);
        return {r.left, r.top, r.right, r.bottom};
    }

    QImage Paint() { return DialogWidget()->grab().toImage(); }

    void StartRecording()
    {
        SetName("take.wav");
        Click(IDOK);
        ASSERT_NE(m_dlg->m_pRecorder, nullptr);
    }

    // The colour in the middle of segment i of the meter in frame f.
    static QColor Segment(const QImage& image, const Frame& f, int i)
    {
        const int h = (f.bottom - f.top) / 24;
        const int top = f.bottom - 8 * i - 10;
        return image.pixelColor((f.left + f.right) / 2, top + h / 2);
    }

    static int LitSegments(const QImage& image, const Frame& f)
    {
        int lit = 0;
        for (int i = 0; i < 20; ++i) {
            const int zone = i < 10 ? 0 : (i < 17 ? 1 : 2);
            const QColor c = Segment(image, f, i);
            if (c == Rgb(g_crMeterColors[2 * zone + 1]))
                ++lit;
            else
                EXPECT_EQ(c, Rgb(g_crMeterColors[2 * zone])) << "segment " << i;
        }
        return lit;
    }
};

TEST_F(MeterPixels, IdleShowsTwentyUnlitSegments)
{
    const QImage image = Paint();
    EXPECT_EQ(LitSegments(image, MeterRect()), 0);
}

TEST_F(MeterPixels, LevelsLightTheirSegmentsAndEachPaintReadsAndResetsTheLevel)
{
    StartRecording();
    const Frame f = MeterRect();
    const std::pair<int, int> cases[] = {{0, 0},   {6, 0},   {7, 1},    {63, 9},   {64, 10},  {69, 10},
                                         {70, 11}, {114, 17}, {115, 18}, {126, 19}, {127, 20}, {128, 20}};
    for (const auto& [level, lit] : cases) {
        m_dlg->m_pRecorder->m_nPeakLevel = level;
        EXPECT_EQ(LitSegments(Paint(), f), lit) << "level " << level;
        EXPECT_EQ(m_dlg->m_pRecorder->m_nPeakLevel, 0);
    }
    // Two paints with no buffer between them: the second shows nothing lit.
    m_dlg->m_pRecorder->m_nPeakLevel = 128;
    EXPECT_EQ(LitSegments(Paint(), f), 20);
    EXPECT_EQ(LitSegments(Paint(), f), 0);
}

TEST_F(MeterPixels, AllTwentySegmentsLieInsideTheMeterFrame)
{
    const Frame f = MeterRect();
    EXPECT_GE(f.bottom - f.top, 162);
    const int topOf19 = f.bottom - 8 * 19 - 10;
    EXPECT_GE(topOf19, f.top);
}

TEST_F(MeterPixels, SegmentGeometryInAnOddlySizedFrame)
{
    // The frame at client left 321, top 15, right 339, bottom 195. In this layout other
    // controls stand there; they are hidden so that only the meter shows.
    for (QWidget* child : DialogWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != MeterFrame())
            child->hide();
    MeterFrame()->setGeometry(321, 15, 18, 180);
    StartRecording();
    m_dlg->m_pRecorder->m_nPeakLevel = 128;
    const QImage image = Paint();
    const QColor green = Rgb(g_crMeterColors[1]);
    const QColor red = Rgb(g_crMeterColors[5]);
    // Inset 3: x from 324 up to 336; segment 0 covers y 185..191, segment 1 177..183,
    // segment 19 33..39, with one-pixel gaps.
    EXPECT_EQ(image.pixelColor(324, 185), green);
    EXPECT_EQ(image.pixelColor(335, 191), green);
    EXPECT_NE(image.pixelColor(323, 188), green);
    EXPECT_NE(image.pixelColor(336, 188), green);
    EXPECT_NE(image.pixelColor(330, 192), green);
    EXPECT_NE(image.pixelColor(330, 184), green);
    EXPECT_EQ(image.pixelColor(330, 177), green);
    EXPECT_EQ(image.pixelColor(330, 183), green);
    EXPECT_EQ(image.pixelColor(330, 33), red);
    EXPECT_EQ(image.pixelColor(330, 39), red);
    EXPECT_NE(image.pixelColor(330, 40), red);
    EXPECT_NE(image.pixelColor(330, 32), red);
}

TEST_F(MeterPixels, StopTakesTheLastLevelOffTheMeter)
{
    StartRecording();
    m_dlg->m_pRecorder->m_nPeakLevel = 128;
    DialogWidget()->repaint();
    m_dlg->m_pRecorder->m_nPeakLevel = 128;  // a level that no paint has shown yet
    Click(IDOK);
    // Stop asked for the repaint that the stopped timer no longer makes: it is pending now.
    QRegion pending;
    struct Spy : QObject {
        QRegion* out;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                *out += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } spy;
    spy.out = &pending;
    DialogWidget()->installEventFilter(&spy);
    PumpMessages(50);
    DialogWidget()->removeEventFilter(&spy);
    const Frame f = MeterRect();
    EXPECT_TRUE(pending.contains(QPoint((f.left + f.right) / 2, f.bottom - 12)));
    EXPECT_EQ(LitSegments(Paint(), f), 0);
}

TEST_F(MeterPixels, APaintWhileMinimisedLeavesTheLevelAlone)
{
    StartRecording();
    m_dlg->m_pRecorder->m_nPeakLevel = 100;
    DialogWidget()->showMinimized();
    ASSERT_TRUE(m_dlg->IsIconic());
    Paint();
    EXPECT_EQ(m_dlg->m_pRecorder->m_nPeakLevel, 100);
    DialogWidget()->showNormal();
}

TEST_F(MeterPixels, ATimerTickInvalidatesTheMeterWhileRecording)
{
    StartRecording();
    m_dlg->m_pRecorder->m_nPeakLevel = 128;
    m_dlg->SendMessage(WM_TIMER, 1, 0);
    PumpMessages(50);  // the repaint that the tick asked for reads and resets the level
    EXPECT_EQ(m_dlg->m_pRecorder->m_nPeakLevel, 0);
}

}  // namespace
