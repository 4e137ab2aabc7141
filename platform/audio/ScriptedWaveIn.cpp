/*
 * Stands in for a capture device: bytes passed to Feed are appended to a pending queue and offered
 * at once to the open device's sink, and whatever the sink leaves is offered again on the next
 * Pump. The state sits in one Impl under one mutex, shared by the test's object and the backend
 * handed out by Open, so it lives until both are gone. The sink is called with that mutex held, so
 * it must not come back into this object from Deliver or Fail.
 */
#include "platform/audio/ScriptedWaveIn.h"

#include <array>
#include <mutex>
#include <vector>

using corv::audio_detail::WaveInBackend;
using corv::audio_detail::WaveInCall;
using corv::audio_detail::WaveInSink;

struct ScriptedWaveIn::Impl final : corv::audio_detail::WaveInTestDevice,
                                    std::enable_shared_from_this<ScriptedWaveIn::Impl> {
    struct Fault {
        WaveInCall call;
        int nth;
        MMRESULT code;
    };

    mutable std::mutex mutex;
    std::vector<char> pending;
    std::size_t consumed = 0;  // bytes at the front of pending already delivered
    WaveInSink* sink = nullptr;
    bool capturing = false;
    std::int64_t holdUs = 0;
    std::array<int, static_cast<std::size_t>(WaveInCall::Count_)> calls{};
    std::vector<Fault> faults;

    // Advances consumed by what the sink took, leaving the rest in place. With 100 bytes pending
    // and 60 taken, consumed becomes 60 and the next call offers the 40 bytes from offset 60; once
    // those go too, both are cleared.
    void DrainLocked()
    {
        if (!sink || consumed == pending.size())
            return;
        consumed += sink->Deliver(pending.data() + consumed, pending.size() - consumed);
        if (consumed == pending.size())
            DropLocked();
    }

    // The two change together because consumed is an offset into pending and must never exceed its
    // size.
    void DropLocked()
    {
        pending.clear();
        consumed = 0;
    }

    MMRESULT OnCall(WaveInCall call) override
    {
        std::lock_guard lock(mutex);
        // Counted before the faults are searched, so nth starts at 1 and a call made to fail still
        // counts. Counts only rise, so a fault matches at most once; if two name the same call and
        // nth, the one added first wins.
        const int n = ++calls[static_cast<std::size_t>(call)];
        for (const Fault& f : faults)
            if (f.call == call && f.nth == n)
                return f.code;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Open(WaveInSink& s, std::unique_ptr<WaveInBackend>& out) override;
};

namespace {

class ScriptedBackend final : public WaveInBackend {
public:
    explicit ScriptedBackend(std::shared_ptr<ScriptedWaveIn::Impl> impl) : m_impl(std::move(impl)) {}

    ~ScriptedBackend() override
    {
        std::lock_guard lock(m_impl->mutex);
        // Clearing the sink lets a later Open succeed instead of returning MMSYSERR_ALLOCATED.
        m_impl->sink = nullptr;
        m_impl->capturing = false;
        m_impl->DropLocked();
    }

    MMRESULT Start() override
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->capturing = true;
        return MMSYSERR_NOERROR;
    }

    void Stop() override
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->capturing = false;
        m_impl->DropLocked();
    }

    void Pump() override
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->DrainLocked();
    }

private:
    std::shared_ptr<ScriptedWaveIn::Impl> m_impl;
};

}  // namespace

MMRESULT ScriptedWaveIn::Impl::Open(WaveInSink& s, std::unique_ptr<WaveInBackend>& out)
{
    std::lock_guard lock(mutex);
    if (sink)
        return MMSYSERR_ALLOCATED;
    sink = &s;
    // The hold time is read only here, so a later HoldFullBuffers leaves an open device as it was.
    sink->HoldFullBuffers(holdUs);
    out = std::make_unique<ScriptedBackend>(shared_from_this());
    return MMSYSERR_NOERROR;
}

// Impl must be owned by a shared_ptr before it is registered, since Open calls shared_from_this.
ScriptedWaveIn::ScriptedWaveIn() : m_impl(std::make_shared<Impl>())
{
    corv::audio_detail::SetWaveInTestDevice(m_impl.get());
}

ScriptedWaveIn::~ScriptedWaveIn() { corv::audio_detail::SetWaveInTestDevice(nullptr); }

void ScriptedWaveIn::Feed(const void* data, std::size_t len)
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->capturing)
        return;
    const char* p = static_cast<const char*>(data);
    m_impl->pending.insert(m_impl->pending.end(), p, p + len);
    m_impl->DrainLocked();
}

void ScriptedWaveIn::HoldFullBuffers(std::int64_t holdUs)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->holdUs = holdUs;
}

std::size_t ScriptedWaveIn::Pending() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->pending.size() - m_impl->consumed;
}

void ScriptedWaveIn::FailStream(MMRESULT code)
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->sink)
        m_impl->sink->Fail(code);
}

void ScriptedWaveIn::FailCall(Call call, int nth, MMRESULT code)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->faults.push_back({call, nth, code});
}

int ScriptedWaveIn::Calls(Call call) const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->calls[static_cast<std::size_t>(call)];
}

int ScriptedWaveIn::TotalCalls() const
{
    std::lock_guard lock(m_impl->mutex);
    int total = 0;
    for (int n : m_impl->calls)
        total += n;
    return total;
}

bool ScriptedWaveIn::IsOpen() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->sink != nullptr;
}

bool ScriptedWaveIn::IsCapturing() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->capturing;
}
