// Record, Stop, New and the refresh timer, driven as the user drives them: through the
// dialog's commands, with the scripted capture device.

#include "app/SequenceName.h"
#include "platform/ui/RemoteCommand.h"
#include "tests/app/CommandsFixture.h"

#include <fstream>

namespace {

// Drives the dialog through whole recordings and checks that its recorder, caption, timer, name
// field and ring file change together. A typical test sets a name, clicks Record, feeds numbered
// frames, then gives Stop, New, keep or mark and compares the saved sound with the same counter
// range, so a lost, repeated or shifted frame shows as a byte difference. While recording,
// m_pRecorder is set, the caption reads 停止 and m_nTimer is 1; when idle they are null, 録音 and 0.
// Clicks expected to raise a message box run inside AnswerBoxes, which hands back the boxes for
// checking. The last test needs no dialog: it checks the name counting that New and keep show in
// the field.
constexpr std::uint32_t kFramesPerBuffer = 4096;

using CommandsTest = DialogTest;

TEST_F(CommandsTest, RecordWithoutANameAsksForOneAndStaysIdle)
{
    const auto boxes = AnswerBoxes([&] { Click(IDOK); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ファイルを指定してください");
    EXPECT_EQ(boxes[0].title, "Corvantis");
    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);
    EXPECT_EQ(Caption(), "録音");
    EXPECT_EQ(m_dlg->m_nTimer, 0u);
    EXPECT_FALSE(Exists("Corvantis.tmp"));
    // The name is checked before the device is touched, so a refused Record leaves neither an open
    // device nor a ring file behind.
    EXPECT_EQ(m_device->Calls(ScriptedWaveIn::Call::Open), 0);
}

TEST_F(CommandsTest, RecordThenStopWritesWhatWasCapturedAndReturnsToIdle)
{
    SetName("take.wav");
    Click(IDOK);
    ASSERT_NE(m_dlg->m_pRecorder, nullptr);
    EXPECT_EQ(Caption(), "停止");
    EXPECT_EQ(m_dlg->m_nTimer, 1u);
    EXPECT_TRUE(Exists("Corvantis.tmp"));
    // A second is 44100 frames of 4 bytes, 176400 bytes. The sizes in these tests fit 30 s per
    // slider step counted from one: position 9 gives (9 + 1) * 30 = 300 s.
    EXPECT_EQ(m_dlg->m_pRecorder->m_dwRingSize, 300u * 176400u);  // slider at 9

    Feed(0, 10 * kFramesPerBuffer);
    Click(IDOK);

    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);
    EXPECT_EQ(Caption(), "録音");
    EXPECT_EQ(m_dlg->m_nTimer, 0u);
    EXPECT_FALSE(Exists("Corvantis.tmp"));
    // Ten buffers are 40960 frames, far less than the ring holds, so nothing is overwritten and
    // the file must match from frame 0 on.
    EXPECT_TRUE(SameBytes(WaveData(m_dir / "take.wav"), CounterFrames(0, 10 * kFramesPerBuffer)));
}

TEST_F(CommandsTest, NewWhileIdleDoesNothing)
{
    SetName("take.wav");
    const auto boxes = AnswerBoxes([&] { Click(IDC_NEW); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Name(), "take.wav");
    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);
    EXPECT_EQ(m_device->TotalCalls(), 0);
}

TEST_F(CommandsTest, NewWritesUnderTheNameAtTheClickAndGoesOnRecordingUnderTheNextName)
{
    SetName("take.wav");
    Click(IDOK);
    CWaveRecorder* recorder = m_dlg->m_pRecorder;
    Feed(0, 3 * kFramesPerBuffer);

    SetName("edited.wav");  // changed during the recording: New takes the field as it is now
    Click(IDC_NEW);

    EXPECT_TRUE(SameBytes(WaveData(m_dir / "edited.wav"), CounterFrames(0, 3 * kFramesPerBuffer)));
    EXPECT_FALSE(Exists("take.wav"));
    EXPECT_EQ(Name(), "edited001.wav");
    EXPECT_EQ(Caption(), "停止");
    // The same recorder object carries on across New, so a pointer to it stays good here; only
    // Stop takes it away.
    EXPECT_EQ(m_dlg->m_pRecorder, recorder);
    EXPECT_EQ(m_dlg->m_nTimer, 1u);
    // Capture went on, into the other ring file: the one written out is gone.
    EXPECT_EQ(recorder->m_dwRingPos, 0u);
    EXPECT_TRUE(m_device->IsOpen());
    EXPECT_FALSE(Exists("Corvantis.tmp"));
    // The second ring file is there already but has no bytes, since no frame has been fed after
    // the switch.
    EXPECT_EQ(fs::file_size(m_dir / "Corvantis-2.tmp"), 0u);

    // The counter jumps to 1000000 so that frames left over from the first take could not pass for
    // frames of the second.
    Feed(1000000, 2 * kFramesPerBuffer);
    Click(IDC_NEW);
    EXPECT_TRUE(SameBytes(WaveData(m_dir / "edited001.wav"), CounterFrames(1000000, 2 * kFramesPerBuffer)));
    EXPECT_EQ(Name(), "edited002.wav");
    // The two ring names alternate: the second New goes back to the first name and removes the
    // file it has just written out.
    EXPECT_FALSE(Exists("Corvantis-2.tmp"));
    EXPECT_TRUE(Exists("Corvantis.tmp"));

    // Stop straight after New has no new frames to write, yet the file under the shown name is
    // still made.
    Click(IDOK);
    EXPECT_TRUE(Exists("edited002.wav"));
    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);
}

