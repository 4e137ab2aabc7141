#include "platform/audio/WaveOutDevice.h"

#include <algorithm>
#include <cstring>

namespace corv::audio_detail {
namespace {

std::int64_t EndOf(const WAVEHDR* h) { return static_cast<std::int64_t>(h->reserved); }

}  // namespace

WaveOutDevice::WaveOutDevice(HWAVEOUT handle, HWND callback) : m_handle(handle), m_callback(callback) {}

WaveOutDevice::~WaveOutDevice() { Shutdown(); }

void WaveOutDevice::SetBackend(std::unique_ptr<WaveOutBackend> backend) { m_backend = std::move(backend); }

void WaveOutDevice::Shutdown() { m_backend.reset(); }

MMRESULT WaveOutDevice::Prepare(WAVEHDR* hdr)
{
    std::lock_guard lock(m_mutex);
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Unprepare(WAVEHDR* hdr)
{
    std::lock_guard lock(m_mutex);
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Write(WAVEHDR* hdr)
{
    {
        std::lock_guard lock(m_mutex);
        if (hdr->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (!(hdr->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        // Whole frames only: the stream is written in frames, and a buffer that ended inside a
        // frame would shift every later one.
        if (!hdr->lpData || hdr->dwBufferLength == 0 || hdr->dwBufferLength % 4 != 0)
            return MMSYSERR_INVALPARAM;
        if (m_failed)
            return m_failCode;
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        hdr->lpNext = nullptr;
        m_written += hdr->dwBufferLength;
        hdr->reserved = static_cast<std::uintptr_t>(m_written);
        if (m_tail)
            m_tail->lpNext = hdr;
        else
            m_head = hdr;
        m_tail = hdr;
        if (!m_take)
            m_take = hdr;
    }
    m_backend->Pump();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Reset()
{
    bool failed;
    {
        std::lock_guard lock(m_mutex);
        m_resetting = true;
        failed = m_failed;
    }
    // The backend stops before the buffers go back: once it returns it takes nothing more of
    // them, and what it counts begins at 0 again.
    const MMRESULT r = failed ? MMSYSERR_NOERROR : m_backend->Reset();
    std::lock_guard lock(m_mutex);
    while (m_head)
        ReturnHeadLocked();
    m_take = nullptr;
    m_written = m_taken = m_played = 0;
    m_resetting = false;
    return r;
}

std::int64_t WaveOutDevice::Position()
{
    // Asked outside the lock: the backend takes its own, under which it calls Take and Played.
    bool failed;
    {
        std::lock_guard lock(m_mutex);
        failed = m_failed;
    }
    const std::int64_t now = failed ? 0 : m_backend->PlayedNow();
    std::lock_guard lock(m_mutex);
    PlayedLocked(now);
    return m_played;
}

bool WaveOutDevice::HasQueued()
{
    std::lock_guard lock(m_mutex);
    return m_head != nullptr;
}

std::size_t WaveOutDevice::Take(void* out, std::size_t len)
{
    std::lock_guard lock(m_mutex);
    if (m_resetting || m_failed)
        return 0;
    char* dst = static_cast<char*>(out);
    std::size_t copied = 0;
    while (copied < len && m_take) {
        WAVEHDR* h = m_take;
        const std::int64_t start = EndOf(h) - h->dwBufferLength;
        const auto offset = static_cast<std::size_t>(m_taken - start);
        const std::size_t n = std::min<std::size_t>(h->dwBufferLength - offset, len - copied);
        std::memcpy(dst + copied, h->lpData + offset, n);
        copied += n;
        m_taken += static_cast<std::int64_t>(n);
        if (m_taken == EndOf(h))
            m_take = h->lpNext;
    }
    return copied;
}

void WaveOutDevice::Played(std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (!m_resetting && !m_failed)
        PlayedLocked(bytes);
}

void WaveOutDevice::PlayedLocked(std::int64_t bytes)
{
    // Never back, and never past what the stream was given: a server's estimate between its
    // reports may run ahead while the queue is dry.
    m_played = std::max(m_played, std::min(bytes, m_taken));
    while (m_head && EndOf(m_head) <= m_played)
        ReturnHeadLocked();
}

void WaveOutDevice::Fail(MMRESULT code)
{
    std::lock_guard lock(m_mutex);
    if (m_failed)
        return;
    m_failed = true;
    m_failCode = code;
    PostMessage(m_callback, MM_WOM_ERROR, reinterpret_cast<WPARAM>(m_handle), static_cast<LPARAM>(code));
}

void WaveOutDevice::ReturnHeadLocked()
{
    WAVEHDR* h = m_head;
    m_head = h->lpNext;
    if (!m_head)
        m_tail = nullptr;
    if (m_take == h)
        m_take = m_head;
    h->lpNext = nullptr;
    h->reserved = 0;
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    PostMessage(m_callback, MM_WOM_DONE, reinterpret_cast<WPARAM>(m_handle), reinterpret_cast<LPARAM>(h));
}

}  // namespace corv::audio_detail
