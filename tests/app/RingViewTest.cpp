// The view of the ring over a recording on the scripted device, driven by its keys as the
// toolkit delivers them: the last seconds kept exactly, and the view living through Stop and
// another Record (a new recording: its frames are other sound).

#include "tests/app/CommandsFixture.h"

#include "app/RingView.h"
#include "platform/ui/detail/Handles.h"

#include <QTest>
#include <QWidget>

namespace {

class RingViewTest : public DialogTest {
protected:
    QWidget* View() const
    {
        CRingViewWnd* view = m_dlg->RingView();
        return view && view->IsOpen() ? ui::WidgetOf(view->m_hWnd) : nullptr;
    }
    void Tick() { m_dlg->RingView()->SendMessage(WM_TIMER, CRingViewWnd::kTimerId); }
};

TEST_F(RingViewTest, KeysKeepTheLastSecondsAndTheViewOutlivesItsRecording)
{
    // Idle: it opens, says so, and its keys change nothing.
    m_dlg->OnView();
    ASSERT_NE(View(), nullptr);
    QTest::keyClick(View(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(View(), Qt::Key_1);
    EXPECT_FALSE(m_dlg->RingView()->Selection().HasSelection());
    const auto idleBoxes = AnswerBoxes([&] { QTest::keyClick(View(), Qt::Key_Return); });
    ASSERT_EQ(idleBoxes.size(), 1u);
    EXPECT_NE(idleBoxes[0].text.find("録音していません"), std::string::npos) << idleBoxes[0].text;

    SetName("take.wav");
    Click(IDOK);
    Feed(0, 20 * 44100);
    Tick();
    const CRingSelection& sel = m_dlg->RingView()->Selection();
    const ULONGLONG end = m_dlg->m_pRecorder->GetHeldSpan().end;
    ASSERT_GT(end, 19u * 44100);
    EXPECT_EQ(sel.HeldEnd(), end);
    QTest::keyClick(View(), Qt::Key_End);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(View(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(sel.First(), end - 5 * 44100);
    EXPECT_EQ(sel.End(), end);
    // The dialog's Ctrl+M marks the moment from the view too.
    QTest::keyClick(View(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(m_dlg->m_pRecorder->m_nLastMark, 1u);
    // More sound meanwhile: the selection stays on its frames.
    Feed(20 * 44100, 2 * 44100);
    Tick();
    EXPECT_EQ(sel.First(), end - 5 * 44100);
    QTest::keyClick(View(), Qt::Key_Return);
    EXPECT_TRUE(SameBytes(WaveData(m_dir / "take.wav"),
                          CounterFrames(static_cast<std::uint32_t>(end - 5 * 44100), 5 * 44100)));
    EXPECT_EQ(Name(), "take001.wav");
    EXPECT_EQ(Caption(), "停止");

    // Stop with the view open: the view goes idle without its recorder.
    Click(IDOK);
    ASSERT_EQ(m_dlg->m_pRecorder, nullptr);
    Tick();
    View()->repaint();
    QTest::keyClick(View(), Qt::Key_Space);
    // Record again: another recording, nothing of the old selection left.
    Click(IDOK);
    Feed(0, 3 * 44100);
    Tick();
    EXPECT_FALSE(sel.HasSelection());
    EXPECT_EQ(sel.Cursor(), m_dlg->m_pRecorder->GetHeldSpan().end);
    QTest::keyClick(View(), Qt::Key_Escape);
    EXPECT_EQ(View(), nullptr);
}

}  // namespace
