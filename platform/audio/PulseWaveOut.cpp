// Playback through libpulse: a playback stream on the default sink, run by the connection's
// threaded main loop.
//
// All callbacks run on the loop's thread with the loop locked; the UI thread takes the same
// lock for Pump, Reset and PlayedNow. The stream asks for sound and is given what the device's
// queue holds; a stream that finds the queue dry waits (prebuffering one frame), so nothing
// written later is skipped. What has been heard is the stream's own clock (the server's read
// index less the sink's latency, interpolated between the server's reports); since that clock
// stops short of the end once the queue is dry, the stream is drained then: once the drain is
// done and the sink's own latency has passed, everything written before it has been heard. A reset replaces the stream, so that its
// clock starts again from 0 with nothing old left in the server.

#include "platform/audio/PulseConnection.h"
#include "platform/audio/WaveOutBackend.h"

#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <memory>

namespace corv::audio_detail {
namespace {

// The server's buffer for the stream: what a reset discards, and what the play head's clock
// may trail what was handed over by.
constexpr pa_usec_t kTargetUsec = 150 * PA_USEC_PER_MSEC;
// How often the played count is reported, which returns the buffers heard.
constexpr pa_usec_t kTickUsec = 50 * PA_USEC_PER_MSEC;

class PulseWaveOut final : public WaveOutBackend {
public:
    explicit PulseWaveOut(WaveOutSource& source) : m_source(source) {}
    ~PulseWaveOut() override;

    PulseOpen Open(int timeoutMs, MMRESULT& error);

    void Pump() override;
    MMRESULT Reset() override;
    std::int64_t PlayedNow() override;

private:
    // Makes and connects a stream, waiting until it is ready or timeoutMs has passed.
    MMRESULT MakeStreamLocked(int timeoutMs);
    void DropStreamLocked();
    void FillLocked(std::size_t room);
    std::int64_t PlayedLocked();
    void DrainLocked();

    static void OnStreamState(pa_stream* s, void* self);
    static void OnWrite(pa_stream* s, std::size_t bytes, void* self);
    static void OnDrained(pa_stream* s, int success, void* self);
    static void OnDrainTiming(pa_stream* s, int success, void* self);
    static void OnDrainHeard(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
    static void OnTimeout(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
    static void OnTick(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);

    WaveOutSource& m_source;
    std::shared_ptr<PulseConnection> m_connection;
    pa_threaded_mainloop* m_loop = nullptr;  // the connection's
    pa_context* m_context = nullptr;         // the connection's
    pa_stream* m_stream = nullptr;
    pa_time_event* m_tick = nullptr;
    pa_operation* m_drain = nullptr;       // a drain, then the timing asked for after it
    pa_time_event* m_drainHeard = nullptr;  // when the drained sound has passed the sink
    bool m_ready = false;     // the stream is connected: failures now go to the source
    bool m_timedOut = false;
    bool m_failed = false;
    std::int64_t m_written = 0;     // bytes handed to this stream
    std::int64_t m_drainFrom = 0;   // m_written when the pending drain was asked for
    std::int64_t m_drained = 0;     // bytes known heard by a finished drain
};

PulseWaveOut::~PulseWaveOut()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_tick)
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_tick);
    DropStreamLocked();
    pa_threaded_mainloop_unlock(m_loop);
    // Once the lock is released no callback of this stream runs any more; the connection stays.
}

PulseOpen PulseWaveOut::Open(int timeoutMs, MMRESULT& error)
{
    PulseOpen result = PulseOpen::Failed;
    m_connection = PulseConnection::Get(timeoutMs, result, error);
    if (!m_connection)
        return result;
    m_loop = m_connection->Loop();
    m_context = m_connection->Context();
    pa_threaded_mainloop_lock(m_loop);
    error = MakeStreamLocked(timeoutMs);
    if (error == MMSYSERR_NOERROR)
        m_tick = pa_context_rttime_new(m_context, pa_rtclock_now() + kTickUsec, OnTick, this);
    pa_threaded_mainloop_unlock(m_loop);
    return error == MMSYSERR_NOERROR ? PulseOpen::Opened : PulseOpen::Failed;
}

MMRESULT PulseWaveOut::MakeStreamLocked(int timeoutMs)
{
    m_ready = false;
    m_timedOut = false;
    m_written = m_drainFrom = m_drained = 0;
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "corvantis");
    m_stream = pa_stream_new_with_proplist(m_context, "再生", &kPulseSampleFormat, &map, props);
    pa_proplist_free(props);
    if (!m_stream)
        return MMSYSERR_NOMEM;
    pa_stream_set_state_callback(m_stream, OnStreamState, this);
    pa_stream_set_write_callback(m_stream, OnWrite, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetUsec, &kPulseSampleFormat));
    // One frame: playback begins with the first buffer however short, and a dry queue makes the
    // stream wait for more instead of letting its clock run past the sound still to come.
    attr.prebuf = 4;
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        const MMRESULT r = ErrorFromPulse(pa_context_errno(m_context));
        DropStreamLocked();
        return r;
    }
    pa_time_event* timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC, OnTimeout, this);
    MMRESULT result = MMSYSERR_NOERROR;
    for (;;) {
        const pa_stream_state_t st = pa_stream_get_state(m_stream);
        if (st == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(st)) {
            result = ErrorFromPulse(pa_context_errno(m_context));
            break;
        }
        if (m_timedOut) {
            result = MMSYSERR_NODRIVER;
            break;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    if (timer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    if (result != MMSYSERR_NOERROR) {
        DropStreamLocked();
        return result;
    }
    m_ready = true;
    return MMSYSERR_NOERROR;
}

void PulseWaveOut::DropStreamLocked()
{
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    if (m_drain) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    if (m_drainHeard) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_drainHeard);
        m_drainHeard = nullptr;
    }
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    m_ready = false;
}

