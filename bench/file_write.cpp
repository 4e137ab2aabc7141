// Writes of one capture block (16384 bytes) through CFile and mmioWrite, as ratios against
// write(2) of the same block to the same kind of file in the same run. Shows that the file
// layer, with its unarmed fault hook, adds nothing measurable to a block write. Every write of
// both must have written its block, or no figure is printed.

#include "bench/bench_check.h"

#include "platform/file/CFile.h"
#include "platform/file/Mmio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr unsigned kBlock = 16384;
constexpr unsigned kLap = 646;  // blocks in a 60-second ring

std::string TempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/corv-bench-" + std::to_string(::getpid()) + "-" + name;
}

// Alternates a raw write and a layer write of one block, each into its own file wrapping
// like the ring, and reports the layer's time over the raw time.
template <typename LayerWrite, typename LayerRewind>
void RunAgainstRaw(benchmark::State& state, LayerWrite layerWrite, LayerRewind layerRewind)
{
    const std::string rawPath = TempPath("raw");
    const int fd = ::open(rawPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        bench::Refuse(state, "cannot create the reference file");
        return;
    }
    static char block[kBlock];
    std::chrono::nanoseconds raw{0}, layer{0};
    std::uint64_t rawWritten = 0, layerWritten = 0;
    unsigned n = 0;
    for (auto _ : state) {
        if (n++ % kLap == 0) {
            ::lseek(fd, 0, SEEK_SET);
            layerRewind();
        }
        auto t0 = std::chrono::steady_clock::now();
        rawWritten += ::write(fd, block, kBlock) == static_cast<ssize_t>(kBlock) ? kBlock : 0;
        auto t1 = std::chrono::steady_clock::now();
        layerWritten += layerWrite(block) ? kBlock : 0;
        auto t2 = std::chrono::steady_clock::now();
        raw += t1 - t0;
        layer += t2 - t1;
    }
    ::close(fd);
    ::unlink(rawPath.c_str());
    const std::uint64_t meant = std::uint64_t{n} * kBlock;
    if (!bench::Measured(state, "bytes write() wrote", rawWritten, meant) ||
        !bench::Measured(state, "bytes the file layer wrote", layerWritten, meant))
        return;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock * 2);
    state.counters["layer_over_raw"] = raw.count() ? static_cast<double>(layer.count()) / raw.count() : 0.0;
}

void BM_CFileWriteBlock(benchmark::State& state)
{
    const std::string path = TempPath("cfile");
    CFile f;
    if (!f.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary)) {
        bench::Refuse(state, "cannot open the ring file");
        return;
    }
    RunAgainstRaw(
        state,
        [&](const char* b) {
            try {
                f.Write(b, kBlock);
                return true;
            } catch (const CFileException&) {
                return false;
            }
        },
        [&] { f.Seek(0, CFile::begin); });
    const CString p = f.GetFilePath();
    f.Close();
    CFile::Remove(p);
}

void BM_MmioWriteBlock(benchmark::State& state)
{
    std::string path = TempPath("mmio");
    HMMIO h = mmioOpen(path.data(), nullptr, MMIO_CREATE | MMIO_WRITE);
    if (!h) {
        bench::Refuse(state, "cannot create the WAVE file");
        return;
    }
    RunAgainstRaw(state, [&](const char* b) { return mmioWrite(h, b, kBlock) == static_cast<LONG>(kBlock); },
                  [&] { mmioSeek(h, 0, SEEK_SET); });
    mmioClose(h, 0);
    ::unlink(path.c_str());
}

}  // namespace

BENCHMARK(BM_CFileWriteBlock)->Iterations(20000);
BENCHMARK(BM_MmioWriteBlock)->Iterations(20000);