TEST_F(CommandsTest, KeepAndMarkFromTheSystemMenuAndFromOutsideGoOnRecording)
{
    // Idle: nothing to keep or mark, and the user is told.
    SetName("take.wav");
    const auto boxes = AnswerBoxes([&] {
        // 0x0800 is the keep command and 0x0840 the mark command. Windows uses the low four bits
        // of a WM_SYSCOMMAND value itself, so the program's own ids leave them zero.
        m_dlg->SendMessage(WM_SYSCOMMAND, 0x0800);
        m_dlg->SendMessage(WM_SYSCOMMAND, 0x0840);
    });
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes)
        EXPECT_NE(box.text.find("録音していません"), std::string::npos) << box.text;
    EXPECT_FALSE(Exists("take.wav"));

    Click(IDOK);
    CWaveRecorder* recorder = m_dlg->m_pRecorder;
    Feed(0, 40 * 44100);
    m_dlg->SendMessage(WM_SYSCOMMAND, 0x0840);  // マークを付ける
    EXPECT_EQ(recorder->m_nLastMark, 1u);
    Feed(40 * 44100, 5 * 44100);
    m_dlg->SendMessage(WM_SYSCOMMAND, 0x0800);  // the last 30 s
    // 45 s have been fed, so the last 30 s run from second 15 to second 45. Only the first 30 *
    // 176400 bytes are compared, because the mark's data may follow the sound.
    EXPECT_TRUE(SameBytes(WaveData(m_dir / "take.wav").substr(0, 30 * 176400), CounterFrames(15 * 44100, 30 * 44100)));
    EXPECT_EQ(Name(), "take001.wav");
    EXPECT_EQ(m_dlg->m_pRecorder, recorder);
    EXPECT_EQ(Caption(), "停止");
    EXPECT_TRUE(m_device->IsOpen());
    // Unlike New, keep copies out of the running ring and does not switch to the other file.
    EXPECT_FALSE(Exists("Corvantis-2.tmp"));

    // From outside, with its own length and a mark's text.
    REMOTEARGS mark;
    mark.strText = "拍手";
    // SendMessage returns only after the dialog has handled the command, so passing the address of
    // a local object is sound; a posted message could outlive it.
    m_dlg->SendMessage(WM_REMOTECOMMAND, RCMD_MARK, reinterpret_cast<LPARAM>(&mark));
    EXPECT_EQ(recorder->m_nLastMark, 2u);
    Feed(45 * 44100, 44100);
    REMOTEARGS keep;
    // The caller's length replaces the menu's 30 s. With 46 s fed, 3 s covers seconds 43 to 46,
    // and the mark set at 45 falls inside.
    keep.nSeconds = 3;
    m_dlg->SendMessage(WM_REMOTECOMMAND, RCMD_KEEP, reinterpret_cast<LPARAM>(&keep));
    const std::string three = ReadFile(m_dir / "take001.wav");
    EXPECT_NE(three.find("拍手"), std::string::npos) << "the mark 1 s before the end is in the last 3 s";
    EXPECT_NE(three.find("cue "), std::string::npos);
    EXPECT_EQ(Name(), "take002.wav");

    // Stop writes everything again, both marks with it.
    Click(IDOK);
    // The two keeps took nothing out of the ring: all 46 s from frame 0 are still there for Stop.
    EXPECT_TRUE(SameBytes(WaveData(m_dir / "take002.wav").substr(0, 46 * 176400), CounterFrames(0, 46 * 44100)));
    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);
}

