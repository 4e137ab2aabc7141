// Writing a recording out: the whole ring, oldest first, with the progress window; and what
// Save does when the output cannot be written or the ring file fails.

#include "tests/recorder/RecorderTestSupport.h"

#include "platform/file/CFile.h"

#include <cerrno>
#include <fcntl.h>

namespace rectest {
namespace {

using Call = ScriptedWaveIn::Call;

constexpr DWORD k60sBlocks = 646;  // a 60-second ring: 10584000 bytes in 646 buffers
constexpr DWORD k60sCapacity = 60 * kBytesPerSecond;

class CopyLoopTest : public RecorderTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(CopyLoopTest, WaveFileHoldsTheRingOldestFirstWhileTheBarFillsInEqualSteps)
{
    const SaveCase c = GetParam();
    ASSERT_TRUE(StartRing(60));
    Capture(0, c.captured);
    // Buffers whose notification is not handled yet, and one partly filled: the device hands
    // them back at the stop and they reach the WAVE file, which so ends at the moment of Stop.
    const std::string tail = CounterBuffers(900000, 3) + CounterFrames(7000000, 250);
    FeedOnly(tail);
    const HWND hidden = HiddenWindow();
    ASSERT_TRUE(IsWindow(hidden));

    ProgressWatch watch;
    const std::string out = Path("録音 001.wav");
    ASSERT_TRUE(rec->Save(out.c_str()));

    // The ring keeps the last lap of everything that reached it.
    const std::string all = CounterBuffers(0, c.captured) + tail;
    const std::size_t lap = std::size_t{k60sBlocks} * kBuf;
    const std::string kept = all.size() > lap ? all.substr(all.size() - lap) : all;
    EXPECT_TRUE(SameBytes(ReadFile(out), FinishedWave(kept)));

    // The recorder is idle: device closed, window gone, files closed, ring file deleted.
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(rec->m_hWaveIn, nullptr);
    EXPECT_FALSE(IsWindow(hidden));
    EXPECT_EQ(rec->GetSafeHwnd(), nullptr);
    EXPECT_EQ(rec->m_hmmio, nullptr);
    EXPECT_FALSE(rec->m_file.IsOpen());
    EXPECT_FALSE(fs::exists(RingPath()));
    EXPECT_EQ(rec->m_nPeakLevel, 0);
    EXPECT_TRUE(rec->m_bStopping);

    // The progress window: once, with the path, range 0..capacity, P equal steps up to L.
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.title, "Wait Status");
    EXPECT_EQ(watch.text, out);
    EXPECT_EQ(watch.minimum, 0);
    EXPECT_EQ(watch.maximum, static_cast<int>(k60sCapacity));
    ASSERT_EQ(watch.positions.size(), k60sBlocks);
    for (DWORD k = 0; k < k60sBlocks; ++k)
        ASSERT_EQ(watch.positions[k], static_cast<int>((k + 1) * kBuf)) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyLoopTest,
    ::testing::Values(SaveCase{"WrappedStopTenBuffersIntoTheLap", k60sBlocks + 10, 10, k60sBlocks},
                      SaveCase{"FilledToItsEndInTheFirstLap", k60sBlocks, 0, k60sBlocks},
                      SaveCase{"FilledToItsEndInTheSecondLap", 2 * k60sBlocks, k60sBlocks, k60sBlocks},
                      SaveCase{"NotWrapped", 100, 0, 100}, SaveCase{"NothingCaptured", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, ClosingTheProgressWindowHidesItAndTheCopyRunsToItsEnd)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 200);
    ProgressWatch watch;
    QWidget* closed = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (closed || watch.positions.size() < 10)
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Wait Status") {
                closed = w;
                w->close();
            }
    });
    poll.start(0);
    ASSERT_TRUE(rec->Save(Path("closed.wav").c_str()));
    EXPECT_NE(closed, nullptr);
    EXPECT_EQ(watch.positions.size(), k60sBlocks);
    EXPECT_TRUE(SameBytes(ReadFile(Path("closed.wav")), FinishedWave(CounterBuffers(0, 200))));
}

// ---- failures ---------------------------------------------------------------------------------

// A recorder stopped 10 buffers into its second lap of a 60-second ring.
class WrappedRecorderTest : public RecorderTest {
protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        ASSERT_TRUE(StartRing(60));
        Capture(0, k60sBlocks + 10);
        ringBytes = ReadFile(RingPath());
        s = rec->m_dwRingPos;
        ASSERT_EQ(s, 10 * kBuf);
    }

    // The recording is untouched, capture goes on after it into the same ring, no piece of a
    // WAVE file is left behind, and a Save under another name writes all of it.
    void ExpectRecordingKeptAndSavable()
    {
        EXPECT_EQ(rec->m_dwRingPos, s);
        EXPECT_EQ(rec->m_hmmio, nullptr);
        EXPECT_TRUE(rec->m_file.IsOpen());
        EXPECT_TRUE(SameBytes(ReadFile(RingPath()), ringBytes));
        EXPECT_EQ(VisibleWindows("Wait Status"), 0);
        EXPECT_TRUE(device->IsOpen());
        EXPECT_NE(HiddenWindow(), nullptr);
        for (const auto& entry : fs::directory_iterator(Path(".")))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
        Capture(k60sBlocks + 10, 5);
        const std::string good = Path("good.wav");
        ASSERT_TRUE(rec->Save(good.c_str()));
        EXPECT_TRUE(SameBytes(ReadFile(good), FinishedWave(CounterBuffers(15, k60sBlocks))));
        EXPECT_FALSE(fs::exists(RingPath()));
    }

    std::string ringBytes;
    DWORD s = 0;
};

