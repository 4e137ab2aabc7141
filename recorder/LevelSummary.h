#pragma once
// The levels of a recording as it is captured, so that a view can draw minutes of sound
// without reading them back from the ring file: per block of kBlockFrames frames the peak of
// each channel (0..128, as PeakLevel), and above that coarser levels, each block the peak of
// kFanOut blocks of the level below. A stretch of any length is then answered from a bounded
// number of blocks.
//
// It keeps the newest frames it was made for, turning like the ring: block b of a level lies
// at b modulo the level's room. Made (allocated) when a recording starts; adding sound and
// answering allocate nothing. Frames are counted from the recording's start.

#include <vector>

#include "platform/Types.h"

class CLevelSummary {
public:
    // 256 frames, 5.8 ms: finer than a column of any view of seconds or more, well inside the
    // 50 ms a selection is placed to, and 16 of them make a capture buffer of 4096 frames.
    static constexpr unsigned kBlockFrames = 256;
    static constexpr unsigned kFanOut = 16;
    // 256, 4096, 65536 and 1048576 frames (24 s): a nine-minute ring is 23 blocks at the top.
    static constexpr int kLevels = 4;

    // Room for the newest nFrames frames; empty, the next frame added being frame 0.
    void Begin(unsigned long long nFrames);
    // Room for at least nFrames, what it holds kept (a larger ring after New).
    void Reserve(unsigned long long nFrames);
    // Holds nothing and no room.
    void Clear();
    bool IsReady() const { return m_nRoom != 0; }
    unsigned long long Room() const { return m_nRoom; }

    // cb bytes of 16-bit stereo frames follow the frames added so far.
    void Add(const void* pData, DWORD cb);
    // Frames added since Begin.
    unsigned long long End() const { return m_nEnd; }

    // The peak of [first, end) per channel, from the blocks it touches (a block partly inside
    // counts whole); 0 for an empty stretch. The stretch must lie within the newest Room()
    // frames added.
    void Peak(unsigned long long first, unsigned long long end, BYTE& left, BYTE& right) const;

private:
    // Blocks of a level, their room, where they start in m_peaks (as left, right pairs).
    struct Level {
        unsigned long long room = 0;
        std::size_t at = 0;
        unsigned long long frames = 0;  // frames per block
    };
    BYTE* Slot(int level, unsigned long long block) { return &m_peaks[m_levels[level].at + 2 * (block % m_levels[level].room)]; }
    const BYTE* Slot(int level, unsigned long long block) const
    {
        return &m_peaks[m_levels[level].at + 2 * (block % m_levels[level].room)];
    }
    void Lay(unsigned long long nFrames, std::vector<BYTE>& peaks, Level (&levels)[kLevels]) const;
    // Frames [m_nEnd, m_nEnd + n) with those peaks, within one block.
    void Put(unsigned n, BYTE left, BYTE right);

    std::vector<BYTE> m_peaks;
    Level m_levels[kLevels];
    unsigned long long m_nRoom = 0;
    unsigned long long m_nEnd = 0;
};
