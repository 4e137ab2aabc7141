#pragma once
// The main dialog made modeless, in a fresh working folder, capturing counter frames from the
// scripted device; boxes answered and noted; WAVE files checked frame by frame.
//
// Every test that makes a recording checks it with KeptInFull, WholeFramesInOrder or Untouched;
// they count the recordings checked and lost, and TearDown records the counts as test properties
// ("recordings_checked", "recordings_lost") for bench/faults.sh.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdint>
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

#include "app/RecorderDlg.h"
#include "platform/audio/ScriptedWaveIn.h"
#include "platform/file/FileFaults.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/WinApp.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"

namespace faults {

namespace fs = std::filesystem;

constexpr std::uint32_t kBuf = 16384;
constexpr std::uint32_t kFramesPerBuf = kBuf / 4;
constexpr std::uint32_t kBlocks60s = 646;  // a 60-second ring: 10 584 064 bytes

struct Box {
    std::string title;
    std::string text;
};

// Runs action; every message box that opens meanwhile, nested ones too, is noted and closed.
inline std::vector<Box> AnswerBoxes(const std::function<void()>& action)
{
    std::vector<Box> shown;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
            box->done(QMessageBox::Ok);
        }
    });
    timer.start();
    action();
    timer.stop();
    return shown;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Boxes as one printable string, for failure messages.
inline std::string Describe(const std::vector<Box>& boxes)
{
    std::string s = std::to_string(boxes.size()) + " box(es)";
    for (const Box& b : boxes)
        s += "\n  [" + b.title + "] " + b.text;
    return s;
}

// Frame n holds n: left = low 16 bits, right = high 16 bits.
inline std::string CounterFrames(std::uint32_t first, std::size_t frames)
{
    std::string out(frames * 4, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint32_t n = first + static_cast<std::uint32_t>(i);
        std::memcpy(&out[i * 4], &n, 4);  // little-endian: low half left, high half right
    }
    return out;
}

// Buffer b holds frames b * 4096 onwards.
inline std::string CounterBuffers(std::uint32_t firstBuffer, std::size_t count)
{
    return CounterFrames(firstBuffer * kFramesPerBuf, count * kFramesPerBuf);
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t LE32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// A finished 16-bit stereo 44100 Hz file: header sizes match the data that follows.
inline ::testing::AssertionResult FinishedWaveHeader(const std::string& file)
{
    if (file.size() < 44)
        return ::testing::AssertionFailure() << "only " << file.size() << " bytes";
    static const char fmt[] = "WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data";
    if (file.compare(0, 4, "RIFF") != 0 || std::memcmp(file.data() + 8, fmt, 32) != 0)
        return ::testing::AssertionFailure() << "not the recorder's header";
    const std::uint32_t n = LE32(file, 40);
    if (file.size() != 44u + n + (n & 1) || LE32(file, 4) != 36u + n + (n & 1))
        return ::testing::AssertionFailure() << "sizes: file " << file.size() << ", data " << n << ", RIFF "
                                             << LE32(file, 4);
    return ::testing::AssertionSuccess();
}

// The counter values of the data's frames; a trailing partial frame gives a value of its own
// that can match nothing.
inline std::vector<std::uint32_t> Frames(const std::string& file)
{
    std::vector<std::uint32_t> v;
    for (std::size_t at = 44; at + 4 <= file.size(); at += 4)
        v.push_back(LE32(file, at));
    if ((file.size() - 44) % 4 != 0)
        v.push_back(0xFFFFFFFFu);
    return v;
}

struct Tally {
    int checked = 0;
    int lost = 0;
};

inline Tally& CurrentTally()
{
    static Tally t;
    return t;
}

// The WAVE file at path is finished and holds exactly buffers [first, first + count) of the
// counter, as captured.
inline ::testing::AssertionResult KeptInFull(const fs::path& path, std::uint32_t firstBuffer, std::size_t count)
{
    Tally& t = CurrentTally();
    ++t.checked;
    auto lost = [&] {
        ++t.lost;
        return ::testing::AssertionFailure() << path << ": ";
    };
    if (!fs::exists(path))
        return lost() << "no file";
    const std::string file = ReadFile(path);
    if (auto h = FinishedWaveHeader(file); !h)
        return lost() << h.message();
    const std::vector<std::uint32_t> frames = Frames(file);
    const std::size_t want = count * kFramesPerBuf;
    const std::uint32_t first = firstBuffer * kFramesPerBuf;
    for (std::size_t i = 0; i < std::min(frames.size(), want); ++i)
        if (frames[i] != first + i)
            return lost() << "frame " << i << " of the data holds " << frames[i] << ", expected " << first + i;
    if (frames.size() != want)
        return lost() << frames.size() << " frames, expected " << want;
    return ::testing::AssertionSuccess();
}

// The WAVE file at path is finished, its data is whole frames of the counter in rising order
// (gaps allowed, nothing out of place, nothing torn), and it holds every frame in must.
inline ::testing::AssertionResult WholeFramesInOrder(const fs::path& path, std::uint32_t mustFirst,
                                                     std::uint32_t mustCount)
{
    Tally& t = CurrentTally();
    ++t.checked;
    auto lost = [&] {
        ++t.lost;
        return ::testing::AssertionFailure() << path << ": ";
    };
    if (!fs::exists(path))
        return lost() << "no file";
    const std::string file = ReadFile(path);
    if (auto h = FinishedWaveHeader(file); !h)
        return lost() << h.message();
    if ((file.size() - 44) % 4 != 0)
        return lost() << "data of " << file.size() - 44 << " bytes is not whole frames";
    const std::vector<std::uint32_t> frames = Frames(file);
    std::uint32_t mustSeen = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0 && frames[i] <= frames[i - 1])
            return lost() << "frame " << i << " of the data holds " << frames[i] << " after " << frames[i - 1]
                          << ": out of order or torn";
        mustSeen += frames[i] >= mustFirst && frames[i] - mustFirst < mustCount;
    }
    if (mustSeen != mustCount)
        return lost() << "holds " << mustSeen << " of the " << mustCount << " frames from " << mustFirst;
    return ::testing::AssertionSuccess();
}

