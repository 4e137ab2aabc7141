#include "recorder/LevelSummary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
BYTE PeakOf(std::int16_t lo, std::int16_t hi) { return static_cast<BYTE>(std::max<int>(hi, -static_cast<int>(lo)) / 256); }
}  // namespace

void CLevelSummary::Lay(unsigned long long nFrames, std::vector<BYTE>& peaks, Level (&levels)[kLevels]) const
{
    std::size_t at = 0;
    unsigned long long frames = kBlockFrames;
    for (Level& level : levels) {
        // Two more than the room needs: a stretch's first and last blocks may each lie partly
        // outside it.
        level.room = (nFrames + frames - 1) / frames + 2;
        level.at = at;
        level.frames = frames;
        at += 2 * level.room;
        frames *= kFanOut;
    }
    peaks.assign(at, 0);
}

void CLevelSummary::Begin(unsigned long long nFrames)
{
    m_nRoom = std::max<unsigned long long>(nFrames, 1);
    Lay(m_nRoom, m_peaks, m_levels);
    m_nEnd = 0;
}

void CLevelSummary::Reserve(unsigned long long nFrames)
{
    if (nFrames <= m_nRoom)
        return;
    std::vector<BYTE> peaks;
    Level levels[kLevels];
    Lay(nFrames, peaks, levels);
    for (int k = 0; k < kLevels && m_nEnd > 0; ++k) {
        const Level& was = m_levels[k];
        const unsigned long long last = (m_nEnd - 1) / was.frames;
        const unsigned long long from = last + 1 > was.room ? last + 1 - was.room : 0;
        for (unsigned long long b = from; b <= last; ++b)
            std::memcpy(&peaks[levels[k].at + 2 * (b % levels[k].room)], Slot(k, b), 2);
    }
    m_peaks.swap(peaks);
    std::copy(std::begin(levels), std::end(levels), std::begin(m_levels));
    m_nRoom = nFrames;
}

void CLevelSummary::Clear()
{
    std::vector<BYTE>().swap(m_peaks);
    m_nRoom = 0;
    m_nEnd = 0;
}

void CLevelSummary::Put(unsigned n, BYTE left, BYTE right)
{
    for (int k = 0; k < kLevels; ++k) {
        BYTE* slot = Slot(k, m_nEnd / m_levels[k].frames);
        // A block's first frames replace what the slot held a lap before.
        if (m_nEnd % m_levels[k].frames == 0)
            slot[0] = slot[1] = 0;
        slot[0] = std::max(slot[0], left);
        slot[1] = std::max(slot[1], right);
    }
    m_nEnd += n;
}

void CLevelSummary::Add(const void* pData, DWORD cb)
{
    if (!IsReady())
        return;
    const auto* p = static_cast<const std::int16_t*>(pData);
    DWORD frames = cb / 4;
    while (frames > 0) {
        const unsigned n = std::min<unsigned>(frames, kBlockFrames - static_cast<unsigned>(m_nEnd % kBlockFrames));
        // Kept in 16 bits so that the compiler can take many samples per instruction.
        std::int16_t loL = 0, hiL = 0, loR = 0, hiR = 0;
        for (unsigned i = 0; i < n; ++i) {
            loL = std::min(loL, p[2 * i]);
            hiL = std::max(hiL, p[2 * i]);
            loR = std::min(loR, p[2 * i + 1]);
            hiR = std::max(hiR, p[2 * i + 1]);
        }
        Put(n, PeakOf(loL, hiL), PeakOf(loR, hiR));
        p += 2 * n;
        frames -= n;
    }
}

void CLevelSummary::Peak(unsigned long long first, unsigned long long end, BYTE& left, BYTE& right) const
{
    left = right = 0;
    end = std::min(end, m_nEnd);
    if (!IsReady() || first >= end)
        return;
    auto take = [&](int k, unsigned long long b) {
        const BYTE* slot = Slot(k, b);
        left = std::max(left, slot[0]);
        right = std::max(right, slot[1]);
    };
    // The blocks of [lo, hi) at a level: its ragged ends there, the whole blocks of the level
    // above in between.
    unsigned long long lo = first / kBlockFrames, hi = (end + kBlockFrames - 1) / kBlockFrames;
    for (int k = 0; lo < hi; ++k) {
        if (k + 1 == kLevels || hi - lo < 2 * kFanOut) {
            for (; lo < hi; ++lo)
                take(k, lo);
            break;
        }
        for (; lo % kFanOut != 0; ++lo)
            take(k, lo);
        for (; hi % kFanOut != 0; --hi)
            take(k, hi - 1);
        lo /= kFanOut;
        hi /= kFanOut;
    }
}
