// Writing out a full 540-second ring with Save, its progress window shown on the offscreen
// platform, against dd copying the same ring file with the same block size into the same
// folder, in the same run. Printed: save_over_dd, both times per write-out, and the copy loop
// alone (first to last move of the progress bar) against dd. The benchmark's own time is Save's.
// Each write-out must hold the whole ring (a lap recorded through the scripted device), and dd
// must have copied as much, or no figure is printed.

#include "bench/recorder_bench_support.h"

#include "platform/file/CFile.h"
#include "platform/file/Mmio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QProgressBar>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench::kBlock;

// Fills the ring file as a lap leaves it, through a descriptor of its own, and puts it on
// disk, so that neither copy pays for writing the ring back.
bool FillRing(const std::string& path, DWORD length)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    static char block[kBlock];
    bool ok = true;
    for (DWORD off = 0; ok && off < length; off += kBlock) {
        std::memset(block, static_cast<int>(off / kBlock), kBlock);
        ok = ::pwrite(fd, block, kBlock, off) == static_cast<ssize_t>(kBlock);
    }
    ok = ok && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

void WriteFileOfLength(const std::string& path, DWORD length)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        if (::ftruncate(fd, length) != 0) {
        }
        ::close(fd);
    }
}

double Since(Clock::time_point t0, Clock::time_point t1) { return std::chrono::duration<double>(t1 - t0).count(); }

// The times of the first and the last move of the progress bar: the copy loop, without what
// Save does before and after it (stop, flush, window, close, deleting the ring).
class BarClock : public QObject {
public:
    BarClock() { qApp->installEventFilter(this); }
    ~BarClock() override { qApp->removeEventFilter(this); }
    Clock::time_point first{}, last{};

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::Show)
            if (auto* bar = qobject_cast<QProgressBar*>(obj))
                QObject::connect(bar, &QProgressBar::valueChanged, this, [this] {
                    last = Clock::now();
                    if (first == Clock::time_point{})
                        first = last;
                });
        return false;
    }
};

void BM_Save540sRingAgainstDd(benchmark::State& state)
{
    RecorderRig rig;
    const std::string ring = rig.Path("Corvantis.tmp");
    const std::string out = rig.Path("save.wav");
    const std::string ddOut = rig.Path("dd.out");
    const std::string dd = "dd if='" + ring + "' of='" + ddOut + "' bs=16384 status=none";
    double saveTotal = 0, ddTotal = 0, loopTotal = 0;
    DWORD length = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        if (!bench::RecordWrappedRing(state, rig, ring, 540,
                                      [](std::uint64_t n, char* block) { std::memset(block, static_cast<int>(n), kBlock); }))
            break;
        length = static_cast<DWORD>(bench::FullRingBytes(540));

        // dd first, since Save deletes the ring; its output goes before Save runs, so that
        // Save does not meet its write-back.
        auto t0 = Clock::now();
        const int rc = std::system(dd.c_str());
        const double ddSec = Since(t0, Clock::now());
        const std::uint64_t ddBytes = bench::FileBytes(ddOut);
        ::unlink(ddOut.c_str());
        BarClock bar;
        t0 = Clock::now();
        const BOOL saved = rig.rec->Save(out.c_str());
        const double saveSec = Since(t0, Clock::now());
        loopTotal += Since(bar.first, bar.last);
        const std::uint64_t saveBytes = bench::WaveDataBytes(out);
        ::unlink(out.c_str());
        if (rc != 0 || !saved) {
            bench::Refuse(state, "dd or Save failed");
            break;
        }
        if (bar.first == Clock::time_point{}) {
            bench::Refuse(state, "the progress bar never moved: the copy loop was not timed");
            break;
        }
        if (!bench::Measured(state, "bytes of sound Save wrote", saveBytes, length) ||
            !bench::Measured(state, "bytes dd copied", ddBytes, length))
            break;
        state.SetIterationTime(saveSec);
        saveTotal += saveSec;
        ddTotal += ddSec;
        ++n;
    }
    if (n == 0)
        return;
    state.SetBytesProcessed(n * static_cast<std::int64_t>(length));
    state.counters["save_ms"] = 1000 * saveTotal / n;
    state.counters["dd_ms"] = 1000 * ddTotal / n;
    state.counters["copy_loop_ms"] = 1000 * loopTotal / n;
    state.counters["save_over_dd"] = ddTotal > 0 ? saveTotal / ddTotal : 0;
    state.counters["loop_over_dd"] = ddTotal > 0 ? loopTotal / ddTotal : 0;
}
BENCHMARK(BM_Save540sRingAgainstDd)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// The same copy through the file layer alone (CFile::Read, mmioWrite in 16384-byte blocks),
// without progress window or message drain: what Save costs beyond it is the window's.
void BM_LayerCopy540sRingAgainstDd(benchmark::State& state, bool drain)
{
    RecorderRig rig;
    const std::string ring = rig.Path("ring.raw");
    const std::string out = rig.Path("copy.wav");
    const std::string ddOut = rig.Path("dd.out");
    const std::string dd = "dd if='" + ring + "' of='" + ddOut + "' bs=16384 status=none";
    const DWORD length = (540 * 176400 + kBlock - 1) / kBlock * kBlock;
    WriteFileOfLength(ring, length);
    if (!FillRing(ring, length)) {
        bench::Refuse(state, "cannot fill the ring file");
        return;
    }
    double copyTotal = 0, ddTotal = 0;
    std::int64_t n = 0;
    static char block[kBlock];
    for (auto _ : state) {
        auto t0 = Clock::now();
        const int rc = std::system(dd.c_str());
        const double ddSec = Since(t0, Clock::now());
        const std::uint64_t ddBytes = bench::FileBytes(ddOut);
        ::unlink(ddOut.c_str());
        t0 = Clock::now();
        CFile in;
        in.Open(ring.c_str(), CFile::modeRead | CFile::shareDenyNone);
        std::string path = out;
        HMMIO h = mmioOpen(path.data(), nullptr, MMIO_CREATE | MMIO_WRITE);
        UINT got;
        std::uint64_t copied = 0;
        while ((got = in.Read(block, kBlock)) > 0) {
            if (mmioWrite(h, block, static_cast<LONG>(got)) == static_cast<LONG>(got))
                copied += got;
            if (drain) {
                MSG msg;
                while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessage(&msg);
            }
        }
        mmioClose(h, 0);
        in.Close();
        const double copySec = Since(t0, Clock::now());
        ::unlink(out.c_str());
        if (rc != 0) {
            bench::Refuse(state, "dd failed");
            break;
        }
        if (!bench::Measured(state, "bytes the file layer copied", copied, length) ||
            !bench::Measured(state, "bytes dd copied", ddBytes, length))
            break;
        state.SetIterationTime(copySec);
        copyTotal += copySec;
        ddTotal += ddSec;
        ++n;
    }
    if (n == 0)
        return;
    state.counters["copy_ms"] = 1000 * copyTotal / n;
    state.counters["dd_ms"] = 1000 * ddTotal / n;
    state.counters["copy_over_dd"] = ddTotal > 0 ? copyTotal / ddTotal : 0;
}
BENCHMARK_CAPTURE(BM_LayerCopy540sRingAgainstDd, plain, false)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayerCopy540sRingAgainstDd, with_drain, true)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
