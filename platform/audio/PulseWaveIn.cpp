// Capture through libpulse: a record stream on the default source, run by a threaded main loop.
//
// All callbacks run on the loop's thread with the loop locked; the UI thread takes the same
// lock for Start, Stop and Pump. Data is read with peek/drop and only dropped once the device
// took all of it, so while no buffer is queued the rest stays in the stream.

#include "platform/audio/PulseConnection.h"
#include "platform/audio/WaveInBackend.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/error.h>
#include <pulse/timeval.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <memory>

namespace corv::audio_detail {
namespace {

// Small fragments so that a stop loses little and buffers come back evenly.
constexpr pa_usec_t kFragmentUsec = 30 * PA_USEC_PER_MSEC;
// What the server should hold while the program stands still or falls behind: a minute, about
// 10 MB. Servers cap it (PulseAudio and pipewire-pulse at 4 MiB, about 24 s); sound beyond that
// is dropped by the server and found by the device's loss check.
constexpr pa_usec_t kHoldUsec = 60 * PA_USEC_PER_SEC;
// How often the device checks the delivered sound against the clock. While sound arrives the
// check rides on its arrival; the timer only fires when nothing came for twice as long, so that
// a stall is still seen, and costs no wake-up of its own otherwise.
constexpr pa_usec_t kTickUsec = 100 * PA_USEC_PER_MSEC;

class PulseWaveIn final : public WaveInBackend {
public:
    explicit PulseWaveIn(WaveInSink& sink) : m_sink(sink) {}
    ~PulseWaveIn() override;

    PulseOpen Open(const char* source, int timeoutMs, MMRESULT& error);

    MMRESULT Start() override;
    void Stop() override;
    void Pump() override;

private:
    static void OnStreamState(pa_stream* s, void* self);
    static void OnRead(pa_stream* s, std::size_t bytes, void* self);
    static void OnMoved(pa_stream* s, void* self);
    static void OnMovedSourceInfo(pa_context* c, const pa_source_info* info, int eol, void* self);
    static void OnTimeout(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
    static void OnTick(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);

    // With the loop locked and the timeout armed: until the stream is ready (true), fails, or
    // the timeout fires.
    bool WaitUntilStreamReady(MMRESULT& error);
    // The device's check of the delivered sound against the clock, and the timer put off.
    void TickLocked();
    void StreamFailed(int err);
    void DrainLocked();
    void DropAllLocked();

    WaveInSink& m_sink;
    std::shared_ptr<PulseConnection> m_connection;
    pa_threaded_mainloop* m_loop = nullptr;  // the connection's
    pa_context* m_context = nullptr;         // the connection's
    pa_stream* m_stream = nullptr;
    pa_time_event* m_timer = nullptr;
    pa_time_event* m_tick = nullptr;
    bool m_opened = false;    // past Open: failures now go to the sink
    bool m_timedOut = false;
    bool m_failed = false;
    std::size_t m_offset = 0; // bytes of the peeked fragment already delivered
    pa_usec_t m_nextTick = 0; // when sound that arrives brings the next check
    pa_operation* m_infoOp = nullptr;  // asking for the description of the input moved to
};

PulseWaveIn::~PulseWaveIn()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_timer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_timer);
    if (m_tick)
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_tick);
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        if (m_infoOp) {
            pa_operation_cancel(m_infoOp);
            pa_operation_unref(m_infoOp);
        }
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Once the lock is released no callback of this stream runs any more; the connection stays.
}

