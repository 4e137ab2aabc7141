#pragma once
// The narrow interface between the device core (header queue, flags, notifications) and the
// code that actually captures: libpulse, ALSA, the system's wave input on Windows, or the scripted
// test device.

#include "platform/audio/WaveIn.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corv::audio_detail {

// Where a backend puts what it captured. Any thread may call it.
class WaveInSink {
public:
    // Copies bytes into the queued buffers in order, returning each buffer that gets full.
    // Returns the number of bytes taken: fewer than len when the queue ran empty, 0 while the
    // device is not capturing or has failed. The backend keeps what was not taken and offers
    // it again on Pump.
    virtual std::size_t Deliver(const void* data, std::size_t len) = 0;
    // The stream failed for good; the first call counts, later ones are ignored.
    virtual void Fail(MMRESULT code) = 0;
    // The sound server moved the stream to another input (its own input went away, or the user
    // moved it); description names the input recorded now.
    virtual void Moved(const char* description) = 0;
    // Called about every 100 ms while capturing, from the backend's thread: caughtUp when the
    // backend holds nothing more to deliver. The device compares what was delivered with the
    // clock and, when the server or driver dropped sound, delivers silence of that length and
    // tells the window (MM_WIM_LOSS).
    virtual void Tick(bool caughtUp) = 0;
    // The stream itself marked bytes as lost (a hole in its position), which the backend
    // delivers as silence: the window is told.
    virtual void Lost(std::size_t bytes) = 0;
    // Full buffers are handed back together, at most every holdUs (0: each at once, the
    // default), so that the window wakes a few times a second instead of for every buffer.
    // A stop, a reset or a failure hands back what is held at once, and so does a queue that
    // runs low. Held buffers are the window's sound already: nothing else waits for them.
    virtual void HoldFullBuffers(std::int64_t holdUs) = 0;

protected:
    ~WaveInSink() = default;
};

// Called on the UI thread only.
class WaveInBackend {
public:
    // Closes the stream; once it returns the backend never calls the sink again.
    virtual ~WaveInBackend() = default;
    // Begins capture with fresh sound. The sink starts accepting data right after.
    virtual MMRESULT Start() = 0;
    // Ends capture. The sink already refuses data; what the stream still holds is dropped.
    virtual void Stop() = 0;
    // Buffers were added: offer the data held back while the queue was empty.
    virtual void Pump() = 0;
};

// What a real input holds its full buffers back for (HoldFullBuffers): the window then wakes
// about four times a second for them, not eleven, which is most of what recording costs while
// it waits. Stop and a failure hand back everything at once, so a recording still ends at its
// Stop; the meter, repainted twice a second, shows a level at most this much older.
constexpr std::int64_t kRealInputHoldUs = 250000;

enum class PulseOpen { Opened, NoServer, Failed };

// Connects to the default sound server and opens a corked record stream on the default
// source. NoServer means no server answered at all (the caller may try ALSA); Failed means a
// server answered or hung and the stream could not be opened. Gives up after timeoutMs.
// source: the server's name of the input to record, or null for the default.
PulseOpen OpenPulseWaveIn(WaveInSink& sink, const char* source, int timeoutMs, std::unique_ptr<WaveInBackend>& out,
                          MMRESULT& error);

// An input the sound server offers: its name, by which it is opened, and its description for
// people.
struct SourceInfo {
    std::string name;
    std::string description;
};
// The server's inputs, monitors of outputs last; false when no server answers within timeoutMs.
bool ListPulseSources(int timeoutMs, std::vector<SourceInfo>& out);

// Opens ALSA's default capture PCM, read by a thread of its own.
MMRESULT OpenAlsaWaveIn(WaveInSink& sink, std::unique_ptr<WaveInBackend>& out);

#ifdef _WIN32
// The system's wave input (winmm), read by a thread of its own. source: an input's name from
// ListSystemInputs, or null for the system's default input.
MMRESULT OpenSystemWaveIn(WaveInSink& sink, const char* source, std::unique_ptr<WaveInBackend>& out);
// The system's inputs, in its order; names are the system's device ids, descriptions UTF-8.
bool ListSystemInputs(std::vector<SourceInfo>& out);
#endif

// The functions of the API, for counting and failure injection by the scripted device.
enum class WaveInCall { Open, PrepareHeader, UnprepareHeader, AddBuffer, Start, Stop, Reset, Close, Count_ };

// Replaces the real backends while installed (tests only).
class WaveInTestDevice {
public:
    // Every API call reports here first; a non-zero result is returned at once, doing nothing.
    virtual MMRESULT OnCall(WaveInCall call) = 0;
    virtual MMRESULT Open(WaveInSink& sink, std::unique_ptr<WaveInBackend>& out) = 0;

protected:
    ~WaveInTestDevice() = default;
};

// Null restores the real backends. The caller keeps the device alive while installed.
void SetWaveInTestDevice(WaveInTestDevice* device);

}  // namespace corv::audio_detail
