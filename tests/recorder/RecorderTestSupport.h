#pragma once
// Shared by the recorder tests: a recorder on the scripted device, owned by a real main dialog,
// in a fresh current directory; counter frames; expected WAVE bytes; a byte comparison that
// names the first difference; a closer for modal boxes; a watch on the progress bar.

#include "app/RecorderDlg.h"
#include "platform/audio/ScriptedWaveIn.h"
#include "platform/file/FileFaults.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/detail/Handles.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"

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
#include <string>
#include <vector>

#include <unistd.h>

namespace rectest {

namespace fs = std::filesystem;

constexpr DWORD kBuf = 16384;
constexpr DWORD kFramesPerBuf = kBuf / 4;
constexpr DWORD kBytesPerSecond = 176400;

// Frame n holds n: left = low 16 bits, right = high 16 bits.
inline std::string CounterFrames(std::uint32_t first, std::size_t frames)
{
    std::string out(frames * 4, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint32_t n = first + static_cast<std::uint32_t>(i);
        const unsigned char f[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                    static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
        std::memcpy(&out[i * 4], f, 4);
    }
    return out;
}

// Whole buffers of the counter, numbered by buffer: buffer b holds frames b * 4096 onwards.
inline std::string CounterBuffers(std::uint32_t firstBuffer, std::size_t count)
{
    return CounterFrames(firstBuffer * kFramesPerBuf, count * kFramesPerBuf);
}

inline void PutLE32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// The 44-byte header of a 16-bit stereo 44100 Hz PCM file with the given size fields.
inline std::string WaveHeader(std::uint32_t riffSize, std::uint32_t dataSize)
{
    std::string h("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\0\0\0\0\0\0\0\0\x04\0\x10\0data\0\0\0\0", 44);
    PutLE32(h, 4, riffSize);
    PutLE32(h, 24, 44100);
    PutLE32(h, 28, 176400);
    PutLE32(h, 40, dataSize);
    return h;
}

// A finished file holding data: sizes settled, a pad byte after odd data.
inline std::string FinishedWave(const std::string& data)
{
    const auto n = static_cast<std::uint32_t>(data.size());
    std::string out = WaveHeader(36 + n + (n & 1), n) + data;
    if (n & 1)
        out += '\0';
    return out;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Equal bytes, or where they first differ; never prints megabytes.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    const std::size_t n = std::min(actual.size(), expected.size());
    std::size_t i = 0;
    while (i < n && actual[i] == expected[i])
        ++i;
    if (i == n && actual.size() == expected.size())
        return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure();
    r << "sizes " << actual.size() << " and " << expected.size() << " (expected); ";
    if (i < n)
        r << "first difference at byte " << i << " (frame " << i / 4 << " of the whole, frame "
          << (i >= 44 ? (i - 44) / 4 : 0) << " of the data): 0x" << std::hex
          << (static_cast<unsigned>(actual[i]) & 0xFF) << " instead of 0x" << (static_cast<unsigned>(expected[i]) & 0xFF);
    else
        r << "one is a prefix of the other";
    return r;
}

// Closes every modal box that opens while it exists and keeps the boxes' texts.
class ModalBoxCloser {
public:
    ModalBoxCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    texts.push_back(box->text().toStdString());
                else
                    texts.push_back(w->windowTitle().toStdString());
                w->close();
            }
        });
        m_timer.start(10);
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
};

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
        std::string templ = (fs::temp_directory_path() / "corv-rec-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        oldCwd = fs::current_path();
        fs::current_path(dir);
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
        std::error_code ec;
        fs::current_path(oldCwd, ec);
        fs::remove_all(dir, ec);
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

    fs::path dir;
    fs::path oldCwd;
    std::unique_ptr<CRecorderDlg> dlg;
    std::unique_ptr<ScriptedWaveIn> device;
    std::unique_ptr<CWaveRecorder> rec;
};

// P and L of a ring of the given capacity: blocks (a remainder counting as one more) and the
// file length they make. A capacity below one buffer still keeps one buffer.
inline DWORD RingBlocks(DWORD capacity) { return capacity == 0 ? 1 : (capacity + kBuf - 1) / kBuf; }
inline DWORD RingLength(DWORD capacity) { return RingBlocks(capacity) * kBuf; }

}  // namespace rectest
