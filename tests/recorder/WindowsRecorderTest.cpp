// The recorder on Windows, on the scripted device in place of the system's wave input and on
// the Win32 back end of the ui layer: what it writes, and that nothing recorded is lost when a
// write-out fails, when the program dies while recording, or when a file is in the way.

#include "app/RecorderDlg.h"
#include "platform/audio/ScriptedWaveIn.h"
#include "platform/file/CFile.h"
#include "platform/file/FileFaults.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveBytes.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <sndfile.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::CounterBuffers;
using testsupport::FinishedWave;
using testsupport::ReadFile;
using testsupport::SameBytes;
using testsupport::WorkingFolder;
using testsupport::WriteFile;

constexpr DWORD kBuf = CWaveRecorder::kBufferSize;
constexpr DWORD k60sBlocks = 646;  // a 60-second ring: 10584000 bytes in 646 buffers

// Dispatches what the system's queue of this thread holds.
void Pump()
{
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

// Answers with OK every message box that opens on this thread while it lives (other than the
// dialog `own`), keeping each box's text.
class BoxAnswerer {
public:
    explicit BoxAnswerer(HWND own) : m_own(own)
    {
        s_this = this;
        m_hook = ::SetWindowsHookExW(WH_CBT, &BoxAnswerer::Hook, nullptr, ::GetCurrentThreadId());
    }
    ~BoxAnswerer()
    {
        ::UnhookWindowsHookEx(m_hook);
        s_this = nullptr;
    }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    std::vector<std::string> texts;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        // At its making as well: a notice is shown without being activated.
        if ((code == HCBT_ACTIVATE || code == HCBT_CREATEWND) && s_this) {
            const HWND hwnd = reinterpret_cast<HWND>(wParam);
            wchar_t cls[16] = {};
            ::GetClassNameW(hwnd, cls, 16);
            if (hwnd != s_this->m_own && std::wstring(cls) == L"#32770" && s_this->m_seen.insert(hwnd).second)
                ::SetTimer(hwnd, 1, 10, &BoxAnswerer::Answer);  // answered from inside the box's own loop
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static void CALLBACK Answer(HWND box, UINT, UINT_PTR id, DWORD)
    {
        ::KillTimer(box, id);
        wchar_t text[1024] = {};
        ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
        if (n > 1)
            ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
        if (s_this)
            s_this->texts.push_back(utf8);
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    }

    static inline BoxAnswerer* s_this = nullptr;
    HWND m_own;
    HHOOK m_hook = nullptr;
    std::set<HWND> m_seen;
};

// Reads the file-type list of the file chooser that opens on this thread while it lives, then
// cancels the chooser.
class ChooserReader {
public:
    explicit ChooserReader(HWND own) : m_own(own)
    {
        s_this = this;
        m_hook = ::SetWindowsHookExW(WH_CBT, &ChooserReader::Hook, nullptr, ::GetCurrentThreadId());
    }
    ~ChooserReader()
    {
        ::UnhookWindowsHookEx(m_hook);
        s_this = nullptr;
    }
    ChooserReader(const ChooserReader&) = delete;
    ChooserReader& operator=(const ChooserReader&) = delete;

    std::vector<std::string> types;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_ACTIVATE && s_this) {
            const HWND hwnd = reinterpret_cast<HWND>(wParam);
            wchar_t cls[16] = {};
            ::GetClassNameW(hwnd, cls, 16);
            if (hwnd != s_this->m_own && std::wstring(cls) == L"#32770" && s_this->m_seen.insert(hwnd).second)
                ::SetTimer(hwnd, 1, 100, &ChooserReader::Read);
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static BOOL CALLBACK FindTypes(HWND child, LPARAM found)
    {
        if (::GetDlgCtrlID(child) == 0x470)  // cmb1: the chooser's file types
            *reinterpret_cast<HWND*>(found) = child;
        return TRUE;
    }
    static void CALLBACK Read(HWND chooser, UINT, UINT_PTR id, DWORD)
    {
        ::KillTimer(chooser, id);
        HWND combo = nullptr;
        ::EnumChildWindows(chooser, &ChooserReader::FindTypes, reinterpret_cast<LPARAM>(&combo));
        const LRESULT count = combo ? ::SendMessageW(combo, CB_GETCOUNT, 0, 0) : 0;
        for (LRESULT i = 0; i < count && s_this; ++i) {
            wchar_t text[256] = {};
            ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            char utf8[512] = {};
            ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
            s_this->types.push_back(utf8);
        }
        ::PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
    }

    static inline ChooserReader* s_this = nullptr;
    HWND m_own;
    HHOOK m_hook = nullptr;
    std::set<HWND> m_seen;
};

class WindowsRecorderTest : public ::testing::Test {
protected:
    // The controls of the dialogs (slider, progress bar), as the program's entry registers them.
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS;
        ::InitCommonControlsEx(&controls);
    }

    void SetUp() override
    {
        folder.emplace("winrec");
        dlg = std::make_unique<CRecorderDlg>();
        ASSERT_TRUE(dlg->Create(IDD_RECORDER_DIALOG));
        device = std::make_unique<ScriptedWaveIn>();
        rec = std::make_unique<CWaveRecorder>(dlg.get());
    }

    void TearDown() override
    {
        ClearFileFaults();
        rec.reset();
        Pump();
        device.reset();
        if (dlg)
            dlg->DestroyWindow();
        dlg.reset();
        Pump();
        folder.reset();
    }

    std::string Path(const std::string& name) const { return (folder->path() / name).string(); }
    std::string RingPath() const { return Path("Corvantis.tmp"); }

    // Feeds count whole buffers of the counter, numbered from firstBuffer, and handles every
    // notification, so that each of them reaches the ring file.
    void Capture(std::uint32_t firstBuffer, std::size_t count)
    {
        constexpr std::size_t kChunk = 64;
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(kChunk, count - done);
            const std::string bytes = CounterBuffers(firstBuffer + static_cast<std::uint32_t>(done), n);
            device->Feed(bytes.data(), bytes.size());
            Pump();
            done += n;
        }
        ASSERT_EQ(device->Pending(), 0u);
    }

    // A recording that dies while capturing: its recorder is destroyed without a write-out, as
    // when the program is killed. The ring file and its position stay.
    void RecordAndDie(DWORD captured)
    {
        ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
        Capture(0, captured);
        rec = std::make_unique<CWaveRecorder>(dlg.get());
        Pump();
        ASSERT_FALSE(device->IsOpen());
    }

    int FilesInFolder() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder->path()))
            n += e.is_regular_file();
        return n;
    }

    std::optional<WorkingFolder> folder;
    std::unique_ptr<CRecorderDlg> dlg;
    std::unique_ptr<ScriptedWaveIn> device;
    std::unique_ptr<CWaveRecorder> rec;
};

