/*
 * Turns elapsed time into expected bytes, subtracts those delivered, and reports growth of that
 * deficit as loss once a suspect stretch has settled.
 */
#include "platform/audio/LossClock.h"

namespace corv::audio_detail {

void LossClock::Start(std::int64_t nowUs)
{
    *this = LossClock{};
    m_startUs = m_lastTickUs = nowUs;
}

std::int64_t LossClock::DeficitAt(std::int64_t nowUs) const
{
    return (nowUs - m_startUs) * kBytesPerSecond / 1000000 - m_delivered;
}

std::int64_t LossClock::Tick(std::int64_t nowUs, bool caughtUp)
{
    if (nowUs - m_lastTickUs > kLateUs)
        Behind();
    m_lastTickUs = nowUs;
    if (!caughtUp) {
        Behind();
        return 0;
    }
    // While suspect, the first two caught-up ticks return here and the third is judged.
    if (m_suspect && ++m_steady < kSteadyTicks)
        return 0;
    const std::int64_t deficit = DeficitAt(nowUs);
    std::int64_t lost = 0;
    // Growth must exceed 88200 bytes; m_anchor then stays put, because the silence counted through
    // Delivered brings the deficit back to it.
    if (m_suspect && m_anchored && (deficit - m_anchor) * 1000000 > kThresholdUs * kBytesPerSecond)
        lost = (deficit - m_anchor) / kFrameBytes * kFrameBytes;
    else
        m_anchor = deficit;
    // The first steady tick after the start sets the anchor: start-up latency is no loss.
    m_anchored = true;
    m_suspect = false;
    m_steady = 0;
    return lost;
}

}  // namespace corv::audio_detail
