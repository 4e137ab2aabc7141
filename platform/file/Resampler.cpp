#include "platform/file/Resampler.h"

#include <cmath>

namespace {
// Taps on either side of an output instant, in input frames.
constexpr int kHalf = 16;
constexpr int kTaps = 2 * kHalf;
// The passband ends a little below 22.05 kHz, so that what the input holds passes and nothing
// folds back; the Kaiser window keeps the stopband 80 dB down.
constexpr double kCutoff = 0.95;
constexpr double kBeta = 8.0;

double BesselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}
}  // namespace

CResampler48k::CResampler48k(int channels) : m_channels(channels), m_coeffs(std::size_t{kUp} * kTaps)
{
    // Phase p serves output instants that fall p / kUp of an input frame after frame n: tap k
    // weighs input frame n - kHalf + 1 + k.
    const double pi = std::acos(-1.0);
    for (int p = 0; p < kUp; ++p) {
        double sum = 0;
        for (int k = 0; k < kTaps; ++k) {
            const double x = (k - kHalf + 1) - static_cast<double>(p) / kUp;  // input frames from the instant
            const double sinc = x == 0 ? 1.0 : std::sin(pi * kCutoff * x) / (pi * kCutoff * x);
            const double r = x / kHalf;
            const double window = std::fabs(r) >= 1 ? 0.0 : BesselI0(kBeta * std::sqrt(1 - r * r)) / BesselI0(kBeta);
            const double c = kCutoff * sinc * window;
            m_coeffs[static_cast<std::size_t>(p * kTaps + k)] = static_cast<float>(c);
            sum += c;
        }
        // Unity gain for each phase: a constant stays constant.
        for (int k = 0; k < kTaps; ++k)
            m_coeffs[static_cast<std::size_t>(p * kTaps + k)] = static_cast<float>(m_coeffs[static_cast<std::size_t>(p * kTaps + k)] / sum);
    }
    // Silence before the first frame, so that the first output instants have their history.
    m_input.assign(static_cast<std::size_t>(kHalf) * static_cast<std::size_t>(channels), 0.0f);
}

void CResampler48k::Push(const std::int16_t* frames, std::size_t count, std::vector<float>& out)
{
    const std::size_t values = count * static_cast<std::size_t>(m_channels);
    for (std::size_t i = 0; i < values; ++i)
        m_input.push_back(static_cast<float>(frames[i]) / 32768.0f);
    m_inFrames += count;
    Produce(out, false);
}

void CResampler48k::Finish(std::vector<float>& out)
{
    m_input.insert(m_input.end(), static_cast<std::size_t>(kTaps) * static_cast<std::size_t>(m_channels), 0.0f);
    Produce(out, true);
}

void CResampler48k::Produce(std::vector<float>& out, bool ending)
{
    const std::size_t ch = static_cast<std::size_t>(m_channels);
    // m_input holds frames m_first - kHalf ... : index 0 is input frame m_first - kHalf.
    const std::uint64_t held = m_input.size() / ch;
    // Every output frame whose instant lies before the input's end when ending, else whose
    // taps are all here.
    const std::uint64_t outEnd = ending ? (m_inFrames * kUp + kDown - 1) / kDown : ~std::uint64_t{0};
    for (;; ++m_outFrames) {
        if (m_outFrames >= outEnd)
            break;
        const std::uint64_t pos = m_outFrames * kDown;
        const std::uint64_t n = pos / kUp;
        const int phase = static_cast<int>(pos % kUp);
        // Taps cover input frames n - kHalf + 1 .. n + kHalf, at index n + 1 - m_first ...
        const std::uint64_t first = n + 1 - m_first;  // index of frame n - kHalf + 1 (offset by kHalf)
        if (first + kTaps > held)
            break;
        const float* c = &m_coeffs[static_cast<std::size_t>(phase * kTaps)];
        for (std::size_t k = 0; k < ch; ++k) {
            const float* x = &m_input[static_cast<std::size_t>(first) * ch + k];
            float acc = 0;
            for (int t = 0; t < kTaps; ++t)
                acc += c[t] * x[static_cast<std::size_t>(t) * ch];
            out.push_back(acc);
        }
    }
    // Drop what no later output frame needs.
    const std::uint64_t nextN = m_outFrames * kDown / kUp;
    const std::uint64_t keepFrom = nextN + 1 > m_first ? nextN + 1 - m_first : 0;  // index
    if (keepFrom > 4096 && keepFrom < held) {
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(keepFrom * ch));
        m_first += keepFrom;
    }
}