// Stop writes the ring oldest first, before and after it has wrapped; the ring file (and the
// file that keeps its position) go, and the bytes are those the Linux build writes.
TEST_F(WindowsRecorderTest, StopWritesTheKeptSoundOldestFirst)
{
    struct Case {
        const char* name;
        DWORD captured;
        DWORD firstKept;
        DWORD kept;
    } cases[] = {
        {"not wrapped", 100, 0, 100},
        {"wrapped", 700, 700 - k60sBlocks, k60sBlocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec = std::make_unique<CWaveRecorder>(dlg.get());
        ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
        Capture(0, c.captured);
        const std::string out = Path(std::string(c.name) + ".wav");
        ASSERT_TRUE(rec->Save(out.c_str())) << rec->m_strError.str();
        EXPECT_TRUE(SameBytes(ReadFile(out), FinishedWave(CounterBuffers(c.firstKept, c.kept))));
        EXPECT_FALSE(fs::exists(RingPath()));
        EXPECT_EQ(FilesInFolder(), 1) << "only the WAVE file is left";
        fs::remove(out);
    }
}

// A full disk fails the write-out: the file that was there stays as it was, capture goes on
// into the same ring, and the next Stop writes everything, the sound of the meantime too.
TEST_F(WindowsRecorderTest, AFailedWriteOutLosesNothingAndLeavesTheOldFile)
{
    const std::string out = Path("take.wav");
    WriteFile(out, "an older take");
    ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
    Capture(0, 700);
    SetWriteFailureAfter(44 + 300 * kBuf + 7, ENOSPC);
    EXPECT_FALSE(rec->Save(out.c_str()));
    ClearFileFaults();
    EXPECT_FALSE(rec->m_strError.IsEmpty());
    EXPECT_EQ(ReadFile(out), "an older take");
    EXPECT_TRUE(device->IsCapturing());
    EXPECT_EQ(FilesInFolder(), 4)
        << "the old file, the ring, its position and the name its write-out used; no torn temporary";

    Capture(700, 10);
    ASSERT_TRUE(rec->Save(out.c_str())) << rec->m_strError.str();
    EXPECT_TRUE(SameBytes(ReadFile(out), FinishedWave(CounterBuffers(710 - k60sBlocks, k60sBlocks))));
    EXPECT_EQ(FilesInFolder(), 1);
}

// FLAC decoded through libsndfile's reader (libFLAC's decoder) into 16-bit frames; the
// end-to-end stories decode the program's files with Linux's own decoders.
std::string FlacFrames(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf)
        return "not a sound file: " + std::string(sf_strerror(nullptr));
    std::string out(static_cast<std::size_t>(info.frames) * 4, '\0');
    const sf_count_t got = sf_readf_short(sf, reinterpret_cast<short*>(out.data()), info.frames);
    sf_close(sf);
    if (info.channels != 2 || info.samplerate != 44100 || got != info.frames)
        return "not 16-bit stereo at 44.1 kHz";
    return out;
}

