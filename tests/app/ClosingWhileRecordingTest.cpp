// Ending the program while a recording runs: it ends at once, writes no WAVE file and leaves
// the ring file with what was captured; the capture device is released.

#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/ScriptedWaveIn.h"
#include "recorder/WaveRecorder.h"
#include "tests/app/MainDialogFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveBytes.h"

namespace {

namespace fs = std::filesystem;

// Records from a scripted capture device in a modal main dialog, ends the dialog while the
// recording runs and checks what is left on disk. The fixture provides the temporary folder, and
// the one test body runs once for each Ending value, with RunModal's callback playing the user.
// The file and device checks stand after the dialog's block, so they see the state once the dialog
// object is gone.
enum class Ending { Escape, ExitButton, CloseBox };

void PrintTo(Ending e, std::ostream* os) { *os << static_cast<int>(e); }

class ClosingWhileRecordingTest : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override
    {
        InitUiForTests();
        m_folder.emplace("closing");
        m_dir = m_folder->path();
    }
    void TearDown() override
    {
        CurrentRecorderApp().m_pMainWnd = nullptr;
        PumpMessages();
        EXPECT_EQ(uitest::ShownWindow<QWidget>(), nullptr) << "a window was left open";
        m_folder.reset();
    }

    // Optional, so that the folder is made in SetUp after the UI is initialised and removed in
    // TearDown after the window check.
    std::optional<testsupport::WorkingFolder> m_folder;
    fs::path m_dir;
};

TEST_P(ClosingWhileRecordingTest, EndsAtOnceAndKeepsTheRingFile)
{
    ScriptedWaveIn device;
    std::vector<char> fed(3 * CWaveRecorder::kBufferSize);
    // As a char, i * 7 repeats every 256 bytes; i / 4096 shifts the pattern by one for each 4096
    // bytes, so a block of that size out of place is noticed: byte 0 is 0, byte 4096 is 1.
    for (size_t i = 0; i < fed.size(); ++i)
        fed[i] = static_cast<char>(i * 7 + i / 4096);
    {
        CRecorderDlg dlg;
        CurrentRecorderApp().m_pMainWnd = &dlg;
        const INT_PTR result = uitest::RunModal(dlg, [&] {
            dlg.SetDlgItemText(IDC_FILENAME, "take.wav");
            auto* record = uitest::ItemWidget<QPushButton>(dlg, IDOK);
            QTest::mouseClick(record, Qt::LeftButton);
            ASSERT_NE(dlg.m_pRecorder, nullptr);
            EXPECT_EQ(record->text(), "停止");
            device.Feed(fed.data(), fed.size());
            PumpMessages();
            switch (GetParam()) {
            case Ending::Escape: QTest::keyClick(record, Qt::Key_Escape); break;
            case Ending::ExitButton:
                QTest::mouseClick(uitest::ItemWidget<QPushButton>(dlg, IDCANCEL), Qt::LeftButton);
                break;
            case Ending::CloseBox: uitest::WidgetOf(dlg)->close(); break;
            }
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dlg.m_hWnd, nullptr);
        // dlg is destroyed at the end of this block, so the application must not keep its address.
        CurrentRecorderApp().m_pMainWnd = nullptr;
    }
    EXPECT_FALSE(fs::exists(m_dir / "take.wav")) << "a WAVE file was written on the way out";
    ASSERT_TRUE(fs::exists(m_dir / "Corvantis.tmp")) << "the ring file was deleted";
    const std::string ring = testsupport::ReadFile(m_dir / "Corvantis.tmp");
    // The file may be longer than the capture, but a shorter one would let std::equal read past
    // its end.
    ASSERT_GE(ring.size(), fed.size());
    EXPECT_TRUE(std::equal(fed.begin(), fed.end(), ring.begin())) << "the ring file lost what was captured";
    EXPECT_FALSE(device.IsOpen()) << "the capture device was left open";
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingWhileRecordingTest,
                         ::testing::Values(Ending::Escape, Ending::ExitButton, Ending::CloseBox),
                         [](const auto& info) {
                             switch (info.param) {
                             case Ending::Escape: return "Escape";
                             case Ending::ExitButton: return "ExitButton";
                             default: return "CloseBox";
                             }
                         });

}  // namespace
