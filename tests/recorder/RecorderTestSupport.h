#pragma once
// Shared by the recorder tests: a recorder on the scripted device, owned by a real main dialog,
// in a fresh current directory; a watch on the progress bar.

#include "app/RecorderDlg.h"
#include "platform/audio/ScriptedWaveIn.h"
#include "platform/file/FileFaults.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/detail/Handles.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveBytes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QProgressBar>
#include <QTimer>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace rectest {

namespace fs = std::filesystem;

using testsupport::BoxAnswerer;
using testsupport::CounterBuffers;
using testsupport::CounterFrames;
using testsupport::FinishedWave;
using testsupport::ReadFile;
using testsupport::SameBytes;
using testsupport::WaveHeader;
using testsupport::WorkingFolder;
using testsupport::WriteFile;

constexpr DWORD kBuf = 16384;
constexpr DWORD kFramesPerBuf = kBuf / 4;
constexpr DWORD kBytesPerSecond = 176400;

// Watches the progress bar of the window shown while a recording is written out: its range
// when it is shown, the window's title and path text, and every position it is set to (as
// sent, before the bar clamps it to its range).
class ProgressWatch : public QObject {
public:
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override
    {
        qApp->removeEventFilter(this);
        SetSendMessageHook({});
    }

    // Called with each new position, inside the copy.
    std::function<void(int)> onPosition;

    int shown = 0;
    int minimum = -1;
    int maximum = -1;
    std::vector<int> positions;
    std::string title;
    std::string text;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::Show) {
            if (auto* bar = qobject_cast<QProgressBar*>(obj)) {
                ++shown;
                minimum = bar->minimum();
                maximum = bar->maximum();
                QWidget* top = bar->window();
                title = top->windowTitle().toStdString();
                for (QLabel* label : top->findChildren<QLabel*>())
                    text += label->text().toStdString();
                HWND hwnd = ui::LookupWidget(bar)->hwnd;
                SetSendMessageHook([this, hwnd](HWND to, UINT msg, WPARAM w, LPARAM) {
                    if (to != hwnd || msg != PBM_SETPOS)
                        return;
                    positions.push_back(static_cast<int>(w));
                    if (onPosition)
                        onPosition(static_cast<int>(w));
                });
            }
        }
        return false;
    }
};

// Visible top-level windows titled title.
inline int VisibleWindows(const char* title)
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->isVisible() && w->windowTitle() == QString::fromUtf8(title);
    return n;
}

// A recorder on the scripted device, owned by a real main dialog, in a fresh current directory.
class RecorderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitUiForTests(); }

    void SetUp() override
    {
        folder.emplace("rec");
        dir = folder->path();
        dlg = std::make_unique<CRecorderDlg>();
        ASSERT_TRUE(dlg->Create(IDD_RECORDER_DIALOG));
        device = std::make_unique<ScriptedWaveIn>();
        rec = std::make_unique<CWaveRecorder>(dlg.get());
    }

    void TearDown() override
    {
        ClearFileFaults();
        rec.reset();
        PumpMessages();
        device.reset();
        if (dlg)
            dlg->DestroyWindow();
        dlg.reset();
        PumpMessages();
        // No window of a write-out may outlive it.
        EXPECT_EQ(VisibleWindows("Wait Status"), 0);
        folder.reset();
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::string RingPath() const { return Path("Corvantis.tmp"); }

    bool StartRing(int seconds) { return rec->Start("Corvantis.tmp", seconds); }

    // The recorder's hidden window: the dialog's child with id 0.
    HWND HiddenWindow() const
    {
        CWnd* w = dlg->GetDlgItem(0);
        return w ? w->GetSafeHwnd() : nullptr;
    }

    // Feeds count whole buffers of the counter, numbered from firstBuffer, and handles every
    // notification, so that each of them reaches the ring file.
    void Capture(std::uint32_t firstBuffer, std::size_t count)
    {
        constexpr std::size_t kChunk = 64;
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(kChunk, count - done);
            const std::string bytes = CounterBuffers(firstBuffer + static_cast<std::uint32_t>(done), n);
            device->Feed(bytes.data(), bytes.size());
            PumpMessages();
            done += n;
        }
        ASSERT_EQ(device->Pending(), 0u);
    }

    // Feeds bytes without handling the notifications they cause.
    void FeedOnly(const std::string& bytes) { device->Feed(bytes.data(), bytes.size()); }

    std::optional<WorkingFolder> folder;
    fs::path dir;
    std::unique_ptr<CRecorderDlg> dlg;
    std::unique_ptr<ScriptedWaveIn> device;
    std::unique_ptr<CWaveRecorder> rec;
};

// A 60-second ring that took in `captured` buffers, written out: the WAVE file holds `kept`
// buffers from buffer `firstKept` on.
struct SaveCase {
    const char* name;
    DWORD captured;
    DWORD firstKept;
    DWORD kept;
};

inline void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// The sample bytes of a WAVE file, its data chunk wherever it is, and its cue points.
struct ReadWave {
    std::string data;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cues;  // (name, frame)
};
inline ReadWave Read(const std::string& path)
{
    ReadWave w;
    const std::string bytes = ReadFile(path);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = testsupport::LE32(bytes, at + 4);
        if (bytes.compare(at, 4, "data") == 0)
            w.data = bytes.substr(at + 8, size);
        if (bytes.compare(at, 4, "cue ") == 0)
            for (std::uint32_t i = 0; i < testsupport::LE32(bytes, at + 8); ++i)
                w.cues.emplace_back(testsupport::LE32(bytes, at + 12 + 24 * i), testsupport::LE32(bytes, at + 12 + 24 * i + 20));
        at += 8 + size + (size & 1);
    }
    return w;
}

// P and L of a ring of the given capacity: blocks (a remainder counting as one more) and the
// file length they make. A capacity below one buffer still keeps one buffer.
inline DWORD RingBlocks(DWORD capacity) { return capacity == 0 ? 1 : (capacity + kBuf - 1) / kBuf; }
inline DWORD RingLength(DWORD capacity) { return RingBlocks(capacity) * kBuf; }

}  // namespace rectest
