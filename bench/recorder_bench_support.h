#pragma once
// A recorder on the scripted capture device, owned by a real main dialog on the offscreen
// platform, in a fresh folder that becomes the current one (so the ring file lands there), and
// what the recorder's benchmarks check of what they measured.

#include "app/RecorderDlg.h"
#include "bench/bench_check.h"
#include "platform/audio/ScriptedWaveIn.h"
#include "platform/ui/UiTestSupport.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

struct RecorderRig {
    // The folder is made under CORV_BENCH_DIR, else TMPDIR, else /tmp.
    RecorderRig()
    {
        InitUiForTests();
        const char* base = std::getenv("CORV_BENCH_DIR");
        if (!base || !*base)
            base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/corv-bench-rec-XXXXXX";
        if (!::mkdtemp(templ.data()))
            std::abort();
        dir = templ;
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        dlg = std::make_unique<CRecorderDlg>();
        dlg->Create(IDD_RECORDER_DIALOG);
        device = std::make_unique<ScriptedWaveIn>();
        rec = std::make_unique<CWaveRecorder>(dlg.get());
    }

    ~RecorderRig()
    {
        rec.reset();
        PumpMessages();
        device.reset();
        dlg->DestroyWindow();
        dlg.reset();
        PumpMessages();
        std::error_code ec;
        std::filesystem::current_path(oldCwd, ec);
        std::filesystem::remove_all(dir, ec);
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    std::filesystem::path dir;
    std::filesystem::path oldCwd;
    std::unique_ptr<CRecorderDlg> dlg;
    std::unique_ptr<ScriptedWaveIn> device;
    std::unique_ptr<CWaveRecorder> rec;
};

namespace bench {

constexpr DWORD kBlock = CWaveRecorder::kBufferSize;
constexpr std::uint64_t kBytesPerSecond = 44100 * 4;

// The bytes of a full ring of that many seconds, as Save writes it after a lap: whole buffers.
inline std::uint64_t FullRingBytes(int seconds)
{
    return (seconds * kBytesPerSecond + kBlock - 1) / kBlock * kBlock;
}

// Starts a recording of `seconds` and feeds it through the scripted device a full lap of the
// ring and ten buffers more, so that the ring has wrapped ten buffers into a lap and Save writes
// it whole; fill(n, block) makes the nth buffer's bytes. The ring file is then put on disk, so
// that neither Save nor a reference copy pays for writing it back. CORV_BENCH_FEED_BUFFERS
// feeds that many buffers instead: a wrong set-up, for the test that the benchmarks refuse it.
// False, the state refused, if the recorder does not start or take the buffers.
inline bool RecordWrappedRing(benchmark::State& state, RecorderRig& rig, const std::string& ring, int seconds,
                              const std::function<void(std::uint64_t, char*)>& fill)
{
    if (!rig.rec->Start("Corvantis.tmp", seconds)) {
        Refuse(state, "the recorder did not start");
        return false;
    }
    std::uint64_t buffers = FullRingBytes(seconds) / kBlock + 10;
    if (const char* n = std::getenv("CORV_BENCH_FEED_BUFFERS"); n && *n)
        buffers = std::strtoull(n, nullptr, 10);
    static char block[kBlock];
    for (std::uint64_t i = 0; i < buffers; ++i) {
        fill(i, block);
        rig.device->Feed(block, kBlock);
        PumpMessages();
    }
    for (int i = 0; i < 1000 && rig.device->Pending() > 0; ++i)
        PumpMessages(1);
    if (rig.device->Pending() > 0) {
        Refuse(state, "the recorder did not take the buffers fed");
        return false;
    }
    const int fd = ::open(ring.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        Refuse(state, "cannot put the ring file on disk");
    return synced;
}

// The size of a WAVE file's data chunk; 0 if it has none.
inline std::uint64_t WaveDataBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return 0;
    char head[8];
    while (in.read(head, 8)) {
        std::uint32_t size;
        std::memcpy(&size, head + 4, 4);
        if (std::memcmp(head, "data", 4) == 0)
            return size;
        in.seekg(size + (size & 1), std::ios::cur);
    }
    return 0;
}

inline std::uint64_t FileBytes(const std::string& path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

}  // namespace bench
