#include "platform/audio/WaveInDevice.h"

#include <algorithm>
#include <cstring>

namespace corv::audio_detail {

WaveInDevice::WaveInDevice(HWAVEIN handle, HWND callback) : m_handle(handle), m_callback(callback) {}

WaveInDevice::~WaveInDevice() { Shutdown(); }

void WaveInDevice::SetBackend(std::unique_ptr<WaveInBackend> backend) { m_backend = std::move(backend); }

void WaveInDevice::Shutdown() { m_backend.reset(); }

MMRESULT WaveInDevice::Prepare(WAVEHDR* hdr)
{
    std::lock_guard lock(m_mutex);
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Unprepare(WAVEHDR* hdr)
{
    std::lock_guard lock(m_mutex);
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Add(WAVEHDR* hdr)
{
    bool capturing = false;
    {
        std::lock_guard lock(m_mutex);
        if (hdr->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (!(hdr->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (!hdr->lpData || hdr->dwBufferLength == 0)
            return MMSYSERR_INVALPARAM;
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        hdr->dwBytesRecorded = 0;
        hdr->lpNext = nullptr;
        if (m_tail)
            m_tail->lpNext = hdr;
        else
            m_head = hdr;
        m_tail = hdr;
        capturing = m_started && !m_failed;
    }
    // Data that arrived while the queue was empty waits in the backend.
    if (capturing)
        m_backend->Pump();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return m_failCode;
        if (m_started)
            return MMSYSERR_NOERROR;
    }
    // The backend starts before the sink accepts data, so nothing captured before this call
    // can slip into a buffer.
    if (MMRESULT r = m_backend->Start())
        return r;
    {
        std::lock_guard lock(m_mutex);
        m_started = true;
    }
    m_backend->Pump();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Stop()
{
    // What the sound library has already received belongs to the time before the stop: it goes
    // into the queued buffers first, so the buffer handed back ends at the stop.
    bool started;
    {
        std::lock_guard lock(m_mutex);
        started = m_started;
    }
    if (started && m_backend)
        m_backend->Pump();
    {
        std::lock_guard lock(m_mutex);
        if (!m_started)
            return MMSYSERR_NOERROR;
        m_started = false;
        // An empty head buffer stays queued: returning it would only hand back a buffer
        // with nothing in it.
        if (m_head && m_head->dwBytesRecorded > 0)
            ReturnHeadLocked();
    }
    m_backend->Stop();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_started = false;
        while (m_head)
            ReturnHeadLocked();
    }
    m_backend->Stop();
    return MMSYSERR_NOERROR;
}

bool WaveInDevice::HasQueued()
{
    std::lock_guard lock(m_mutex);
    return m_head != nullptr;
}

std::size_t WaveInDevice::Deliver(const void* data, std::size_t len)
{
    std::lock_guard lock(m_mutex);
    if (!m_started || m_failed)
        return 0;
    const char* src = static_cast<const char*>(data);
    std::size_t taken = 0;
    while (taken < len && m_head) {
        WAVEHDR* h = m_head;
        const std::size_t n = std::min<std::size_t>(h->dwBufferLength - h->dwBytesRecorded, len - taken);
        std::memcpy(h->lpData + h->dwBytesRecorded, src + taken, n);
        h->dwBytesRecorded += static_cast<DWORD>(n);
        taken += n;
        if (h->dwBytesRecorded == h->dwBufferLength)
            ReturnHeadLocked();
    }
    return taken;
}

void WaveInDevice::Fail(MMRESULT code)
{
    std::lock_guard lock(m_mutex);
    if (m_failed)
        return;
    m_failed = true;
    m_failCode = code;
    if (m_started)
        PostMessage(m_callback, MM_WIM_ERROR, reinterpret_cast<WPARAM>(m_handle), static_cast<LPARAM>(code));
}

void WaveInDevice::Moved(const char* description)
{
    std::lock_guard lock(m_mutex);
    m_movedTo = description ? description : "";
    if (!m_failed)
        PostMessage(m_callback, MM_WIM_MOVED, reinterpret_cast<WPARAM>(m_handle), 0);
}

std::string WaveInDevice::MovedTo()
{
    std::lock_guard lock(m_mutex);
    return m_movedTo;
}

void WaveInDevice::ReturnHeadLocked()
{
    WAVEHDR* h = m_head;
    m_head = h->lpNext;
    if (!m_head)
        m_tail = nullptr;
    h->lpNext = nullptr;
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    PostMessage(m_callback, MM_WIM_DATA, reinterpret_cast<WPARAM>(m_handle), reinterpret_cast<LPARAM>(h));
}

}  // namespace corv::audio_detail