TEST_F(CommandsTest, SliderMovedDuringARecordingTakesEffectAtTheNextStart)
{
    SetName("take.wav");
    SetSlider(1);
    Click(IDOK);
    EXPECT_EQ(m_dlg->m_pRecorder->m_dwRingSize, 60u * 176400u);

    SetSlider(17);
    Feed(0, kFramesPerBuffer);
    // The ring keeps the size it was started with; the moved slider is not looked at while sound
    // comes in.
    EXPECT_EQ(m_dlg->m_pRecorder->m_dwRingSize, 60u * 176400u);

    Click(IDC_NEW);
    // New starts a ring, so it reads the slider again: (17 + 1) * 30 = 540 s.
    EXPECT_EQ(m_dlg->m_pRecorder->m_dwRingSize, 540u * 176400u);
    EXPECT_EQ(m_dlg->m_nDuration, 17);
}

TEST_F(CommandsTest, TimerTicks)
{
    SetName("take.wav");
    Click(IDOK);
    // While recording a tick only repaints; the timer stays.
    m_dlg->SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(m_dlg->m_nTimer, 1u);

    // A tick already queued when Stop runs finds no recorder and nothing to kill.
    m_dlg->PostMessage(WM_TIMER, 1, 0);
    // The tick is still in the queue when Stop runs, and PumpMessages delivers it afterwards, when
    // the recorder is already gone.
    Click(IDOK);
    PumpMessages();
    EXPECT_EQ(m_dlg->m_nTimer, 0u);
    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);

    // A timer still registered while idle is killed by its next tick.
    m_dlg->m_nTimer = m_dlg->SetTimer(1, 500, nullptr);
    m_dlg->SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(m_dlg->m_nTimer, 0u);
    // KillTimer returns false when no such timer exists, which shows that the tick removed the
    // real timer and did not just clear the member.
    EXPECT_FALSE(m_dlg->KillTimer(1));
}

