#pragma once
// The process's connection to the PulseAudio server, shared by the capture and playback streams.

#include "platform/audio/WaveInBackend.h"

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <memory>

namespace corv::audio_detail {

inline constexpr pa_sample_spec kPulseSampleFormat{PA_SAMPLE_S16LE, 44100, 2};

// The wave functions' result for a libpulse error.
MMRESULT ErrorFromPulse(int err);

// One connection to the sound server for the whole process: a threaded main loop and a context,
// made at the first open and kept while the server answers, so that opening the device again
// (New starts the next recording at once) costs only a new stream. Used on the UI thread; the
// loop's lock guards everything the loop's thread touches.
class PulseConnection {
public:
    ~PulseConnection();

    // The connection, made or checked now: null with result NoServer or Failed when there is none
    // within timeoutMs. Every stream holds it: a connection replaced after the server went away
    // stays alive until the last stream made on it is closed.
    static std::shared_ptr<PulseConnection> Get(int timeoutMs, PulseOpen& result, MMRESULT& error);

    pa_threaded_mainloop* Loop() const { return m_loop; }
    pa_context* Context() const { return m_context; }

private:
    PulseOpen Connect(int timeoutMs, MMRESULT& error);
    // With the loop locked and the timeout armed: until the context is ready, fails, or the
    // timeout fires.
    PulseOpen WaitUntilContextReady(MMRESULT& error);
    static void OnContextState(pa_context* c, void* self);
    static void OnTimeout(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_timedOut = false;
};

}  // namespace corv::audio_detail
