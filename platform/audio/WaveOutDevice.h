#pragma once
// One open playback device: the queue of written headers, the count of bytes taken and played,
// and the rules of the API, shared by all backends. The UI thread calls the API methods; the
// backend's thread calls Take, Played and Fail. One mutex guards the queue and every header in
// it, so once Reset has released it no other thread touches a returned buffer.
//
// Every header written stays in one list, oldest first, until it is returned; m_take is the
// first one not yet taken whole. A header's end (its last byte counted from the open or the
// reset) is kept in its reserved field: a buffer is returned once the played count reaches it.

#include "platform/audio/WaveOutBackend.h"

#include <memory>
#include <mutex>

namespace corv::audio_detail {

class WaveOutDevice final : public WaveOutSource {
public:
    WaveOutDevice(HWAVEOUT handle, HWND callback);
    ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    void SetBackend(std::unique_ptr<WaveOutBackend> backend);
    HWND Callback() const { return m_callback; }

    MMRESULT Prepare(WAVEHDR* hdr);
    MMRESULT Unprepare(WAVEHDR* hdr);
    MMRESULT Write(WAVEHDR* hdr);
    MMRESULT Reset();
    // Bytes heard since the open or the last reset.
    std::int64_t Position();
    bool HasQueued();
    void Shutdown();

    std::size_t Take(void* out, std::size_t len) override;
    void Played(std::int64_t bytes) override;
    void Fail(MMRESULT code) override;

private:
    void ReturnHeadLocked();
    void PlayedLocked(std::int64_t bytes);

    const HWAVEOUT m_handle;
    const HWND m_callback;
    std::unique_ptr<WaveOutBackend> m_backend;

    std::mutex m_mutex;
    WAVEHDR* m_head = nullptr;  // oldest not returned
    WAVEHDR* m_take = nullptr;  // first not taken whole
    WAVEHDR* m_tail = nullptr;
    std::int64_t m_written = 0;  // bytes written since the open or the reset
    std::int64_t m_taken = 0;    // of them, taken by the backend
    std::int64_t m_played = 0;   // of them, heard
    bool m_resetting = false;
    bool m_failed = false;
    MMRESULT m_failCode = MMSYSERR_NOERROR;
};

}  // namespace corv::audio_detail
