#include "platform/audio/WaveInDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace corv::audio_detail {
namespace {

std::int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Caught-up ticks closer together than this are one: backends may tick more often.
constexpr std::int64_t kTickUs = 90000;
// Held buffers are posted at once when no more than this many are left queued for the device.
constexpr int kLowQueue = 3;

}  // namespace

WaveInDevice::WaveInDevice(HWAVEIN handle, HWND callback) : m_handle(handle), m_callback(callback) {}

WaveInDevice::~WaveInDevice() { Shutdown(); }

void WaveInDevice::SetBackend(std::unique_ptr<WaveInBackend> backend) { m_backend = std::move(backend); }

void WaveInDevice::Shutdown() { m_backend.reset(); }

void WaveInDevice::HoldFullBuffers(std::int64_t holdUs)
{
    std::lock_guard lock(m_mutex);
    m_holdUs = holdUs;
}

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
        ++m_queued;
        capturing = m_started && !m_failed;
        if (capturing)
            FillSilenceLocked();
        // Only sound that found the queue empty waits in the backend; otherwise asking the
        // backend (and taking its lock) for every buffer added would cost for nothing.
        capturing = capturing && m_starved;
    }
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
        m_silence = 0;
        m_lastTickUs = NowUs();
        m_lastPostUs = m_lastTickUs;
        m_loss.Start(m_lastTickUs);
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
        PostHeldLocked(true);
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
        PostHeldLocked(true);
    }
    m_backend->Stop();
    return MMSYSERR_NOERROR;
}

void WaveInDevice::ReturnFull()
{
    std::lock_guard lock(m_mutex);
    PostHeldLocked(true);
}

void WaveInDevice::ReturnNow()
{
    // As Stop takes what the library has received, without stopping.
    bool started;
    {
        std::lock_guard lock(m_mutex);
        started = m_started;
    }
    if (started && m_backend)
        m_backend->Pump();
    std::lock_guard lock(m_mutex);
    if (m_started && m_head && m_head->dwBytesRecorded > 0)
        ReturnHeadLocked();
    PostHeldLocked(true);
}

bool WaveInDevice::HasQueued()
{
    std::lock_guard lock(m_mutex);
    return m_head != nullptr || m_heldHead != nullptr;
}

std::size_t WaveInDevice::Deliver(const void* data, std::size_t len)
{
    std::lock_guard lock(m_mutex);
    if (!m_started || m_failed)
        return 0;
    // Silence owed for lost sound comes first: it stands where the sound was lost.
    if (!FillSilenceLocked()) {
        m_starved = true;
        m_loss.Behind();
        PostHeldLocked(false);
        return 0;
    }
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
    m_loss.Delivered(static_cast<std::int64_t>(taken));
    m_starved = taken < len;
    if (m_starved)
        m_loss.Behind();
    PostHeldLocked(false);
    return taken;
}

bool WaveInDevice::FillSilenceLocked()
{
    while (m_silence > 0 && m_head) {
        WAVEHDR* h = m_head;
        const auto n = static_cast<DWORD>(std::min<std::int64_t>(h->dwBufferLength - h->dwBytesRecorded, m_silence));
        std::memset(h->lpData + h->dwBytesRecorded, 0, n);
        h->dwBytesRecorded += n;
        m_silence -= n;
        if (h->dwBytesRecorded == h->dwBufferLength)
            ReturnHeadLocked();
    }
    return m_silence == 0;
}

void WaveInDevice::Tick(bool caughtUp)
{
    std::lock_guard lock(m_mutex);
    if (!m_started || m_failed)
        return;
    PostHeldLocked(false);
    const std::int64_t now = NowUs();
    if (caughtUp && now - m_lastTickUs < kTickUs)
        return;
    m_lastTickUs = now;
    const std::int64_t lost = m_loss.Tick(now, caughtUp);
    if (lost <= 0)
        return;
    // The backend has just caught up: the sound it could not keep was lost right before what
    // it delivers next, so the silence goes here and the recording's times stay true.
    m_silence += lost;
    m_loss.Delivered(lost);
    FillSilenceLocked();
    PostHeldLocked(true);
    PostLossLocked(lost);
}

void WaveInDevice::Lost(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_started && !m_failed && bytes > 0)
        PostLossLocked(static_cast<std::int64_t>(bytes));
}

void WaveInDevice::PostLossLocked(std::int64_t bytes)
{
    const auto ms = static_cast<LPARAM>(bytes * 1000 / LossClock::kBytesPerSecond);
    PostMessage(m_callback, MM_WIM_LOSS, reinterpret_cast<WPARAM>(m_handle), ms);
}

void WaveInDevice::Fail(MMRESULT code)
{
    std::lock_guard lock(m_mutex);
    if (m_failed)
        return;
    m_failed = true;
    m_failCode = code;
    // What was captured before the failure reaches the window first.
    PostHeldLocked(true);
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
    --m_queued;
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    if (m_heldTail)
        m_heldTail->lpNext = h;
    else
        m_heldHead = h;
    m_heldTail = h;
    if (m_holdUs == 0)
        PostHeldLocked(true);
}

void WaveInDevice::PostHeldLocked(bool force)
{
    if (!m_heldHead)
        return;
    if (!force) {
        const std::int64_t now = NowUs();
        if (now - m_lastPostUs < m_holdUs && m_queued > kLowQueue)
            return;
        m_lastPostUs = now;
    }
    while (WAVEHDR* h = m_heldHead) {
        m_heldHead = h->lpNext;
        h->lpNext = nullptr;
        PostMessage(m_callback, MM_WIM_DATA, reinterpret_cast<WPARAM>(m_handle), reinterpret_cast<LPARAM>(h));
    }
    m_heldTail = nullptr;
}

}  // namespace corv::audio_detail
