#pragma once
// Finds sound that a sound server or driver dropped: it compares the bytes a stream delivered
// with the monotonic clock. A stream that keeps up delivers at the clock's pace, less a steady
// latency; when the program stands still or falls behind, the server holds what it can and
// drops the rest, and once the stream has caught up again the deficit against the clock is
// what was dropped.
//
// Checked only after the program stood still or the stream fell behind, and only once the
// stream has been caught up for a few ticks (data still in flight right after a stand-still
// must not count as lost). In between, every steady tick re-anchors the deficit, so that clock
// drift, start-up latency and a source that pauses by itself (a pipe) never count as loss.
// Not thread-safe: the owner serialises the calls.

#include <cstdint>

namespace corv::audio_detail {

class LossClock {
public:
    static constexpr std::int64_t kBytesPerSecond = 176400;
    static constexpr std::int64_t kFrameBytes = 4;
    // A deficit below this is latency or jitter, not loss; well above a fragment.
    static constexpr std::int64_t kThresholdUs = 500000;
    // Ticks further apart than this mean that the program stood still in between.
    static constexpr std::int64_t kLateUs = 400000;
    // Caught-up ticks in a row before a suspect stretch is judged.
    static constexpr int kSteadyTicks = 3;

    // Capture begins (again) at nowUs.
    void Start(std::int64_t nowUs);
    // The stream handed over bytes (or silence was put in for lost sound).
    void Delivered(std::int64_t bytes) { m_delivered += bytes; }
    // The stream could not hand over all it had: it is behind.
    void Behind() { m_suspect = true; m_steady = 0; }
    // Called every tick of the back end (about 100 ms): caughtUp when it holds nothing more to
    // deliver. Returns the bytes lost (a whole number of frames), 0 when none; the caller
    // delivers that much silence right away so that the timeline stays true.
    std::int64_t Tick(std::int64_t nowUs, bool caughtUp);

private:
    std::int64_t DeficitAt(std::int64_t nowUs) const;

    std::int64_t m_startUs = 0;
    std::int64_t m_lastTickUs = 0;
    std::int64_t m_delivered = 0;
    std::int64_t m_anchor = 0;  // the deficit in bytes when the stream last kept up
    bool m_anchored = false;
    bool m_suspect = false;
    int m_steady = 0;
};

}  // namespace corv::audio_detail