TEST_F(WrappedRecorderTest, FullDiskFailsTheSaveAndKeepsTheRingForASecondSave)
{
    // Budgets: inside the header, at the first block, in the middle of the copy.
    for (std::uint64_t budget : {20u, 44u, 44u + 5 * kBuf + 100}) {
        SCOPED_TRACE(budget);
        const std::string full = Path("full-" + std::to_string(budget) + ".wav");
        SetWriteFailureAfter(budget, ENOSPC);
        WriteFile(full, "an earlier take");
        EXPECT_FALSE(rec->Save(full.c_str()));
        ClearFileFaults();
        // Capture is going on again, from where the ring had reached.
        EXPECT_TRUE(device->IsOpen());
        EXPECT_NE(HiddenWindow(), nullptr);
        EXPECT_EQ(rec->m_dwRingPos, s);
        EXPECT_TRUE(rec->m_file.IsOpen());
        EXPECT_TRUE(SameBytes(ReadFile(RingPath()), ringBytes));
        // The file of that name is as it was: the new one was written beside it.
        EXPECT_EQ(ReadFile(full), "an earlier take");
    }
    ExpectRecordingKeptAndSavable();
}

// The ring is copied through a buffer in pieces: the same bytes into the ring's folder and onto
// another file system.
TEST_F(WrappedRecorderTest, CopiesIntoTheSameAndAnotherFileSystemWriteTheSameBytes)
{
    struct Way {
        const char* name;
        std::string folder;
    };
    std::vector<Way> ways{{"the ring's folder", Path(".")}};
    if (fs::is_directory("/dev/shm"))
        ways.push_back({"onto another file system", "/dev/shm"});
    for (std::size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(ways[i].name);
        // The fixture's recording first, then the same again from further on in the counter.
        const auto base = static_cast<std::uint32_t>(i * (k60sBlocks + 10));
        if (i > 0) {
            ASSERT_TRUE(StartRing(60));
            Capture(base, k60sBlocks + 10);
        }
        const std::string out = ways[i].folder + "/corv-copy-" + std::to_string(::getpid()) + ".wav";
        ASSERT_TRUE(rec->Save(out.c_str()));
        EXPECT_TRUE(SameBytes(ReadFile(out), FinishedWave(CounterBuffers(base + 10, k60sBlocks))));
        fs::remove(out);
    }
}

TEST_F(WrappedRecorderTest, OutputInAMissingFolderFailsBeforeCaptureStops)
{
    ProgressWatch watch;
    const HWAVEIN capturing = rec->m_hWaveIn;
    const int stops = device->Calls(Call::Stop);
    EXPECT_FALSE(rec->Save(Path("no-such-folder/x.wav").c_str()));
    EXPECT_EQ(watch.shown, 0);
    EXPECT_EQ(rec->m_hWaveIn, capturing);
    EXPECT_EQ(device->Calls(Call::Stop), stops);
    EXPECT_FALSE(fs::exists(Path("no-such-folder")));
    ExpectRecordingKeptAndSavable();
}

TEST_F(WrappedRecorderTest, OutputNamingTheRingFileItselfIsRefused)
{
    fs::create_symlink(RingPath(), Path("link.wav"));
    fs::create_hard_link(RingPath(), Path("hard.wav"));
    for (const std::string& path : {std::string("Corvantis.tmp"), std::string("./Corvantis.tmp"), RingPath(),
                                    Path("link.wav"), Path("hard.wav")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(rec->Save(path.c_str()));
        EXPECT_TRUE(device->IsOpen());
        EXPECT_TRUE(SameBytes(ReadFile(RingPath()), ringBytes));
    }
    ExpectRecordingKeptAndSavable();
}

// The ring file's descriptor, found by its path.
int RingDescriptor(const std::string& ringPath)
{
    const fs::path target = fs::canonical(ringPath);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) == target)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST_F(WrappedRecorderTest, RingFileErrorInsideSaveLeavesTheRecorderAbleToRetry)
{
    const int fd = RingDescriptor(RingPath());
    ASSERT_GE(fd, 0);
    const int saved = ::dup(fd);  // keeps the open file, and its lock, alive
    int writeOnly = ::open(RingPath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);

    // Twenty blocks into the copy, the ring's descriptor becomes a write-only one on the same
    // file: the next read fails.
    ProgressWatch watch;
    watch.onPosition = [&](int pos) {
        if (pos == static_cast<int>(20 * kBuf) && writeOnly >= 0) {
            ASSERT_EQ(::dup2(writeOnly, fd), fd);
            ::close(writeOnly);
            writeOnly = -1;
        }
    };
    const std::string broken = Path("broken.wav");
    EXPECT_THROW(rec->Save(broken.c_str()), CFileException);
    // The broken descriptor is met by the next piece of the copy after block 20.
    EXPECT_GE(watch.positions.size(), 20u);
    EXPECT_LT(watch.positions.size(), static_cast<std::size_t>(k60sBlocks));
    EXPECT_EQ(rec->m_hmmio, nullptr);
    EXPECT_FALSE(fs::exists(broken));

    // The original descriptor comes back where capture, resumed meanwhile, has left the file.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    ASSERT_EQ(::dup2(saved, fd), fd);
    ::lseek(fd, at, SEEK_SET);
    ::close(saved);
    ExpectRecordingKeptAndSavable();
}

