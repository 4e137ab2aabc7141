// Choosing a format by a name's extension, and the resampling in front of the Opus encoder.

#include "platform/file/OutputFormat.h"
#include "platform/file/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

TEST(OutputFormat, TheLastComponentsExtensionChoosesInAnyCase)
{
    const struct {
        const char* path;
        OutputFormat format;
    } cases[] = {
        {"take.wav", OutputFormat::Wave},      {"take.flac", OutputFormat::Flac},
        {"TAKE.FLAC", OutputFormat::Flac},     {"take.Opus", OutputFormat::Opus},
        {"take.ogg", OutputFormat::Vorbis},    {"take.mp3", OutputFormat::Mp3},
        {"take", OutputFormat::Wave},          {"take.aac", OutputFormat::Wave},
        {"take.flac.wav", OutputFormat::Wave}, {"take.wav.flac", OutputFormat::Flac},
        {"dir.flac/take", OutputFormat::Wave}, {"C:\\a.mp3\\take", OutputFormat::Wave},
        {".flac", OutputFormat::Wave},         {"/home/u/.flac", OutputFormat::Wave},
        {"take.flac ", OutputFormat::Wave},    {"", OutputFormat::Wave},
        {"録音.flac", OutputFormat::Flac},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputFormatOf(c.path), c.format) << c.path;
    EXPECT_EQ(OutputFormatOf(nullptr), OutputFormat::Wave);
    EXPECT_EQ(kOutputFormats[0].format, OutputFormat::Wave);
}

// Both systems write every format.
TEST(OutputFormat, EveryFormatCanBeWritten)
{
    for (const OutputFormatInfo& info : kOutputFormats)
        EXPECT_TRUE(IsOutputFormatAvailable(info.format)) << info.name;
}

// 1 s of a tone at 44.1 kHz, pushed in pieces of awkward sizes: 48000 frames come out, the tone
// at its frequency, level and phase (no delay), both channels alike.
TEST(Resampler48k, GivesTheSameToneAt48kHzWithoutDelay)
{
    const double pi = std::acos(-1.0);
    std::vector<std::int16_t> in(2 * 44100);
    for (std::size_t i = 0; i < 44100; ++i)
        in[2 * i] = in[2 * i + 1] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * pi * 1000 * double(i) / 44100)));
    CResampler48k resampler(2);
    std::vector<float> out;
    for (std::size_t at = 0, piece = 1; at < 44100; at += piece, piece = piece * 3 % 5000 + 7) {
        const std::size_t n = std::min(piece, 44100 - at);
        resampler.Push(&in[2 * at], n, out);
        piece = n;
    }
    resampler.Finish(out);
    ASSERT_EQ(out.size(), 2u * 48000);
    double worst = 0;
    for (std::size_t j = 200; j < 48000 - 200; ++j) {
        const double want = 16000.0 / 32768 * std::sin(2 * pi * 1000 * double(j) / 48000);
        worst = std::max(worst, std::fabs(out[2 * j] - want));
        ASSERT_EQ(out[2 * j], out[2 * j + 1]) << j;
    }
    // Within a few 16-bit steps everywhere but the edges.
    EXPECT_LT(worst, 4.0 / 32768) << worst * 32768 << " steps";
}

}  // namespace
