#pragma once
// A playback device driven by the test that creates it, for tests only.
//
// While an instance exists, waveOutOpen opens it instead of the sound server or ALSA. The test
// plays the server's part: Consume takes sound from the queue as the server's stream would, and
// Play moves the server's clock of what has been heard, which returns the buffers played and is
// what waveOutGetPosition follows. A reset sets the clock back to 0.
//
// Threads: Consume, Play and FailStream may be called from any thread (they then post on the
// calling thread, like the sound library's thread); everything else on the thread that calls
// the waveOut functions. One instance at a time; it opens one device at a time (a second open
// gives MMSYSERR_ALLOCATED).

#include "platform/audio/WaveOut.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ScriptedWaveOut {
public:
    ScriptedWaveOut();
    ~ScriptedWaveOut();
    ScriptedWaveOut(const ScriptedWaveOut&) = delete;
    ScriptedWaveOut& operator=(const ScriptedWaveOut&) = delete;

    // Takes up to len bytes of the queued sound; fewer (or none) when less is queued.
    std::vector<char> Consume(std::size_t len);
    // The server has heard this many of the bytes consumed since the open or the last reset.
    void Play(std::int64_t bytes);
    // The open device's stream fails as when the server goes away.
    void FailStream(MMRESULT code = MMSYSERR_NODRIVER);
    // The next open fails with code, doing nothing.
    void FailOpen(MMRESULT code);

    bool IsOpen() const;
    int Resets() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};
