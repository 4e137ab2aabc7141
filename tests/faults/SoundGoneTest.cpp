// The sound input goes away while recording: the user is told once, nothing hangs, and what
// was captured before is written by Stop or New.

#include "tests/faults/FaultsFixture.h"

namespace faults {
namespace {

using Call = ScriptedWaveIn::Call;

constexpr const char* kCaptureStopped = "録音デバイスからの入力が止まりました";

// The sound input fails while recording; returns the boxes that were shown meanwhile.
std::vector<Box> InputFails(ScriptedWaveIn& device)
{
    return AnswerBoxes([&] {
        device.FailStream();
        PumpMessages(50);
    });
}

// Whole buffers handled before the failure reach the file; the partly filled one and anything
// fed after the failure do not.
TEST_F(DialogFixture, StreamFailureIsToldOnceAndStopWritesWhatWasCapturedBefore)
{
    Record("take.wav");
    Feed(0, 700);  // wrapped
    const std::string half = CounterFrames(700 * kFramesPerBuf, 1000);
    m_device->Feed(half.data(), half.size());

    auto boxes = AnswerBoxes([&] {
        m_device->FailStream();
        PumpMessages(100);
        Feed(5000, 10);  // the stream is dead: this never arrives
        PumpMessages(50);
    });
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_EQ(boxes[0].title, "Corvantis");
    EXPECT_TRUE(Contains(boxes[0].text, kCaptureStopped)) << boxes[0].text;
    EXPECT_TRUE(StillRecording());

    // The timer keeps ticking over the dead stream without another word.
    boxes = AnswerBoxes([&] {
        for (int i = 0; i < 3; ++i)
            m_dlg->SendMessage(WM_TIMER, 1, 0);
        PumpMessages(20);
    });
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);

    boxes = ClickAnswering(IDOK);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    EXPECT_TRUE(Idle());
    // The ring's last lap, ending with the part of a buffer captured before the failure.
    const std::uint32_t lapFrames = kBlocks60s * kFramesPerBuf;
    EXPECT_TRUE(KeptFrames(m_dir / "take.wav", 700 * kFramesPerBuf + 1000 - lapFrames, lapFrames));
    EXPECT_FALSE(m_device->IsOpen());
}

// New after the failure writes the file; when the device cannot be opened again the user is
// told and the dialog goes idle, with the file intact and the name counted up.
TEST_F(DialogFixture, NewAfterTheFailureWritesTheFileAndReportsARestartThatCannotOpen)
{
    Record("take.wav");
    Feed(0, 12);
    auto boxes = InputFails(*m_device);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);

    m_device->FailCall(Call::Open, 2, MMSYSERR_NODRIVER);
    boxes = ClickAnswering(IDC_NEW);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_TRUE(Contains(boxes[0].text, "録音を開始できませんでした。")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "録音デバイス")) << boxes[0].text;
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 12));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Name(), "take001.wav");
    EXPECT_FALSE(m_device->IsOpen());
}

// With the source back, New after the failure starts a fresh recording that captures again.
TEST_F(DialogFixture, NewAfterTheFailureRecordsAgainWhenTheSourceIsBack)
{
    Record("take.wav");
    Feed(0, 4);
    auto boxes = InputFails(*m_device);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    boxes = ClickAnswering(IDC_NEW);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    Feed(100, 6);
    boxes = ClickAnswering(IDOK);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 4));
    EXPECT_TRUE(KeptInFull(m_dir / "take001.wav", 100, 6));
}

// The failure while a modal box of the program is open (here the About box): the report, a
// notice, shows beside it, nothing hangs, and Stop still writes the recording.
TEST_F(DialogFixture, FailureWhileTheAboutBoxIsOpenIsToldAndTheRecordingKept)
{
    Record("take.wav");
    Feed(0, 5);
    std::vector<std::string> seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* notice = qobject_cast<QMessageBox*>(w); notice && notice->isVisible() && !notice->isModal()) {
                seen.push_back(notice->text().toStdString());
                notice->close();
                return;
            }
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.push_back(box->text().toStdString());
            box->done(QMessageBox::Ok);
        } else if (seen.empty() && m_device->IsOpen()) {
            m_device->FailStream();  // while the About box runs its own loop
            seen.push_back("about");
        } else {
            modal->close();
        }
    });
    closer.start(10);
    m_dlg->SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    PumpMessages(100);
    closer.stop();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(Contains(seen[1], kCaptureStopped)) << seen[1];
    EXPECT_TRUE(ClickAnswering(IDOK).empty());
    EXPECT_TRUE(KeptInFull(m_dir / "take.wav", 0, 5));
}

}  // namespace
}  // namespace faults