// Sends a probe message through the queue and notes what the dialog looks like when it arrives.
class Probe : public CWnd {
public:
    // The probe is a child window of the dialog, so it gets its messages from the same thread's
    // queue as the dialog's commands.
    explicit Probe(CRecorderDlg* dlg) : m_dlg(dlg) { Create(nullptr, "probe", WS_CHILD, CRect(), dlg, 0); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP) {
            seen = true;
            writingOut = m_dlg->IsWritingOut();
            recordEnabled = m_dlg->GetDlgItem(IDOK)->IsWindowEnabled();
            newEnabled = m_dlg->GetDlgItem(IDC_NEW)->IsWindowEnabled();
            exitEnabled = m_dlg->GetDlgItem(IDCANCEL)->IsWindowEnabled();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    CRecorderDlg* m_dlg;
    // Each flag starts at the opposite of what the test expects, so a probe that was never reached
    // cannot pass by accident.
    bool seen = false, writingOut = false, recordEnabled = true, newEnabled = true, exitEnabled = false;
};

TEST_F(CommandsTest, CommandsDuringAWriteOutDoNotReachTheRecorder)
{
    SetName("take.wav");
    Click(IDOK);
    Feed(0, 20 * kFramesPerBuffer);

    // These are dispatched by the write-out's own message loop.
    Probe probe(m_dlg.get());
    // Posted, not sent: a sent message would arrive at once, before the write-out has begun. It
    // also goes in ahead of the commands, to see the dialog before they are handled.
    probe.PostMessage(WM_APP);
    m_dlg->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    m_dlg->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_NEW, BN_CLICKED), 0);
    m_dlg->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // This is the one Stop that counts; its write-out picks up the messages queued above while the
    // file is being saved.
    Click(IDOK);
    PumpMessages();

    ASSERT_TRUE(probe.seen);
    EXPECT_TRUE(probe.writingOut);
    EXPECT_FALSE(probe.recordEnabled);
    EXPECT_FALSE(probe.newEnabled);
    EXPECT_TRUE(probe.exitEnabled);
    EXPECT_TRUE(m_dlg->GetDlgItem(IDOK)->IsWindowEnabled());
    EXPECT_TRUE(m_dlg->GetDlgItem(IDC_NEW)->IsWindowEnabled());
    // One Stop, one file, back to idle: the posted Record/Stop/New were dropped.
    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);
    EXPECT_EQ(Caption(), "録音");
    // A dropped Record is told by this count: had one got through after the Stop, the device would
    // have been opened twice.
    EXPECT_EQ(m_device->Calls(ScriptedWaveIn::Call::Open), 1);
    EXPECT_TRUE(SameBytes(WaveData(m_dir / "take.wav"), CounterFrames(0, 20 * kFramesPerBuffer)));
    EXPECT_FALSE(Exists("take001.wav"));
}

TEST_F(CommandsTest, AFailedStartIsReportedAndTheDialogStaysIdle)
{
    // Only the first Open fails, so the second click below can start normally without resetting
    // the script.
    m_device->FailCall(ScriptedWaveIn::Call::Open, 1, MMSYSERR_NODRIVER);
    SetName("take.wav");
    const auto boxes = AnswerBoxes([&] { Click(IDOK); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("録音を開始できませんでした"), std::string::npos);
    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);
    EXPECT_EQ(Caption(), "録音");
    EXPECT_EQ(m_dlg->m_nTimer, 0u);

    // The next Record works.
    Click(IDOK);
    EXPECT_NE(m_dlg->m_pRecorder, nullptr);
}

TEST_F(CommandsTest, NewWhoseRestartFailsKeepsTheFileReportsAndGoesIdle)
{
    // Record makes the first Open, which succeeds; the restart inside New makes the second, which
    // fails.
    m_device->FailCall(ScriptedWaveIn::Call::Open, 2, MMSYSERR_NODRIVER);
    SetName("take.wav");
    Click(IDOK);
    // The next ring's name is taken (by a file that came meanwhile), so New writes out and then
    // starts again in the same ring, as Stop and Record would; that start fails.
    std::ofstream(m_dir / "Corvantis-2.tmp") << "kept";
    Feed(0, 2 * kFramesPerBuffer);
    const auto boxes = AnswerBoxes([&] { Click(IDC_NEW); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("録音を開始できませんでした"), std::string::npos);
    EXPECT_TRUE(SameBytes(WaveData(m_dir / "take.wav"), CounterFrames(0, 2 * kFramesPerBuffer)));
    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);
    EXPECT_EQ(Caption(), "録音");
    EXPECT_EQ(m_dlg->m_nTimer, 0u);
    // The name moves on because the file was saved before the restart failed, so the next Record
    // does not aim at the finished take.
    EXPECT_EQ(Name(), "take001.wav");
}