// Every compressed format is written under its name, through the same hidden file and final
// rename as WAVE: nothing but the finished file is left.
TEST_F(WindowsRecorderTest, EachCompressedFormatIsWrittenUnderItsName)
{
    struct Case {
        const char* name;
        std::string magic;
        std::size_t at;
    } cases[] = {
        {"take.flac", "fLaC", 0},
        {"take.opus", "OpusHead", 28},
        {"take.ogg", "\x01vorbis", 28},
        {"take.mp3", "\xFF\xFB", 0},  // an MPEG-1 Layer III frame
    };
    std::uint32_t next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec = std::make_unique<CWaveRecorder>(dlg.get());
        ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
        Capture(next, 50);
        next += 50;
        const std::string out = Path(c.name);
        ASSERT_TRUE(rec->Save(out.c_str())) << rec->m_strError.str();
        const std::string bytes = ReadFile(out);
        EXPECT_EQ(bytes.compare(c.at, c.magic.size(), c.magic), 0) << bytes.substr(0, 64);
        EXPECT_EQ(FilesInFolder(), 1) << "only the finished file is left";
        fs::remove(out);
    }
}

// The program's file chooser (ファイル) offers every format, WAVE first, then all of them.
TEST_F(WindowsRecorderTest, TheFileChooserListsEveryFormat)
{
    ChooserReader reader(dlg->GetSafeHwnd());
    ::SendMessageW(dlg->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_SELECT_FILE, BN_CLICKED), 0);
    EXPECT_EQ(reader.types, (std::vector<std::string>{"Wave File (*.wav)", "FLAC File (*.flac)", "Opus File (*.opus)",
                                                      "Ogg Vorbis File (*.ogg)", "MP3 File (*.mp3)",
                                                      "対応しているすべての形式 (*.wav *.flac *.opus *.ogg *.mp3)"}));
}

