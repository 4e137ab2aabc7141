#pragma once
// One open capture device: the queue of added headers and the rules of the API, shared by all
// backends. The UI thread calls the API methods; the backend's thread calls Deliver and Fail.
// One mutex guards the queue and every header in it, so once Stop or Reset has released it
// no other thread touches a returned buffer.

#include "platform/audio/LossClock.h"
#include "platform/audio/WaveInBackend.h"

#include <memory>
#include <mutex>
#include <string>

namespace corv::audio_detail {

class WaveInDevice final : public WaveInSink {
public:
    WaveInDevice(HWAVEIN handle, HWND callback);
    ~WaveInDevice();
    WaveInDevice(const WaveInDevice&) = delete;
    WaveInDevice& operator=(const WaveInDevice&) = delete;

    void SetBackend(std::unique_ptr<WaveInBackend> backend);
    HWND Callback() const { return m_callback; }

    MMRESULT Prepare(WAVEHDR* hdr);
    MMRESULT Unprepare(WAVEHDR* hdr);
    MMRESULT Add(WAVEHDR* hdr);
    MMRESULT Start();
    MMRESULT Stop();
    MMRESULT Reset();
    bool HasQueued();
    // Posts the full buffers held back, now.
    void ReturnFull();
    // And the buffer being filled, with what it holds after the library's sound so far.
    void ReturnNow();
    // Closes the backend; afterwards nothing is delivered any more.
    void Shutdown();

    std::size_t Deliver(const void* data, std::size_t len) override;
    void Fail(MMRESULT code) override;
    void Moved(const char* description) override;
    void Tick(bool caughtUp) override;
    void Lost(std::size_t bytes) override;
    void HoldFullBuffers(std::int64_t holdUs) override;
    // The input the stream was last moved to; empty when it never moved.
    std::string MovedTo();

private:
    void ReturnHeadLocked();
    // Posts the full buffers held back: all when force, else only once the hold is over or
    // the queue runs low.
    void PostHeldLocked(bool force);
    // Puts pending silence into the queued buffers; false when some is still pending.
    bool FillSilenceLocked();
    void PostLossLocked(std::int64_t bytes);

    const HWAVEIN m_handle;
    const HWND m_callback;
    std::unique_ptr<WaveInBackend> m_backend;

    std::mutex m_mutex;
    WAVEHDR* m_head = nullptr;
    WAVEHDR* m_tail = nullptr;
    bool m_started = false;
    bool m_failed = false;
    MMRESULT m_failCode = MMSYSERR_NOERROR;
    std::string m_movedTo;
    LossClock m_loss;
    std::int64_t m_lastTickUs = 0;
    std::int64_t m_silence = 0;  // bytes of silence owed to the buffers, before any more data
    std::int64_t m_holdUs = 0;
    std::int64_t m_lastPostUs = 0;
    int m_queued = 0;             // buffers in the queue
    bool m_starved = true;        // the backend holds sound that found no buffer
    WAVEHDR* m_heldHead = nullptr;  // full buffers not yet posted, oldest first
    WAVEHDR* m_heldTail = nullptr;
};

}  // namespace corv::audio_detail
