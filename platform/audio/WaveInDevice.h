#pragma once
// One open capture device: the queue of added headers and the rules of the API, shared by all
// backends. The UI thread calls the API methods; the backend's thread calls Deliver and Fail.
// One mutex guards the queue and every header in it, so once Stop or Reset has released it
// no other thread touches a returned buffer.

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
    // Closes the backend; afterwards nothing is delivered any more.
    void Shutdown();

    std::size_t Deliver(const void* data, std::size_t len) override;
    void Fail(MMRESULT code) override;
    void Moved(const char* description) override;
    // The input the stream was last moved to; empty when it never moved.
    std::string MovedTo();

private:
    void ReturnHeadLocked();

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
};

}  // namespace corv::audio_detail