// The file at path still holds before: a recording kept in it (a ring file, another copy's
// ring, an older take) is intact.
inline ::testing::AssertionResult Untouched(const fs::path& path, const std::string& before)
{
    Tally& t = CurrentTally();
    ++t.checked;
    const std::string now = ReadFile(path);
    if (now == before)
        return ::testing::AssertionSuccess();
    ++t.lost;
    return ::testing::AssertionFailure() << path << " was changed (" << before.size() << " bytes before, "
                                         << now.size() << " now): what it held is lost";
}

// A fresh working folder as the current directory for each test.
class WorkingFolder {
public:
    WorkingFolder()
    {
        m_old = fs::current_path();
        std::string templ = (fs::temp_directory_path() / "corv-faults-XXXXXX").string();
        if (::mkdtemp(templ.data()))
            m_dir = templ;
        fs::current_path(m_dir);
    }
    ~WorkingFolder()
    {
        std::error_code ec;
        fs::current_path(m_old, ec);
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(m_dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_dir, ec);
    }
    const fs::path& path() const { return m_dir; }

private:
    fs::path m_dir;
    fs::path m_old;
};

// A main dialog as the user drives it: commands sent as clicks, the name typed into its field.
class DialogFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitUiForTests();
        static CWinApp app("Corvantis");
    }

    void SetUp() override
    {
        CurrentTally() = {};
        m_folder.emplace();
        m_dir = m_folder->path();
        m_device.emplace();
        m_dlg = std::make_unique<CRecorderDlg>();
        ASSERT_TRUE(m_dlg->Create(IDD_RECORDER_DIALOG));
        m_dlg->ShowWindow(SW_SHOW);
        AfxGetApp()->m_pMainWnd = m_dlg.get();
    }

    void TearDown() override
    {
        ClearFileFaults();
        AfxGetApp()->m_pMainWnd = nullptr;
        CloseDialog(m_dlg);
        m_device.reset();
        PumpMessages();
        m_folder.reset();
        RecordProperty("recordings_checked", CurrentTally().checked);
        RecordProperty("recordings_lost", CurrentTally().lost);
    }

    static void CloseDialog(std::unique_ptr<CRecorderDlg>& dlg)
    {
        if (!dlg)
            return;
        dlg->DestroyWindow();
        delete dlg->m_pRecorder;
        dlg->m_pRecorder = nullptr;
        dlg.reset();
        PumpMessages();
    }

    void Click(int id, CRecorderDlg* dlg = nullptr)
    {
        (dlg ? dlg : m_dlg.get())->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    }
    std::vector<Box> ClickAnswering(int id, CRecorderDlg* dlg = nullptr)
    {
        return AnswerBoxes([&] { Click(id, dlg); });
    }
    void SetName(const std::string& name) { m_dlg->SetDlgItemText(IDC_FILENAME, name.c_str()); }
    std::string Name()
    {
        CString s;
        m_dlg->GetDlgItemText(IDC_FILENAME, s);
        return s.str();
    }
    std::string Caption(CRecorderDlg* dlg = nullptr)
    {
        CString s;
        (dlg ? dlg : m_dlg.get())->GetDlgItemText(IDOK, s);
        return s.str();
    }
    // 1 = a 60-second ring ... 17 = 540 seconds.
    void SetSlider(int pos) { m_dlg->GetDlgItem(IDC_DURATION)->SendMessage(TBM_SETPOS, TRUE, pos); }

    // Records into the ring of the slider's length under name, checking that it started.
    void Record(const std::string& name, int slider = 1)
    {
        SetName(name);
        SetSlider(slider);
        const auto boxes = ClickAnswering(IDOK);
        ASSERT_TRUE(boxes.empty()) << Describe(boxes);
        ASSERT_NE(m_dlg->m_pRecorder, nullptr);
        ASSERT_EQ(Caption(), "停止");
    }

    // Feeds count whole counter buffers from firstBuffer, a few at a time, and lets the
    // recorder handle every notification.
    void Feed(std::uint32_t firstBuffer, std::size_t count)
    {
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min<std::size_t>(8, count - done);
            const std::string bytes = CounterBuffers(firstBuffer + static_cast<std::uint32_t>(done), n);
            m_device->Feed(bytes.data(), bytes.size());
            PumpMessages();
            done += n;
        }
    }

    // True while the dialog holds a recording: recorder kept, button on Stop, ring on disk.
    ::testing::AssertionResult StillRecording()
    {
        if (!m_dlg->m_pRecorder)
            return ::testing::AssertionFailure() << "the dialog dropped its recorder";
        if (Caption() != "停止")
            return ::testing::AssertionFailure() << "button reads " << Caption();
        if (!fs::exists(m_dir / "Corvantis.tmp"))
            return ::testing::AssertionFailure() << "the ring file is gone";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Idle()
    {
        if (m_dlg->m_pRecorder)
            return ::testing::AssertionFailure() << "a recorder is still held";
        if (Caption() != "録音")
            return ::testing::AssertionFailure() << "button reads " << Caption();
        return ::testing::AssertionSuccess();
    }

    std::optional<WorkingFolder> m_folder;
    fs::path m_dir;
    std::optional<ScriptedWaveIn> m_device;
    std::unique_ptr<CRecorderDlg> m_dlg;
};

}  // namespace faults
