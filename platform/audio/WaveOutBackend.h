#pragma once
// The narrow interface between the playback device core (header queue, position, notifications)
// and the code that actually plays: libpulse, ALSA, or the scripted test device.

#include "platform/audio/WaveInBackend.h"
#include "platform/audio/WaveOut.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corv::audio_detail {

// Where a backend takes the sound to play from. Any thread may call it.
class WaveOutSource {
public:
    // Copies up to len bytes of the queued sound, in order, into out; returns the bytes copied,
    // 0 while nothing is queued, during a reset or after a failure. Bytes count from 0 at the
    // open and at each reset.
    virtual std::size_t Take(void* out, std::size_t len) = 0;
    // The server has played this many of the bytes taken: buffers that end there are returned.
    virtual void Played(std::int64_t bytes) = 0;
    // The stream failed for good; the first call counts.
    virtual void Fail(MMRESULT code) = 0;

protected:
    ~WaveOutSource() = default;
};

// Called on the UI thread only.
class WaveOutBackend {
public:
    // Closes the stream; once it returns the backend never calls the source again.
    virtual ~WaveOutBackend() = default;
    // Sound was queued: take what the stream has room for.
    virtual void Pump() = 0;
    // Stops at once and drops what the stream holds: bytes taken count from 0 again. While it
    // runs the source gives nothing.
    virtual MMRESULT Reset() = 0;
    // The bytes taken that have been heard by now, by the server's clock.
    virtual std::int64_t PlayedNow() = 0;
};

// Connects to the default sound server and opens a playback stream on the default sink.
// NoServer means nobody answered (the caller may try ALSA).
PulseOpen OpenPulseWaveOut(WaveOutSource& source, int timeoutMs, std::unique_ptr<WaveOutBackend>& out,
                           MMRESULT& error);

// Opens ALSA's default playback PCM, written by a thread of its own.
MMRESULT OpenAlsaWaveOut(WaveOutSource& source, std::unique_ptr<WaveOutBackend>& out);

// Replaces the real backends while installed (tests only).
class WaveOutTestDevice {
public:
    virtual MMRESULT Open(WaveOutSource& source, std::unique_ptr<WaveOutBackend>& out) = 0;

protected:
    ~WaveOutTestDevice() = default;
};

// Null restores the real backends. The caller keeps the device alive while installed.
void SetWaveOutTestDevice(WaveOutTestDevice* device);

}  // namespace corv::audio_detail