// A full disk during a FLAC write-out, with no room at all, inside the header and in the middle
// of the sound: the older file stays as it was, capture goes on into the same ring, and the
// next Stop writes every frame, the sound of the meantime too.
TEST_F(WindowsRecorderTest, AFullDiskDuringAFlacWriteOutKeepsTheOlderFileAndTheRecording)
{
    const std::string out = Path("take.flac");
    WriteFile(out, "an older take");
    ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
    Capture(0, 700);
    // (The counter compresses to a few kilobytes a second.)
    for (std::uint64_t budget : {0u, 20u, 40000u}) {
        SCOPED_TRACE(budget);
        SetWriteFailureAfter(budget, ENOSPC);
        EXPECT_FALSE(rec->Save(out.c_str()));
        ClearFileFaults();
        EXPECT_FALSE(rec->m_strError.IsEmpty());
        EXPECT_EQ(ReadFile(out), "an older take");
        EXPECT_TRUE(device->IsCapturing());
        EXPECT_EQ(FilesInFolder(), 4)
            << "the old file, the ring, its position and the name its write-out used; no torn temporary";
    }
    Capture(700, 10);
    ASSERT_TRUE(rec->Save(out.c_str())) << rec->m_strError.str();
    EXPECT_GT(fs::file_size(out), 40000u) << "the last budget did not fall inside the sound";
    EXPECT_TRUE(SameBytes(FlacFrames(out), CounterBuffers(710 - k60sBlocks, k60sBlocks)));
    EXPECT_EQ(FilesInFolder(), 1);
}

// A file another program holds open is not replaced; the recording stays for another name.
TEST_F(WindowsRecorderTest, AHeldFileIsNotReplaced)
{
    const std::string out = Path("held.wav");
    WriteFile(out, "someone's file");
    CFile other;
    ASSERT_TRUE(other.Open(out.c_str(), CFile::modeReadWrite | CFile::shareExclusive));
    ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
    Capture(0, 50);
    EXPECT_FALSE(rec->Save(out.c_str()));
    other.Close();
    EXPECT_EQ(ReadFile(out), "someone's file");
    ASSERT_TRUE(rec->Save(Path("free.wav").c_str())) << rec->m_strError.str();
    EXPECT_TRUE(SameBytes(ReadFile(Path("free.wav")), FinishedWave(CounterBuffers(0, 50))));
}

// The disk fills up in the middle of a ring write (cut short mid-frame, as a full disk cuts a
// write): the user is told, naming the ring file; the torn piece is undone, capture goes on, and
// Stop writes every buffer captured before the disk filled, whole and in order.
TEST_F(WindowsRecorderTest, ADiskThatFillsWhileCapturingIsToldAndStopWritesWhatWasKept)
{
    ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
    Capture(0, 5);
    std::vector<std::string> boxes;
    {
        BoxAnswerer answerer(dlg->GetSafeHwnd());
        SetWriteFailureAfter(1001, ENOSPC);
        Capture(5, 20);
        // The disk's notice is modeless: it is answered by a timer of its own, which comes when
        // the queue is next dispatched (the limit only guards against a hang).
        for (int i = 0; i < 400 && answerer.texts.empty(); ++i) {
            ::Sleep(5);
            Pump();
        }
        boxes = answerer.texts;
    }
    ClearFileFaults();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_LE(boxes.size(), 8u);
    EXPECT_NE(boxes[0].find("Corvantis.tmp"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("ディスクがいっぱい"), std::string::npos) << boxes[0];
    EXPECT_TRUE(device->IsCapturing());
    EXPECT_EQ(fs::file_size(RingPath()), 5u * kBuf) << "the torn piece was not undone";

    ASSERT_TRUE(rec->Save(Path("take.wav").c_str())) << rec->m_strError.str();
    EXPECT_TRUE(SameBytes(ReadFile(Path("take.wav")), FinishedWave(CounterBuffers(0, 5))));
}

// A ring that does not fit on the disk is refused at Start, saying how much space it needs and
// how much there is; nothing is left behind, and nothing is opened.
TEST_F(WindowsRecorderTest, ARingThatDoesNotFitIsRefusedAtStart)
{
    SetReserveFailure(ENOSPC);
    EXPECT_FALSE(rec->Start("Corvantis.tmp", 540));
    ClearFileFaults();
    const std::string error = rec->m_strError.str();
    EXPECT_NE(error.find("9 分 0 秒の録音"), std::string::npos) << error;
    EXPECT_NE(error.find("95.3 MB の空きが必要"), std::string::npos) << error;
    EXPECT_NE(error.find("空きは "), std::string::npos) << "the free space was not asked: " << error;
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(FilesInFolder(), 0);
}

// After a kill the ring is found, with its position, and written out as Stop would have; a
// ring that a running recording holds is not offered, and a second recording cannot take it.
TEST_F(WindowsRecorderTest, ARingLeftByAKilledRecordingIsWrittenOutInOrder)
{
    {
        CWaveRecorder::Leftover lo;
        ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
        Capture(0, 20);
        EXPECT_FALSE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo)) << "a running recording's ring";
        CWaveRecorder second(dlg.get());
        EXPECT_FALSE(second.Start("Corvantis.tmp", 60));
        EXPECT_FALSE(second.m_strError.IsEmpty());
        rec = std::make_unique<CWaveRecorder>(dlg.get());
        Pump();
        fs::remove(RingPath());
    }
    RecordAndDie(700);
    CWaveRecorder::Leftover lo;
    ASSERT_TRUE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo));
    EXPECT_EQ(lo.cbLength, ULONGLONG{k60sBlocks} * kBuf);
    EXPECT_TRUE(lo.bOrdered) << "the ring's position was not kept";

    rec = std::make_unique<CWaveRecorder>(dlg.get());
    ASSERT_TRUE(rec->SaveLeftover("Corvantis.tmp", "out.wav")) << rec->m_strError.str();
    EXPECT_TRUE(SameBytes(ReadFile(Path("out.wav")), FinishedWave(CounterBuffers(700 - k60sBlocks, k60sBlocks))));
    EXPECT_FALSE(fs::exists(RingPath()));
    EXPECT_EQ(FilesInFolder(), 1) << "the ring's position goes with it";
    EXPECT_FALSE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo));
}