PulseOpen PulseWaveIn::Open(const char* source, int timeoutMs, MMRESULT& error)
{
    PulseOpen result = PulseOpen::Failed;
    m_connection = PulseConnection::Get(timeoutMs, result, error);
    if (!m_connection)
        return result;
    m_loop = m_connection->Loop();
    m_context = m_connection->Context();

    pa_threaded_mainloop_lock(m_loop);
    struct Unlock {
        pa_threaded_mainloop* loop;
        ~Unlock() { pa_threaded_mainloop_unlock(loop); }
    } unlock{m_loop};

    m_timer = pa_context_rttime_new(m_context, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC,
                                    OnTimeout, this);
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "corvantis");
    m_stream = pa_stream_new_with_proplist(m_context, "録音", &kPulseSampleFormat, &map, props);
    pa_proplist_free(props);
    if (!m_stream) {
        error = MMSYSERR_NOMEM;
        return PulseOpen::Failed;
    }
    pa_stream_set_state_callback(m_stream, OnStreamState, this);
    pa_stream_set_read_callback(m_stream, OnRead, this);
    pa_stream_set_moved_callback(m_stream, OnMoved, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kHoldUsec, &kPulseSampleFormat));
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &kPulseSampleFormat));
    // Movable: the desktop's sound settings may route the recording to another input, and the
    // server moves it when its input goes away; the user is told which input records then.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_stream, source, &attr, flags) < 0) {
        error = ErrorFromPulse(pa_context_errno(m_context));
        return PulseOpen::Failed;
    }
    if (!WaitUntilStreamReady(error))
        return PulseOpen::Failed;
    pa_threaded_mainloop_get_api(m_loop)->time_free(m_timer);
    m_timer = nullptr;
    m_tick = pa_context_rttime_new(m_context, pa_rtclock_now() + kTickUsec, OnTick, this);
    m_sink.HoldFullBuffers(kRealInputHoldUs);
    m_opened = true;
    error = MMSYSERR_NOERROR;
    return PulseOpen::Opened;
}