void PulseWaveOut::Pump()
{
    pa_threaded_mainloop_lock(m_loop);
    if (m_ready && !m_failed) {
        const std::size_t room = pa_stream_writable_size(m_stream);
        if (room != static_cast<std::size_t>(-1) && room > 0)
            FillLocked(room);
    }
    pa_threaded_mainloop_unlock(m_loop);
}

MMRESULT PulseWaveOut::Reset()
{
    pa_threaded_mainloop_lock(m_loop);
    MMRESULT result = MMSYSERR_NODRIVER;
    if (!m_failed) {
        DropStreamLocked();
        result = MakeStreamLocked(1500);
        if (result != MMSYSERR_NOERROR) {
            m_failed = true;
            m_source.Fail(result);
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return result;
}

std::int64_t PulseWaveOut::PlayedNow()
{
    pa_threaded_mainloop_lock(m_loop);
    const std::int64_t played = PlayedLocked();
    pa_threaded_mainloop_unlock(m_loop);
    return played;
}

std::int64_t PulseWaveOut::PlayedLocked()
{
    // The clock alone never reaches the end of what was written: only a drain tells that the
    // sink has let the last of it go (a stream closed earlier loses what the sink still holds).
    pa_usec_t usec = 0;
    std::int64_t clock = 0;
    if (m_ready && pa_stream_get_time(m_stream, &usec) == 0)
        clock = std::min(static_cast<std::int64_t>(pa_usec_to_bytes(usec, &kPulseSampleFormat)), m_written - 4);
    return std::min(std::max(clock, m_drained), m_written);
}

void PulseWaveOut::FillLocked(std::size_t room)
{
    if (room == static_cast<std::size_t>(-1))
        return;
    bool dry = false;
    while (room > 0) {
        void* data = nullptr;
        std::size_t n = room;
        if (pa_stream_begin_write(m_stream, &data, &n) < 0 || !data || n == 0)
            return;
        n -= n % 4;
        const std::size_t got = n ? m_source.Take(data, n) : 0;
        if (got == 0) {
            pa_stream_cancel_write(m_stream);
            dry = true;
            break;
        }
        if (pa_stream_write(m_stream, data, got, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        m_written += static_cast<std::int64_t>(got);
        room -= std::min(room, got);
        if (got < n) {
            dry = true;
            break;
        }
    }
    // The queue ran dry: once the server has played what it holds, all of it was heard.
    if (dry && m_written > m_drained && !m_drain && !m_drainHeard)
        DrainLocked();
}

void PulseWaveOut::DrainLocked()
{
    m_drainFrom = m_written;
    m_drain = pa_stream_drain(m_stream, OnDrained, this);
}

void PulseWaveOut::OnDrained(pa_stream* s, int success, void* self)
{
    auto* me = static_cast<PulseWaveOut*>(self);
    if (!me->m_drain)
        return;
    pa_operation_unref(me->m_drain);
    me->m_drain = nullptr;
    // The server has handed everything to the sink, which still holds its latency's worth.
    if (success)
        me->m_drain = pa_stream_update_timing_info(s, OnDrainTiming, me);
}

void PulseWaveOut::OnDrainTiming(pa_stream* s, int, void* self)
{
    auto* me = static_cast<PulseWaveOut*>(self);
    if (!me->m_drain)
        return;
    pa_operation_unref(me->m_drain);
    me->m_drain = nullptr;
    const pa_timing_info* ti = pa_stream_get_timing_info(s);
    const pa_usec_t left = ti ? ti->sink_usec + ti->transport_usec : 0;
    me->m_drainHeard = pa_context_rttime_new(me->m_context, pa_rtclock_now() + left, OnDrainHeard, me);
}

void PulseWaveOut::OnDrainHeard(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self)
{
    auto* me = static_cast<PulseWaveOut*>(self);
    api->time_free(e);
    me->m_drainHeard = nullptr;
    me->m_drained = std::max(me->m_drained, me->m_drainFrom);
    me->m_source.Played(me->PlayedLocked());
    // Sound written while the drain ran is drained in turn, once the queue is dry again.
    if (me->m_written > me->m_drained)
        me->FillLocked(pa_stream_writable_size(me->m_stream));
}

void PulseWaveOut::OnStreamState(pa_stream* s, void* self)
{
    auto* me = static_cast<PulseWaveOut*>(self);
    if (me->m_ready && !me->m_failed && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
        me->m_failed = true;
        me->m_source.Fail(ErrorFromPulse(pa_context_errno(me->m_context)));
    }
    pa_threaded_mainloop_signal(me->m_loop, 0);
}

void PulseWaveOut::OnWrite(pa_stream*, std::size_t bytes, void* self)
{
    auto* me = static_cast<PulseWaveOut*>(self);
    if (me->m_ready && !me->m_failed)
        me->FillLocked(bytes);
}

void PulseWaveOut::OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* me = static_cast<PulseWaveOut*>(self);
    me->m_timedOut = true;
    pa_threaded_mainloop_signal(me->m_loop, 0);
}

void PulseWaveOut::OnTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* me = static_cast<PulseWaveOut*>(self);
    if (me->m_ready && !me->m_failed && me->m_written > 0)
        me->m_source.Played(me->PlayedLocked());
    pa_context_rttime_restart(me->m_context, me->m_tick, pa_rtclock_now() + kTickUsec);
}

}  // namespace

PulseOpen OpenPulseWaveOut(WaveOutSource& source, int timeoutMs, std::unique_ptr<WaveOutBackend>& out,
                           MMRESULT& error)
{
    auto backend = std::make_unique<PulseWaveOut>(source);
    const PulseOpen result = backend->Open(timeoutMs, error);
    if (result == PulseOpen::Opened)
        out = std::move(backend);
    return result;
}

}  // namespace corv::audio_detail