// The program killed outright while recording (TerminateProcess: no destructor runs): its ring
// file is let go by the system, and the position kept beside it is the last one written, so the
// next start writes the sound out in order. The recording runs in a second copy of this test
// program, started for the purpose.
constexpr const wchar_t* kChildFolder = L"CORV_TEST_KILLED_RECORDING";

TEST_F(WindowsRecorderTest, KilledRecordingChild)
{
    const wchar_t* where = ::_wgetenv(kChildFolder);
    if (!where)
        GTEST_SKIP() << "the recording that KilledRecordingIsWrittenOutAtTheNextStart starts and kills";
    folder.reset();  // a kill leaves no folder of the child's own behind
    fs::current_path(fs::path(where));
    ASSERT_TRUE(rec->Start("Corvantis.tmp", 60)) << rec->m_strError.str();
    Capture(0, 700);
    WriteFile("ready", "");
    for (;;) {  // recording, until killed
        Pump();
        ::Sleep(10);
    }
}

TEST_F(WindowsRecorderTest, KilledRecordingIsWrittenOutAtTheNextStart)
{
    if (::_wgetenv(kChildFolder))
        GTEST_SKIP() << "in the child";
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    ASSERT_TRUE(::SetEnvironmentVariableW(kChildFolder, folder->path().c_str()));
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowsRecorderTest.KilledRecordingChild";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    ::SetEnvironmentVariableW(kChildFolder, nullptr);
    ASSERT_TRUE(started) << ::GetLastError();

    // Waits for the child to have recorded, with a bound against a hang (no timing check).
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ready = false;
    while (!(ready = fs::exists("ready")) && std::chrono::steady_clock::now() < guard &&
           ::WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
    }
    ::TerminateProcess(pi.hProcess, 9);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ASSERT_TRUE(ready) << "the child did not record";

    CWaveRecorder::Leftover lo;
    ASSERT_TRUE(CWaveRecorder::FindLeftover("Corvantis.tmp", lo)) << "the killed recording's ring is not free";
    EXPECT_EQ(lo.cbLength, ULONGLONG{k60sBlocks} * kBuf);
    EXPECT_TRUE(lo.bOrdered) << "the ring's position was not kept";
    ASSERT_TRUE(rec->SaveLeftover("Corvantis.tmp", "out.wav")) << rec->m_strError.str();
    EXPECT_TRUE(SameBytes(ReadFile(Path("out.wav")), FinishedWave(CounterBuffers(700 - k60sBlocks, k60sBlocks))));
    EXPECT_FALSE(fs::exists(RingPath()));
}

}  // namespace
