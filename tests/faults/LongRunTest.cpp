// An hour of sound through the shortest and the longest ring, fed as fast as the recorder
// takes it: the WAVE file holds exactly the last lap captured, the heap does not grow while
// recording, and the ring file never grows past its length.
//
// The figures (memory at the start, after the first lap and at the end; the ring file's
// largest size) are recorded as test properties for bench/faults.sh.

#include "tests/faults/FaultsFixture.h"

#include <malloc.h>
#include <sys/stat.h>

namespace faults {
namespace {

constexpr std::uint32_t kHourOfBuffers = 38760;  // 158 760 960 frames: just over 3600 s

// kB of a field of /proc/self/status ("VmRSS", "VmHWM").
long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// Bytes the process has allocated and not freed, from the allocator's own count.
long HeapInUse()
{
    const struct mallinfo2 mi = ::mallinfo2();
    return static_cast<long>(mi.uordblks + mi.hblkhd);
}

struct Memory {
    long rssKb, hwmKb, heap;
    static Memory Now() { return {StatusKb("VmRSS"), StatusKb("VmHWM"), HeapInUse()}; }
};

struct Ring {
    int slider;
    std::uint32_t blocks;  // P: buffers in the ring file
};

void PrintTo(const Ring& r, std::ostream* os) { *os << (r.slider + 1) * 30 << "s"; }

class HourLongRun : public DialogFixture, public ::testing::WithParamInterface<Ring> {};

TEST_P(HourLongRun, KeepsTheLastLapExactlyWithoutGrowingMemoryOrTheRingFile)
{
    const Ring r = GetParam();
    const std::uint64_t L = std::uint64_t{r.blocks} * kBuf;
    const fs::path ring = m_dir / "Corvantis.tmp";

    PumpMessages();
    const Memory start = Memory::Now();
    Record("hour.wav", r.slider);
    ASSERT_EQ(m_dlg->m_pRecorder->m_dwRingSize, static_cast<DWORD>((r.slider + 1) * 30 * 176400));

    std::uintmax_t ringMax = 0;
    Memory lap{};
    std::uint32_t fed = 0;
    while (fed < kHourOfBuffers) {
        const std::uint32_t n = std::min<std::uint32_t>(8, kHourOfBuffers - fed);
        Feed(fed, n);
        fed += n;
        ringMax = std::max(ringMax, fs::file_size(ring));
        if (lap.rssKb == 0 && fed >= r.blocks + 64) {
            // Timers, the meter and one wrap have run once: the steady state from here on.
            m_dlg->SendMessage(WM_TIMER, 1, 0);
            PumpMessages();
            lap = Memory::Now();
        }
        if (fed % 4096 < 8) {
            m_dlg->SendMessage(WM_TIMER, 1, 0);  // the meter's refresh, now and then
            PumpMessages();
        }
    }
    ASSERT_EQ(m_device->Pending(), 0u);
    ASSERT_EQ(m_dlg->m_pRecorder->m_dwRingPos % kBuf, 0u);
    const Memory end = Memory::Now();

    const auto boxes = ClickAnswering(IDOK);
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(KeptInFull(m_dir / "hour.wav", fed - r.blocks, r.blocks));
    EXPECT_EQ(ringMax, L) << "the ring file grew past its length, or never reached it";

    // Nothing is allocated per buffer: one byte a buffer would be 38 kB over the hour.
    EXPECT_LT(end.heap - lap.heap, 32 * 1024) << "heap grew from " << lap.heap << " to " << end.heap;
    EXPECT_LT(end.hwmKb - lap.hwmKb, 16 * 1024) << "peak resident memory grew from " << lap.hwmKb << " kB to "
                                                << end.hwmKb << " kB";

    RecordProperty("seconds_of_sound", static_cast<int>(std::uint64_t{fed} * kFramesPerBuf / 44100));
    RecordProperty("ring_bytes", std::to_string(L));
    RecordProperty("ring_max_bytes", std::to_string(ringMax));
    RecordProperty("rss_kb_start", static_cast<int>(start.rssKb));
    RecordProperty("rss_kb_after_first_lap", static_cast<int>(lap.rssKb));
    RecordProperty("rss_kb_end", static_cast<int>(end.rssKb));
    RecordProperty("hwm_kb_start", static_cast<int>(start.hwmKb));
    RecordProperty("hwm_kb_end", static_cast<int>(end.hwmKb));
    RecordProperty("heap_bytes_start", static_cast<int>(start.heap));
    RecordProperty("heap_bytes_after_first_lap", static_cast<int>(lap.heap));
    RecordProperty("heap_bytes_end", static_cast<int>(end.heap));
}

INSTANTIATE_TEST_SUITE_P(Rings, HourLongRun, ::testing::Values(Ring{1, 646}, Ring{17, 5814}),
                         [](const auto& info) { return std::to_string((info.param.slider + 1) * 30) + "s"; });

// Hundreds of cuts with New and of Record/Stop cycles: every file whole, no window and no
// memory left behind by the recorders, write-outs and progress windows that came and went.
TEST_F(DialogFixture, HundredsOfCutsAndCyclesLeaveEveryFileWholeAndNothingBehind)
{
    constexpr int kCuts = 300;
    constexpr int kCycles = 100;
    auto cycle = [&](int i) {
        Record("cycle.wav");
        Feed(50000 + i, 1);
        Click(IDOK);
    };
    // The first of everything is made once, the question before writing over a file included.
    AnswerBoxes([&] {
        cycle(0);
        cycle(0);
    });
    PumpMessages();
    const std::size_t windows = QApplication::topLevelWidgets().size();

    int boxes = 0;
    for (int i = 1; i <= kCycles; ++i) {
        // Each Stop asks before replacing the cycle's file, and is told yes.
        const auto shown = AnswerBoxes([&] { cycle(i); });
        ASSERT_EQ(shown.size(), 1u) << Describe(shown);
        EXPECT_TRUE(shown[0].question) << Describe(shown);
    }
    EXPECT_TRUE(KeptInFull(m_dir / "cycle.wav", 50000 + kCycles, 1));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);

    // The heap is watched over the cuts: Qt's message boxes (the question of every cycle) keep
    // caches of their own that grow for a while.
    const long heap = HeapInUse();
    Record("take.wav");
    for (int i = 0; i < kCuts; ++i) {
        Feed(static_cast<std::uint32_t>(3 * i), 3);
        boxes += static_cast<int>(ClickAnswering(IDC_NEW).size());
    }
    Click(IDOK);
    PumpMessages();
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(Idle());

    for (int i = 0; i < kCuts; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, i == 0 ? "take.wav" : "take%03d.wav", i);
        EXPECT_TRUE(KeptInFull(m_dir / name, static_cast<std::uint32_t>(3 * i), 3)) << name;
    }
    EXPECT_TRUE(fs::exists(m_dir / "take300.wav"));  // the last, empty recording after the last New
    EXPECT_FALSE(fs::exists(m_dir / "Corvantis.tmp"));

    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    EXPECT_LT(HeapInUse() - heap, 64 * 1024) << "heap grew from " << heap << " to " << HeapInUse();
    RecordProperty("heap_bytes_growth_over_cuts", static_cast<int>(HeapInUse() - heap));
}

}  // namespace
}  // namespace faults
