// Handling one captured buffer of 16384 bytes (the recorder's MM_WIM_DATA handler: peak level,
// ring write, queueing the buffer again) against a plain write() of 16384 bytes to the same
// file, alternating in the same run. Printed: handler_over_write (goal: at most 2), the same
// without the buffers that wrap the ring (those flush the lap to disk), and allocs_per_buffer:
// the heap allocations made while the handler runs, counted by this program's own malloc
// (goal: 0). The benchmark's own time is the handler's. Every buffer must have reached the ring
// (its position moved on by one buffer) and every reference write the file, or no figure is
// printed.

#include "bench/recorder_bench_support.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

namespace {
// Set on the thread being measured only: what other threads (a background flush, the toolkit's
// own) allocate meanwhile is not the handler's.
thread_local bool g_counting = false;
std::atomic<long> g_allocations{0};
}  // namespace

// Every heap allocation of the process goes through these, operator new and Qt's containers
// included; they count while g_counting is set.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

extern "C" void* malloc(std::size_t size)
{
    if (g_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size)
{
    if (g_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size)
{
    if (g_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kBlock = 16384;

void BM_HandleOneBuffer(benchmark::State& state)
{
    RecorderRig rig;
    const int seconds = static_cast<int>(state.range(0));
    if (!rig.rec->Start("Corvantis.tmp", seconds)) {
        bench::Refuse(state, "the recorder did not start");
        return;
    }
    PumpMessages();
    const DWORD length = (rig.rec->m_dwRingSize + kBlock - 1) / kBlock * kBlock;
    const int fd = ::open(rig.Path("Corvantis.tmp").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        bench::Refuse(state, "cannot open the ring file for the reference");
        return;
    }

    // A tone at about half scale, so that the peak level has work to do.
    static std::int16_t block[kBlock / 2];
    for (std::size_t i = 0; i < kBlock / 2; ++i)
        block[i] = static_cast<std::int16_t>(16000 * std::sin(static_cast<double>(i / 2) * 0.0627));

    // The count must see an allocation for its zero to mean anything. (It starts from nothing:
    // the benchmark runs more than once, and a run before this one left its count.)
    g_allocations = 0;
    g_counting = true;
    int* probe = new int(1);
    benchmark::DoNotOptimize(probe);
    delete probe;
    g_counting = false;
    if (const long counted = g_allocations.exchange(0); counted != 1) {
        bench::Refuse(state, "allocations are not counted: one new counted as " + std::to_string(counted));
        return;
    }

    Clock::duration handler{}, raw{}, handlerSteady{}, rawSteady{};
    off_t refPos = 0;
    std::uint64_t refWritten = 0, ringWritten = 0;
    long wraps = 0, allocations = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        rig.device->Feed(block, kBlock);  // fills the head buffer and posts its notification
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != MM_WIM_DATA)
            DispatchMessage(&msg);
        if (msg.message != MM_WIM_DATA) {
            bench::Refuse(state, "no buffer came back");
            break;
        }
        const DWORD before = rig.rec->m_dwRingPos;
        auto runHandler = [&] {
            const long a0 = g_allocations.load();
            g_counting = true;
            const auto t0 = Clock::now();
            DispatchMessage(&msg);
            const auto d = Clock::now() - t0;
            g_counting = false;
            allocations += g_allocations.load() - a0;
            return d;
        };
        auto runWrite = [&] {
            const auto t0 = Clock::now();
            if (refPos >= static_cast<off_t>(length)) {
                ::lseek(fd, 0, SEEK_SET);
                refPos = 0;
            }
            refWritten += ::write(fd, block, kBlock) == static_cast<ssize_t>(kBlock) ? kBlock : 0;
            refPos += kBlock;
            return Clock::now() - t0;
        };
        // Alternate which goes first: the second one rewrites pages that the first just wrote.
        Clock::duration h, w;
        if (n % 2 == 0) {
            h = runHandler();
            w = runWrite();
        } else {
            w = runWrite();
            h = runHandler();
        }
        const bool wrapped = rig.rec->m_dwRingPos <= before;
        // The handler wrote the buffer into the ring: its position moved on by one buffer.
        ringWritten += rig.rec->m_dwRingPos == (wrapped ? kBlock : before + kBlock) ? kBlock : 0;
        wraps += wrapped;
        handler += h;
        raw += w;
        if (!wrapped) {
            handlerSteady += h;
            rawSteady += w;
        }
        state.SetIterationTime(std::chrono::duration<double>(h).count());
        ++n;
    }
    ::close(fd);
    if (n == 0)
        return;
    if (!bench::Measured(state, "bytes the handler wrote into the ring", ringWritten, n * std::uint64_t{kBlock}) ||
        !bench::Measured(state, "bytes write() wrote", refWritten, n * std::uint64_t{kBlock}))
        return;
    auto ratio = [](Clock::duration a, Clock::duration b) {
        return b.count() ? static_cast<double>(a.count()) / static_cast<double>(b.count()) : 0.0;
    };
    state.SetBytesProcessed(n * kBlock);
    state.counters["handler_us"] = std::chrono::duration<double, std::micro>(handler).count() / n;
    state.counters["write_us"] = std::chrono::duration<double, std::micro>(raw).count() / n;
    state.counters["handler_over_write"] = ratio(handler, raw);
    state.counters["between_wraps_ratio"] = ratio(handlerSteady, rawSteady);
    state.counters["wraps"] = static_cast<double>(wraps);
    state.counters["buffers"] = static_cast<double>(n);
    state.counters["allocs_per_buffer"] = static_cast<double>(allocations) / n;
}
// The peak level alone, the handler's pass over the 8192 samples of a buffer.
void BM_PeakLevelOfOneBuffer(benchmark::State& state)
{
    static std::int16_t block[kBlock / 2];
    for (std::size_t i = 0; i < kBlock / 2; ++i)
        block[i] = static_cast<std::int16_t>(16000 * std::sin(static_cast<double>(i / 2) * 0.0627));
    const WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(block);
        benchmark::DoNotOptimize(PeakLevel(block, kBlock, wfx));
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_PeakLevelOfOneBuffer)->Unit(benchmark::kMicrosecond);

// A 60-second ring wraps (and flushes) every 646 buffers, a 540-second one every 5814.
BENCHMARK(BM_HandleOneBuffer)->Arg(60)->Arg(540)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

}  // namespace
