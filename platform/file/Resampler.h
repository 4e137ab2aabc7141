#pragma once
// Converts interleaved 16-bit frames from 44.1 kHz to 48 kHz (160 out for every 147 in) with a
// windowed-sinc filter: for the Opus writer, since Opus codes at 48 kHz and libsndfile's Opus
// writer takes nothing else. The filter is symmetric around each output instant, so the output
// neither lags nor leads: out frame j is the sound at in frame j * 147 / 160.
//
// One object is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

class CResampler48k {
public:
    explicit CResampler48k(int channels);

    // Takes frames in; appends to out (interleaved floats, full scale 1.0) every output frame
    // that the input so far decides.
    void Push(const std::int16_t* frames, std::size_t count, std::vector<float>& out);
    // The input has ended: appends the rest, up to the output frame of the last input instant.
    void Finish(std::vector<float>& out);

    static constexpr int kUp = 160;
    static constexpr int kDown = 147;

private:
    void Produce(std::vector<float>& out, bool ending);

    int m_channels;
    std::vector<float> m_coeffs;   // kUp phases of kTaps taps
    std::vector<float> m_input;    // frames from m_first on, interleaved
    std::uint64_t m_first = 0;     // the input frame m_input begins with
    std::uint64_t m_inFrames = 0;  // input frames taken in all
    std::uint64_t m_outFrames = 0; // output frames produced in all
};