MMRESULT PulseWaveIn::Start()
{
    pa_threaded_mainloop_lock(m_loop);
    MMRESULT result = MMSYSERR_NODRIVER;
    if (!m_failed) {
        // Whatever is left from before a stop is old sound.
        DropAllLocked();
        if (pa_operation* op = pa_stream_cork(m_stream, 0, nullptr, nullptr)) {
            pa_operation_unref(op);
            result = MMSYSERR_NOERROR;
        } else {
            result = ErrorFromPulse(pa_context_errno(m_context));
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return result;
}

bool PulseWaveIn::WaitUntilStreamReady(MMRESULT& error)
{
    for (;;) {
        const pa_stream_state_t st = pa_stream_get_state(m_stream);
        if (st == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(st)) {
            error = ErrorFromPulse(pa_context_errno(m_context));
            return false;
        }
        if (m_timedOut) {
            error = MMSYSERR_NODRIVER;
            return false;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
}

void PulseWaveIn::Stop()
{
    pa_threaded_mainloop_lock(m_loop);
    if (!m_failed) {
        if (pa_operation* op = pa_stream_cork(m_stream, 1, nullptr, nullptr))
            pa_operation_unref(op);
        DropAllLocked();
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseWaveIn::Pump()
{
    pa_threaded_mainloop_lock(m_loop);
    DrainLocked();
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseWaveIn::DrainLocked()
{
    static const char kSilence[4096] = {};
    while (!m_failed && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        const void* data = nullptr;
        std::size_t len = 0;
        if (pa_stream_peek(m_stream, &data, &len) < 0 || len == 0)
            return;
        while (m_offset < len) {
            std::size_t n;
            if (data) {
                n = m_sink.Deliver(static_cast<const char*>(data) + m_offset, len - m_offset);
            } else {
                // A hole in the stream: sound lost, its time kept with silence.
                if (m_offset == 0)
                    m_sink.Lost(len);
                n = m_sink.Deliver(kSilence, std::min(sizeof kSilence, len - m_offset));
            }
            if (n == 0)
                return;  // queue empty or not capturing: the rest waits in the stream
            m_offset += n;
        }
        pa_stream_drop(m_stream);
        m_offset = 0;
    }
}

void PulseWaveIn::DropAllLocked()
{
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    const void* data = nullptr;
    std::size_t len = 0;
    while (pa_stream_peek(m_stream, &data, &len) == 0 && len > 0)
        pa_stream_drop(m_stream);
    m_offset = 0;
}

void PulseWaveIn::StreamFailed(int err)
{
    if (m_failed)
        return;
    m_failed = true;
    m_sink.Fail(ErrorFromPulse(err));
}

void PulseWaveIn::OnStreamState(pa_stream* s, void* self)
{
    auto* me = static_cast<PulseWaveIn*>(self);
    if (me->m_opened && !PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        me->StreamFailed(pa_context_errno(me->m_context));
    pa_threaded_mainloop_signal(me->m_loop, 0);
}

void PulseWaveIn::OnRead(pa_stream*, std::size_t, void* self)
{
    auto* me = static_cast<PulseWaveIn*>(self);
    if (!me->m_opened)
        return;
    me->DrainLocked();
    if (pa_rtclock_now() >= me->m_nextTick)
        me->TickLocked();
}

void PulseWaveIn::OnMoved(pa_stream* s, void* self)
{
    auto* me = static_cast<PulseWaveIn*>(self);
    if (!me->m_opened || me->m_failed)
        return;
    const char* name = pa_stream_get_device_name(s);
    if (me->m_infoOp) {
        pa_operation_cancel(me->m_infoOp);
        pa_operation_unref(me->m_infoOp);
    }
    me->m_infoOp = name ? pa_context_get_source_info_by_name(me->m_context, name, OnMovedSourceInfo, me) : nullptr;
    if (!me->m_infoOp)
        me->m_sink.Moved(name ? name : "");
}

void PulseWaveIn::OnMovedSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* me = static_cast<PulseWaveIn*>(self);
    if (eol < 0 && me->m_infoOp) {
        // No such input any more: named by what the stream says.
        const char* name = pa_stream_get_device_name(me->m_stream);
        me->m_sink.Moved(name ? name : "");
    }
    if (info)
        me->m_sink.Moved(info->description ? info->description : info->name);
    if (eol != 0 && me->m_infoOp) {
        pa_operation_unref(me->m_infoOp);
        me->m_infoOp = nullptr;
    }
}

void PulseWaveIn::OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* me = static_cast<PulseWaveIn*>(self);
    me->m_timedOut = true;
    pa_threaded_mainloop_signal(me->m_loop, 0);
}

void PulseWaveIn::OnTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<PulseWaveIn*>(self)->TickLocked();
}

void PulseWaveIn::TickLocked()
{
    if (!m_failed && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        // Caught up: nothing of the stream waits here. Data still in the socket shows up
        // before the device's check, which waits for a few caught-up ticks in a row.
        const std::size_t readable = pa_stream_readable_size(m_stream);
        m_sink.Tick(m_offset == 0 && readable == 0);
    }
    // While sound comes, its arrival brings the next check before the timer would.
    const pa_usec_t now = pa_rtclock_now();
    m_nextTick = now + kTickUsec;
    pa_context_rttime_restart(m_context, m_tick, now + 2 * kTickUsec);
}

}  // namespace

PulseOpen OpenPulseWaveIn(WaveInSink& sink, const char* source, int timeoutMs, std::unique_ptr<WaveInBackend>& out,
                          MMRESULT& error)
{
    auto backend = std::make_unique<PulseWaveIn>(sink);
    const PulseOpen result = backend->Open(source, timeoutMs, error);
    if (result == PulseOpen::Opened)
        out = std::move(backend);
    return result;
}

}  // namespace corv::audio_detail

namespace corv::audio_detail {

bool ListPulseSources(int timeoutMs, std::vector<SourceInfo>& out)
{
    out.clear();
    PulseOpen result = PulseOpen::Failed;
    MMRESULT error = MMSYSERR_NOERROR;
    const std::shared_ptr<PulseConnection> connection = PulseConnection::Get(timeoutMs, result, error);
    if (!connection)
        return false;
    struct Listing {
        pa_threaded_mainloop* loop;
        std::vector<SourceInfo> inputs, monitors;
        bool done = false;
    } listing{connection->Loop(), {}, {}};
    pa_threaded_mainloop_lock(listing.loop);
    pa_operation* op = pa_context_get_source_info_list(
        connection->Context(),
        [](pa_context*, const pa_source_info* info, int eol, void* self) {
            auto* l = static_cast<Listing*>(self);
            if (info) {
                SourceInfo s{info->name ? info->name : "", info->description ? info->description : ""};
                if (s.description.empty())
                    s.description = s.name;
                (info->monitor_of_sink == PA_INVALID_INDEX ? l->inputs : l->monitors).push_back(std::move(s));
            }
            if (eol != 0) {
                l->done = true;
                pa_threaded_mainloop_signal(l->loop, 0);
            }
        },
        &listing);
    const pa_usec_t deadline = pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC;
    while (op && !listing.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING && pa_rtclock_now() < deadline)
        pa_threaded_mainloop_wait(listing.loop);
    if (op) {
        if (!listing.done)
            pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(listing.loop);
    if (!listing.done)
        return false;
    out = std::move(listing.inputs);
    out.insert(out.end(), listing.monitors.begin(), listing.monitors.end());
    return true;
}

}  // namespace corv::audio_detail