TEST_F(RecorderTest, SaveWithoutAnOpenRingFileFailsAndLeavesTheOutputAlone)
{
    const std::string out = Path("precious.wav");
    WriteFile(out, "an earlier recording");

    // Never started.
    EXPECT_FALSE(rec->Save(out.c_str()));
    EXPECT_EQ(ReadFile(out), "an earlier recording");

    // Start failed.
    device->FailCall(Call::Start, 1, MMSYSERR_ERROR);
    EXPECT_FALSE(StartRing(60));
    EXPECT_FALSE(rec->Save(out.c_str()));
    EXPECT_EQ(ReadFile(out), "an earlier recording");

    // Already written out.
    ASSERT_TRUE(StartRing(60));
    Capture(0, 2);
    ASSERT_TRUE(rec->Save(Path("first.wav").c_str()));
    EXPECT_FALSE(rec->Save(out.c_str()));
    EXPECT_EQ(ReadFile(out), "an earlier recording");
    EXPECT_EQ(VisibleWindows("Wait Status"), 0);
}

TEST_F(RecorderTest, RingFileIsDeletedFromItsOwnFolderAfterAChangeOfFolder)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 7);
    fs::create_directory(Path("elsewhere"));
    fs::current_path(Path("elsewhere"));
    ASSERT_TRUE(rec->Save("relative.wav"));
    EXPECT_FALSE(fs::exists(RingPath()));
    EXPECT_FALSE(fs::exists(Path("elsewhere/Corvantis.tmp")));
    EXPECT_TRUE(SameBytes(ReadFile(Path("elsewhere/relative.wav")), FinishedWave(CounterBuffers(0, 7))));
}

}  // namespace
}  // namespace rectest

namespace rectest {
namespace {

// Stopped in the middle of a buffer, the ring's position is no longer a whole number of
// buffers; a write-out that fails there lets capture go on from that position, laps later the
// ring turns at other places, and what it writes out is still the last lap of everything that
// reached it, in order.
TEST_F(RecorderTest, AStopMidBufferThenCaptureFromThereKeepsTheLastLapInOrder)
{
    ASSERT_TRUE(StartRing(60));
    std::uint32_t next = 0;  // the counter's next frame
    std::string reached;
    auto capture = [&](std::size_t frames, bool handle) {
        const std::string bytes = CounterFrames(next, frames);
        next += static_cast<std::uint32_t>(frames);
        reached += bytes;
        if (handle) {
            device->Feed(bytes.data(), bytes.size());
            PumpMessages();
            ASSERT_EQ(device->Pending(), 0u);
        } else {
            FeedOnly(bytes);
        }
    };
    capture(700 * kFramesPerBuf, true);
    capture(1000, false);  // part of a buffer, in the device at the stop

    SetWriteFailureAfter(44 + 100 * kBuf, ENOSPC);
    EXPECT_FALSE(rec->Save(Path("full.wav").c_str()));
    ClearFileFaults();
    ASSERT_TRUE(device->IsOpen());
    EXPECT_EQ(rec->m_dwRingPos % kBuf, 4000u);

    // Two more laps and a bit, from the odd position on.
    capture((2 * k60sBlocks + 7) * kFramesPerBuf, true);
    ASSERT_TRUE(rec->Save(Path("all.wav").c_str()));

    // Where the ring turned last: the wrap rule replayed over the pieces that reached it. The
    // lap that began at the odd position ran past that point, so the ring file holds older
    // bytes beyond it that must not be written out.
    std::uint64_t pos = 0, end = 0, longest = 0;
    std::vector<std::uint64_t> writes(700, kBuf);
    writes.push_back(4000);
    writes.insert(writes.end(), 2 * k60sBlocks + 7, kBuf);
    for (std::uint64_t n : writes) {
        if (pos >= k60sCapacity) {
            end = pos;
            pos = 0;
        }
        pos += n;
        end = std::max(end, pos);
        longest = std::max(longest, pos);
    }
    ASSERT_GT(longest, end) << "this case must leave older bytes past the last turn";
    EXPECT_TRUE(SameBytes(ReadFile(Path("all.wav")), FinishedWave(reached.substr(reached.size() - end))));
}

}  // namespace
}  // namespace rectest
