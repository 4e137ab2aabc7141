// What a view of the ring costs the recorder. GetLevels over a full nine-minute ring into 2000
// columns (goal: within 5 ms) against reading the ring file's 95 MB once, which is what a view
// drawn from the ring itself would do at every repaint; and the level summary's work per
// captured buffer against the rest of the buffer's handling. Refused unless the span held is a
// whole lap of nine minutes, every column read the tone's level, the reference read the whole
// file, and every buffer reached the ring.

#include "bench/recorder_bench_support.h"

#include "recorder/LevelSummary.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kColumns = 2000;

// A tone whose peak is 16000 on both channels: level 62.
void Tone(char* block)
{
    auto* s = reinterpret_cast<std::int16_t*>(block);
    for (std::size_t i = 0; i < bench::kBlock / 2; ++i)
        s[i] = static_cast<std::int16_t>(i / 2 % 64 == 0 ? 16000 : 8000 * std::sin(static_cast<double>(i / 2) * 0.0627));
}
constexpr BYTE kToneLevel = 16000 / 256;

void BM_LevelsOfANineMinuteRingInto2000Columns(benchmark::State& state)
{
    RecorderRig rig;
    const std::string ring = rig.Path("Corvantis.tmp");
    if (!bench::RecordWrappedRing(state, rig, ring, 540, [](std::uint64_t, char* block) { Tone(block); }))
        return;
    const CWaveRecorder::HeldSpan held = rig.rec->GetHeldSpan();
    if (!bench::Measured(state, "frames held, at least nine minutes", held.end - held.first >= 540ULL * 44100, 1))
        return;

    // The reference: the ring file read once, from the cache its writing left.
    const std::uint64_t cbRing = bench::FileBytes(ring);
    std::vector<char> chunk(1 << 20);
    std::uint64_t cbRead = 0;
    const auto r0 = Clock::now();
    if (const int fd = ::open(ring.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        for (ssize_t got; (got = ::read(fd, chunk.data(), chunk.size())) > 0;)
            cbRead += static_cast<std::uint64_t>(got);
        ::close(fd);
    }
    const double readMs = std::chrono::duration<double, std::milli>(Clock::now() - r0).count();
    if (!bench::Measured(state, "bytes of the ring file read", cbRead, cbRing))
        return;

    BYTE left[kColumns], right[kColumns];
    Clock::duration levels{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rig.rec->GetLevels(held.first, held.end, kColumns, left, right);
        const auto d = Clock::now() - t0;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        levels += d;
        state.SetIterationTime(std::chrono::duration<double>(d).count());
    }
    std::uint64_t columns = 0;
    for (int c = 0; c < kColumns; ++c)
        columns += left[c] == kToneLevel && right[c] == kToneLevel;
    if (!bench::Measured(state, "columns at the tone's level", columns, kColumns))
        return;
    const double levelsUs =
        std::chrono::duration<double, std::micro>(levels).count() / static_cast<double>(state.iterations());
    state.counters["levels_us"] = levelsUs;
    state.counters["read_ring_ms"] = readMs;
    state.counters["ring_mb"] = static_cast<double>(cbRing) / 1e6;
    state.counters["read_over_levels"] = levelsUs > 0 ? 1000 * readMs / levelsUs : 0.0;
}
BENCHMARK(BM_LevelsOfANineMinuteRingInto2000Columns)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The summary's pass over one captured buffer, alternating with the whole handler of the next
// buffer (peak level, ring write, the summary, queueing again) on a 540-second ring.
void BM_SummaryPerBufferAgainstTheHandler(benchmark::State& state)
{
    RecorderRig rig;
    if (!rig.rec->Start("Corvantis.tmp", 540)) {
        bench::Refuse(state, "the recorder did not start");
        return;
    }
    PumpMessages();
    static char block[bench::kBlock];
    Tone(block);
    CLevelSummary summary;
    summary.Begin(2 * CRingFile::SpaceFor(540 * 176400) / 4);
    Clock::duration handler{}, add{};
    std::uint64_t handled = 0;
    for (auto _ : state) {
        rig.device->Feed(block, bench::kBlock);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != MM_WIM_DATA)
            DispatchMessage(&msg);
        if (msg.message != MM_WIM_DATA) {
            bench::Refuse(state, "no buffer came back");
            return;
        }
        const ULONGLONG before = rig.rec->GetHeldSpan().end;
        const auto t0 = Clock::now();
        DispatchMessage(&msg);
        const auto t1 = Clock::now();
        summary.Add(block, bench::kBlock);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(summary);
        handler += t1 - t0;
        add += t2 - t1;
        handled += rig.rec->GetHeldSpan().end == before + bench::kBlock / 4;
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const auto n = static_cast<std::uint64_t>(state.iterations());
    if (!bench::Measured(state, "buffers that reached the ring", handled, n) ||
        !bench::Measured(state, "frames the summary took", summary.End(), n * (bench::kBlock / 4)))
        return;
    const double handlerUs = std::chrono::duration<double, std::micro>(handler).count() / static_cast<double>(n);
    const double addUs = std::chrono::duration<double, std::micro>(add).count() / static_cast<double>(n);
    state.counters["summary_us"] = addUs;
    state.counters["handler_us"] = handlerUs;
    // The handler includes the summary: what it costs against the capture path without it.
    state.counters["summary_over_rest"] = handlerUs > addUs ? addUs / (handlerUs - addUs) : 0.0;
}
BENCHMARK(BM_SummaryPerBufferAgainstTheHandler)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMicrosecond);

}  // namespace
