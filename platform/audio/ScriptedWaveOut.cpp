/*
 * Stands in for a playback device whose progress is moved by hand: Consume pulls queued sound out
 * of the source, and Play sets the clock that the backend reports through PlayedNow. The two are
 * independent, so sound can be taken long before it counts as heard. The test's object and the
 * backend share one Impl under one mutex, which is held while the source is called, so Take,
 * Played and Fail must not come back into this object.
 */
#include "platform/audio/ScriptedWaveOut.h"

#include "platform/audio/WaveOutBackend.h"

#include <mutex>

using corv::audio_detail::WaveOutBackend;
using corv::audio_detail::WaveOutSource;

struct ScriptedWaveOut::Impl final : corv::audio_detail::WaveOutTestDevice,
                                     std::enable_shared_from_this<ScriptedWaveOut::Impl> {
    mutable std::mutex mutex;
    WaveOutSource* source = nullptr;
    std::int64_t clock = 0;
    int resets = 0;
    MMRESULT openFailure = MMSYSERR_NOERROR;

    MMRESULT Open(WaveOutSource& s, std::unique_ptr<WaveOutBackend>& out) override;
};

namespace {

class ScriptedBackend final : public WaveOutBackend {
public:
    explicit ScriptedBackend(std::shared_ptr<ScriptedWaveOut::Impl> impl) : m_impl(std::move(impl)) {}

    // Clearing the source frees the device for another Open; the count of resets is kept.
    ~ScriptedBackend() override
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->source = nullptr;
        m_impl->clock = 0;
    }

    // The test consumes when it likes: nothing to do when sound is queued.
    void Pump() override {}

    // Only the clock goes back; the source stays attached, so the device remains open.
    MMRESULT Reset() override
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->clock = 0;
        ++m_impl->resets;
        return MMSYSERR_NOERROR;
    }

    std::int64_t PlayedNow() override
    {
        std::lock_guard lock(m_impl->mutex);
        return m_impl->clock;
    }

private:
    std::shared_ptr<ScriptedWaveOut::Impl> m_impl;
};

}  // namespace

MMRESULT ScriptedWaveOut::Impl::Open(WaveOutSource& s, std::unique_ptr<WaveOutBackend>& out)
{
    std::lock_guard lock(mutex);
    // The planned failure is used up by one open, and it is tested before the check for a device
    // already open. FailOpen(MMSYSERR_NOERROR) withdraws it.
    if (const MMRESULT r = openFailure) {
        openFailure = MMSYSERR_NOERROR;
        return r;
    }
    if (source)
        return MMSYSERR_ALLOCATED;
    source = &s;
    clock = 0;
    out = std::make_unique<ScriptedBackend>(shared_from_this());
    return MMSYSERR_NOERROR;
}

ScriptedWaveOut::ScriptedWaveOut() : m_impl(std::make_shared<Impl>())
{
    corv::audio_detail::SetWaveOutTestDevice(m_impl.get());
}

ScriptedWaveOut::~ScriptedWaveOut() { corv::audio_detail::SetWaveOutTestDevice(nullptr); }

std::vector<char> ScriptedWaveOut::Consume(std::size_t len)
{
    std::vector<char> out(len);
    std::lock_guard lock(m_impl->mutex);
    // The vector is made full size first because Take writes straight into it, then cut to what
    // was taken: asking for 4096 with 1000 queued gives 1000 bytes, and with no open device the
    // result is empty.
    out.resize(m_impl->source ? m_impl->source->Take(out.data(), len) : 0);
    return out;
}

void ScriptedWaveOut::Play(std::int64_t bytes)
{
    std::lock_guard lock(m_impl->mutex);
    // This is a position, not a step: Play(400) then Play(1000) leaves the clock at 1000. It is
    // stored before the source is told.
    m_impl->clock = bytes;
    if (m_impl->source)
        m_impl->source->Played(bytes);
}

void ScriptedWaveOut::FailStream(MMRESULT code)
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->source)
        m_impl->source->Fail(code);
}

void ScriptedWaveOut::FailOpen(MMRESULT code)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->openFailure = code;
}

bool ScriptedWaveOut::IsOpen() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->source != nullptr;
}

int ScriptedWaveOut::Resets() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->resets;
}
