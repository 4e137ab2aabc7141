// Keep: the last 30 seconds of a full 540-second ring written out while the recording goes on,
// against dd copying the same 5.3 MB of the ring file with the same block size into the same
// folder, and against a keep of the whole ring, in the same run. Neither the keep nor dd forces
// its file to disk. dd's time includes starting it (through the shell); that start, timed as a
// dd that copies nothing, is also taken off it, for a reference of the copy alone. Printed:
// keep30_over_dd, keep30_over_dd_copy and keep30_over_keep_all, with the times. Each keep must
// have written exactly its stretch and dd as many bytes, and the recording must still run after
// each keep, or no figure is printed.

#include "bench/recorder_bench_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench::kBlock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BM_Keep30sOf540sRingAgainstDd(benchmark::State& state)
{
    RecorderRig rig;
    const std::string ring = rig.Path("Corvantis.tmp");
    const std::string out = rig.Path("keep.wav");
    const std::string ddOut = rig.Path("dd.out");
    constexpr std::uint64_t kKept = 30 * bench::kBytesPerSecond;  // 5 292 000 bytes
    // The same count of bytes from the ring file, from where its last 30 s begin.
    const std::string dd = "dd if='" + ring + "' of='" + ddOut + "' bs=16384 iflag=skip_bytes,count_bytes skip=" +
                           std::to_string(bench::FullRingBytes(540) - kKept) + " count=" + std::to_string(kKept) +
                           " status=none";
    const std::string ddNothing = "dd if='" + ring + "' of='" + ddOut + "' bs=16384 count=0 status=none";
    double keepTotal = 0, ddTotal = 0, ddStartTotal = 0, allTotal = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        if (!bench::RecordWrappedRing(state, rig, ring, 540,
                                      [](std::uint64_t n, char* block) { std::memset(block, static_cast<int>(n), kBlock); }))
            break;
        auto t0 = Clock::now();
        const int rc = std::system(dd.c_str());
        const double ddSec = Since(t0);
        const std::uint64_t ddBytes = bench::FileBytes(ddOut);
        ::unlink(ddOut.c_str());
        t0 = Clock::now();
        const int rcNothing = std::system(ddNothing.c_str());
        const double ddStartSec = Since(t0);
        ::unlink(ddOut.c_str());

        t0 = Clock::now();
        const auto kept = rig.rec->Keep(out.c_str(), "Corvantis-2.tmp", 30);
        const double keepSec = Since(t0);
        const std::uint64_t keptBytes = bench::WaveDataBytes(out);
        ::unlink(out.c_str());

        t0 = Clock::now();
        const auto all = rig.rec->Keep(out.c_str(), "Corvantis-2.tmp", 0);
        const double allSec = Since(t0);
        const std::uint64_t allBytes = bench::WaveDataBytes(out);
        ::unlink(out.c_str());
        const bool recording = rig.device->IsOpen() && rig.rec->m_file.IsOpen();
        rig.rec->StopCapture();
        rig.rec->DestroyWindow();
        rig.rec->m_ring.Remove();
        if (rc != 0 || rcNothing != 0 || kept != CWaveRecorder::KeepResult::Kept || all != CWaveRecorder::KeepResult::Kept) {
            bench::Refuse(state, "dd or a keep failed");
            break;
        }
        if (!recording) {
            bench::Refuse(state, "the recording did not go on after the keeps");
            break;
        }
        if (!bench::Measured(state, "bytes of sound the keep of 30 s wrote", keptBytes, kKept) ||
            !bench::Measured(state, "bytes dd copied", ddBytes, kKept) ||
            !bench::Measured(state, "bytes of sound the keep of all wrote", allBytes, bench::FullRingBytes(540)))
            break;
        state.SetIterationTime(keepSec);
        keepTotal += keepSec;
        ddTotal += ddSec;
        ddStartTotal += ddStartSec;
        allTotal += allSec;
        ++n;
    }
    if (n == 0)
        return;
    state.SetBytesProcessed(n * static_cast<std::int64_t>(kKept));
    state.counters["keep30_ms"] = 1000 * keepTotal / n;
    state.counters["dd_ms"] = 1000 * ddTotal / n;
    state.counters["keep_all_ms"] = 1000 * allTotal / n;
    state.counters["dd_start_ms"] = 1000 * ddStartTotal / n;
    state.counters["keep30_over_dd"] = ddTotal > 0 ? keepTotal / ddTotal : 0;
    state.counters["keep30_over_dd_copy"] = ddTotal > ddStartTotal ? keepTotal / (ddTotal - ddStartTotal) : 0;
    state.counters["keep30_over_keep_all"] = allTotal > 0 ? keepTotal / allTotal : 0;
}
BENCHMARK(BM_Keep30sOf540sRingAgainstDd)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