TEST_F(CommandsTest, AFailedSaveKeepsTheRecordingForAnotherTry)
{
    SetName("take.wav");
    Click(IDOK);
    Feed(0, 5 * kFramesPerBuffer);
    CWaveRecorder* recorder = m_dlg->m_pRecorder;

    // The folder does not exist, so the file cannot be created and the save fails before any sound
    // leaves the ring.
    SetName("no-such-folder/take.wav");
    auto boxes = AnswerBoxes([&] { Click(IDOK); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("no-such-folder/take.wav"), std::string::npos);
    EXPECT_EQ(m_dlg->m_pRecorder, recorder);
    EXPECT_EQ(Caption(), "停止");
    EXPECT_TRUE(Exists("Corvantis.tmp"));

    // New after the failure starts nothing over the kept recording and keeps the name.
    boxes = AnswerBoxes([&] { Click(IDC_NEW); });
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Name(), "no-such-folder/take.wav");
    // Still one Open: New did not restart capture, which would have overwritten the only copy of
    // the sound.
    EXPECT_EQ(m_device->Calls(ScriptedWaveIn::Call::Open), 1);

    // Corrected, Stop writes the whole recording.
    SetName("take.wav");
    boxes = AnswerBoxes([&] { Click(IDOK); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(m_dlg->m_pRecorder, nullptr);
    EXPECT_TRUE(SameBytes(WaveData(m_dir / "take.wav"), CounterFrames(0, 5 * kFramesPerBuffer)));
    EXPECT_FALSE(Exists("Corvantis.tmp"));
}

TEST_F(CommandsTest, NoTypedNameDestroysTheRecordingInProgress)
{
    SetName("take.wav");
    Click(IDOK);
    Feed(0, 4 * kFramesPerBuffer);
    const auto ring = ReadFile(m_dir / "Corvantis.tmp");

    // The ring file itself, the same file by another path, no name, and a folder. None may be
    // written to, as the first two would replace the sound being saved.
    for (const char* name : {"Corvantis.tmp", "./Corvantis.tmp", "", "."}) {
        SCOPED_TRACE(name);
        SetName(name);
        const auto boxes = AnswerBoxes([&] { Click(IDOK); });
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_NE(m_dlg->m_pRecorder, nullptr);
        // Nothing is fed between the tries, so the ring must stay byte for byte as it was after
        // every refusal.
        EXPECT_TRUE(SameBytes(ReadFile(m_dir / "Corvantis.tmp"), ring));
    }
    SetName("take.wav");
    Click(IDOK);
    EXPECT_TRUE(SameBytes(WaveData(m_dir / "take.wav"), CounterFrames(0, 4 * kFramesPerBuffer)));
}

TEST(SequenceName, CountsTheNumberInFrontOfTheExtensionUp)
{
    // The number is at least three digits wide and at most the last three digits are counted: in
    // rec1999.wav, 999 becomes 1000 behind the kept 1, giving rec11000.wav. Without digits, 001 is
    // added. Only a known extension at the end, in any case, is set aside first; after others,
    // such as .aac or .wave, the number goes at the very end. Dots in folder names do not count.
    const std::pair<const char*, const char*> cases[] = {
        {"rec.wav", "rec001.wav"},
        {"rec009.WAV", "rec010.WAV"},
        {"rec0.Wav", "rec001.Wav"},
        {"take9.wav", "take010.wav"},
        {"rec999.wav", "rec1000.wav"},
        {"rec1000.wav", "rec1001.wav"},
        {"rec1999.wav", "rec11000.wav"},
        {"take2345.wav", "take2346.wav"},
        {"rec-5.wav", "rec-006.wav"},
        {".wav", "001.wav"},
        {"take", "take001"},
        {"take12", "take013"},
        {"song.mp3", "song001.mp3"},
        {"take.flac", "take001.flac"},
        {"take001.FLAC", "take002.FLAC"},
        {"voice12.opus", "voice013.opus"},
        {"band.Ogg", "band001.Ogg"},
        {"take.aac", "take.aac001"},
        {"rec.flac.wav", "rec.flac001.wav"},
        {"rec.wave", "rec.wave001"},
        {"a.wav.wav", "a.wav001.wav"},
        {"D:\\rec.old\\take", "D:\\rec.old\\take001"},
        {"/home/u/rec.old/take", "/home/u/rec.old/take001"},
        {"", "001"},
        {"録音.wav", "録音001.wav"},
        {"テイク9.WAV", "テイク010.WAV"},
        {"曲1", "曲002"},
    };
    for (const auto& [before, after] : cases)
        EXPECT_EQ(NextSequenceName(before).str(), after) << before;
}

}  // namespace
