// Writing out a full 540-second ring as FLAC with Save (progress window shown on the offscreen
// platform) against the reference encoder, `flac -5`, encoding the same frames from a WAVE
// file in the same folder, in the same run; and the sizes against the WAVE file of the ring.
// The sound is music-like: a chord whose loudness moves, with a little noise, each channel its
// own. Printed: save_over_flac_cli (goal: at most 1.2), flac_over_wave and cli_over_wave (the
// sizes; goal: at most 0.6), both times per write-out. The benchmark's own time is Save's.
// Then the lossy formats' write-outs of the same ring: time, speed against real time, bit rate.
// Each file must hold the whole ring (its frames, or for the lossy ones the bytes of sound the
// recorder encoded), or no figure is printed.

#include "bench/recorder_bench_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::kBlock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Frames from `first` on of the chord: A minor over a bass, each voice swelling on its own
// slow cycle, and noise 50 dB below full scale (a quiet room's microphone).
void Chord(std::uint64_t first, std::size_t frames, std::int16_t* out, std::mt19937& noise)
{
    static const double voices[][3] = {{110.0, 0.22, 0.13}, {220.0, 0.16, 0.21}, {261.63, 0.12, 0.34},
                                       {329.63, 0.11, 0.55}, {440.0, 0.07, 0.89}};
    const double pi = std::acos(-1.0);
    std::normal_distribution<double> hiss(0.0, 0.003);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / 44100;
        double left = 0, right = 0;
        for (const auto& v : voices) {
            const double swell = 0.6 + 0.4 * std::sin(2 * pi * v[2] * t);
            const double s = v[1] * swell * std::sin(2 * pi * v[0] * t);
            left += s * (1.0 + 0.3 * std::sin(2 * pi * 0.05 * t));
            right += s * (1.0 - 0.3 * std::sin(2 * pi * 0.05 * t));
        }
        out[2 * i] = static_cast<std::int16_t>(std::lround(32767 * std::clamp(left + hiss(noise), -1.0, 1.0)));
        out[2 * i + 1] = static_cast<std::int16_t>(std::lround(32767 * std::clamp(right + hiss(noise), -1.0, 1.0)));
    }
}

// Records a 540-second ring of the chord through the scripted device, a lap and ten buffers
// (bench::RecordWrappedRing), and writes the WAVE file with the same frames as Save will write
// them: the last lap fed, oldest first, put on disk so that no encoder pays for that. Returns
// the bytes of sound meant; 0 (the state refused) if it cannot.
DWORD StartWrappedRing(benchmark::State& state, RecorderRig& rig, const std::string& ring, const std::string& wave)
{
    const DWORD length = static_cast<DWORD>(bench::FullRingBytes(540));
    static std::vector<std::int16_t> sound;
    if (sound.empty()) {
        sound.resize((length + 10 * kBlock) / 2);
        std::mt19937 noise(20);
        Chord(0, sound.size() / 2, sound.data(), noise);
    }
    const char* bytes = reinterpret_cast<const char*>(sound.data());
    std::uint64_t fed = 0;
    if (!bench::RecordWrappedRing(state, rig, ring, 540, [&](std::uint64_t n, char* block) {
            const std::uint64_t at = n * kBlock % (sound.size() * 2);
            std::memcpy(block, bytes + at, kBlock);
            fed = (n + 1) * kBlock;
        }))
        return 0;
    const std::uint64_t first = fed > length ? fed - length : 0;
    const int wd = ::open(wave.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                                0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    const std::uint32_t riff = 36 + length;
    std::memcpy(header + 4, &riff, 4);
    std::memcpy(header + 40, &length, 4);
    bool ok = wd >= 0 && first + length <= sound.size() * 2;
    ok = ok && ::write(wd, header, 44) == 44 && ::write(wd, bytes + first, length) == static_cast<ssize_t>(length);
    ok = ok && ::fdatasync(wd) == 0;
    if (wd >= 0)
        ::close(wd);
    if (!ok) {
        bench::Refuse(state, "cannot write the WAVE file of the same frames");
        return 0;
    }
    return length;
}

// The frames a FLAC file says it holds (its STREAMINFO); 0 if it is not one.
std::uint64_t FlacFrames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[8 + 34];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0)
        return 0;
    const unsigned char* info = head + 8;
    return (std::uint64_t{info[13] & 0x0Fu} << 32) | (std::uint64_t{info[14]} << 24) | (std::uint64_t{info[15]} << 16) |
           (std::uint64_t{info[16]} << 8) | info[17];
}

