#pragma once
// Bytes as the tests see them: the frame counter signal, whole files read and written, the
// 44-byte header of the recorder's 16-bit stereo 44.1 kHz WAVE files, and a comparison of byte
// strings that names the first difference instead of printing megabytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// Frame n holds n: left = low 16 bits, right = high 16 bits (little-endian samples).
inline std::string CounterFrames(std::uint32_t first, std::size_t frames)
{
    std::string out(frames * 4, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint32_t n = first + static_cast<std::uint32_t>(i);
        const unsigned char f[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                    static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
        std::memcpy(&out[i * 4], f, 4);
    }
    return out;
}

// Whole capture buffers of the counter (16384 bytes each): buffer b holds frames b * 4096 onwards.
inline std::string CounterBuffers(std::uint32_t firstBuffer, std::size_t count)
{
    constexpr std::uint32_t kFrames = 4096;
    return CounterFrames(firstBuffer * kFrames, count * kFrames);
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::uint32_t LE32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

inline void PutLE32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// The 44-byte header of a 16-bit stereo 44100 Hz PCM file with the given size fields.
inline std::string WaveHeader(std::uint32_t riffSize, std::uint32_t dataSize)
{
    std::string h("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\0\0\0\0\0\0\0\0\x04\0\x10\0data\0\0\0\0", 44);
    PutLE32(h, 4, riffSize);
    PutLE32(h, 24, 44100);
    PutLE32(h, 28, 176400);
    PutLE32(h, 40, dataSize);
    return h;
}

// A finished file holding data: sizes settled, a pad byte after odd data.
inline std::string FinishedWave(const std::string& data)
{
    const auto n = static_cast<std::uint32_t>(data.size());
    std::string out = WaveHeader(36 + n + (n & 1), n) + data;
    if (n & 1)
        out += '\0';
    return out;
}

// The sample bytes of a WAVE file written by the recorder (after its 44-byte header).
inline std::string WaveData(const std::filesystem::path& path)
{
    const std::string bytes = ReadFile(path);
    return bytes.size() < 44 ? std::string() : bytes.substr(44);
}

// Equal bytes, or where they first differ.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    const std::size_t n = std::min(actual.size(), expected.size());
    std::size_t i = 0;
    while (i < n && actual[i] == expected[i])
        ++i;
    if (i == n && actual.size() == expected.size())
        return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure();
    r << "sizes " << actual.size() << " and " << expected.size() << " (expected); ";
    if (i < n)
        r << "first difference at byte " << i << " (frame " << i / 4 << " of the whole, frame "
          << (i >= 44 ? (i - 44) / 4 : 0) << " of the data): 0x" << std::hex
          << (static_cast<unsigned>(actual[i]) & 0xFF) << " instead of 0x" << (static_cast<unsigned>(expected[i]) & 0xFF);
    else
        r << "one is a prefix of the other";
    return r;
}

}  // namespace testsupport