void BM_SaveFlac540sRingAgainstFlacCli(benchmark::State& state)
{
    RecorderRig rig;
    const std::string ring = rig.Path("Corvantis.tmp");
    const std::string out = rig.Path("save.flac");
    const std::string wave = rig.Path("same.wav");
    const std::string cliOut = rig.Path("cli.flac");
    const std::string cli = "flac -5 -s -f -o '" + cliOut + "' '" + wave + "'";
    double saveTotal = 0, cliTotal = 0, saveSize = 0, cliSize = 0, waveSize = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const DWORD length = StartWrappedRing(state, rig, ring, wave);
        if (length == 0)
            break;
        auto t0 = Clock::now();
        const int rc = std::system(cli.c_str());
        const double cliSec = Since(t0);
        t0 = Clock::now();
        const BOOL saved = rig.rec->Save(out.c_str());
        const double saveSec = Since(t0);
        if (rc != 0 || !saved) {
            bench::Refuse(state, "flac or Save failed");
            break;
        }
        if (!bench::Measured(state, "frames in Save's FLAC file", FlacFrames(out), length / 4) ||
            !bench::Measured(state, "frames in flac -5's file", FlacFrames(cliOut), length / 4))
            break;
        saveSize += static_cast<double>(std::filesystem::file_size(out));
        cliSize += static_cast<double>(std::filesystem::file_size(cliOut));
        waveSize += static_cast<double>(std::filesystem::file_size(wave));
        for (const std::string& f : {out, cliOut, wave})
            ::unlink(f.c_str());
        state.SetIterationTime(saveSec);
        saveTotal += saveSec;
        cliTotal += cliSec;
        ++n;
    }
    if (n == 0)
        return;
    state.counters["save_ms"] = 1000 * saveTotal / n;
    state.counters["flac_cli_ms"] = 1000 * cliTotal / n;
    state.counters["save_over_flac_cli"] = cliTotal > 0 ? saveTotal / cliTotal : 0;
    state.counters["flac_over_wave"] = saveSize / waveSize;
    state.counters["cli_over_wave"] = cliSize / waveSize;
    state.counters["flac_mb"] = saveSize / n / 1e6;
    state.counters["wave_mb"] = waveSize / n / 1e6;
}
BENCHMARK(BM_SaveFlac540sRingAgainstFlacCli)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The lossy formats on the same ring, for what they cost: Save's time against the sound's
// length (realtime_x: seconds of sound written per second) and the size against WAVE.
void BM_SaveLossy540sRing(benchmark::State& state, const char* name)
{
    RecorderRig rig;
    const std::string ring = rig.Path("Corvantis.tmp");
    const std::string out = rig.Path(name);
    const std::string wave = rig.Path("same.wav");
    double saveTotal = 0, size = 0, waveSize = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const DWORD length = StartWrappedRing(state, rig, ring, wave);
        if (length == 0)
            break;
        const auto t0 = Clock::now();
        if (!rig.rec->Save(out.c_str())) {
            bench::Refuse(state, "Save failed");
            break;
        }
        const double sec = Since(t0);
        if (!bench::Measured(state, "bytes of sound Save encoded", rig.rec->m_cbWritten, length))
            break;
        size += static_cast<double>(std::filesystem::file_size(out));
        waveSize += static_cast<double>(std::filesystem::file_size(wave));
        ::unlink(out.c_str());
        ::unlink(wave.c_str());
        state.SetIterationTime(sec);
        saveTotal += sec;
        ++n;
    }
    if (n == 0)
        return;
    state.counters["save_ms"] = 1000 * saveTotal / n;
    state.counters["realtime_x"] = 540.0 * n / saveTotal;
    state.counters["size_over_wave"] = size / waveSize;
    state.counters["kbit_s"] = size / n * 8 / 540 / 1000;
}
BENCHMARK_CAPTURE(BM_SaveLossy540sRing, opus, "save.opus")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveLossy540sRing, vorbis, "save.ogg")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveLossy540sRing, mp3, "save.mp3")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
