/*
 * Keeps one libpulse context and its loop thread for the process and hands it out through shared
 * ownership. Get reuses the kept context only while it is ready; otherwise it has Connect build a
 * new one and wait for it with the loop locked. The context and timer callbacks run on the loop's
 * thread and merely wake that wait, which then reads the state itself. A connection is kept only
 * once it is ready, so a failed attempt leaves nothing behind and the next Get tries afresh.
 */
#include "platform/audio/PulseConnection.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

namespace corv::audio_detail {

// Codes that mean there is no server or source to talk to become MMSYSERR_NODRIVER; the rest,
// PA_ERR_TIMEOUT for example, become MMSYSERR_ERROR.
MMRESULT ErrorFromPulse(int err)
{
    switch (err) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_KILLED:
    case PA_ERR_NOENTITY:
    case PA_ERR_NODATA:
        return MMSYSERR_NODRIVER;
    default:
        return MMSYSERR_ERROR;
    }
}

namespace {
std::shared_ptr<PulseConnection> g_connection;
}  // namespace

PulseConnection::~PulseConnection()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_context) {
        // Cleared first, since disconnecting changes the state and would call back into an object
        // being destroyed.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    // The lock must be released before the stop, which joins the loop's thread: that thread needs
    // the lock to finish.
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

std::shared_ptr<PulseConnection> PulseConnection::Get(int timeoutMs, PulseOpen& result, MMRESULT& error)
{
    if (g_connection) {
        pa_threaded_mainloop_lock(g_connection->m_loop);
        const bool ready = pa_context_get_state(g_connection->m_context) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(g_connection->m_loop);
        if (ready)
            return g_connection;
        // The server went away or restarted: a new connection, to whatever answers now.
        g_connection.reset();
    }
    auto connection = std::make_shared<PulseConnection>();
    result = connection->Connect(timeoutMs, error);
    if (result != PulseOpen::Opened)
        return nullptr;
    g_connection = connection;
    return connection;
}

PulseOpen PulseConnection::Connect(int timeoutMs, MMRESULT& error)
{
    // Stands for the early failures below; later steps overwrite it.
    error = MMSYSERR_NOMEM;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return PulseOpen::Failed;
    // The properties by which the server and the desktop's sound settings know the program and
    // remember where the user routed its recording.
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Corvantis");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "corvantis");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "corvantis");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Corvantis", props);
    pa_proplist_free(props);
    if (!m_context)
        return PulseOpen::Failed;
    // Set before connecting so that no state change is missed. No lock is needed yet, as the
    // loop's thread starts only further down.
    pa_context_set_state_callback(m_context, OnContextState, this);
    // Never start a server: without one we fall back to ALSA or fail.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = MMSYSERR_NODRIVER;
        return PulseOpen::NoServer;
    }
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return PulseOpen::Failed;

    pa_threaded_mainloop_lock(m_loop);
    struct Unlock {
        pa_threaded_mainloop* loop;
        ~Unlock() { pa_threaded_mainloop_unlock(loop); }
    } unlock{m_loop};

    pa_time_event* timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC, OnTimeout, this);
    // Declared after the unlock guard and so destroyed before it: the timer is freed while the
    // loop is still locked.
    struct FreeTimer {
        pa_threaded_mainloop* loop;
        pa_time_event* timer;
        ~FreeTimer()
        {
            if (timer)
                pa_threaded_mainloop_get_api(loop)->time_free(timer);
        }
    } freeTimer{m_loop, timer};
    return WaitUntilContextReady(error);
}

// The state is read before each wait, because it may have changed before the lock was taken. Ready
// is tested ahead of the timeout, so a connection that completes just as the timer fires still
// counts. The wait releases the lock while it sleeps, which lets the callbacks run.
PulseOpen PulseConnection::WaitUntilContextReady(MMRESULT& error)
{
    for (;;) {
        const pa_context_state_t st = pa_context_get_state(m_context);
        if (st == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(st)) {
            // Refused or no socket: nobody is there.
            error = MMSYSERR_NODRIVER;
            return PulseOpen::NoServer;
        }
        if (m_timedOut) {
            error = MMSYSERR_NODRIVER;
            return PulseOpen::Failed;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    error = MMSYSERR_NOERROR;
    return PulseOpen::Opened;
}

void PulseConnection::OnContextState(pa_context*, void* self)
{
    // A stream of a context that fails fails too; its own callback tells the device.
    pa_threaded_mainloop_signal(static_cast<PulseConnection*>(self)->m_loop, 0);
}

void PulseConnection::OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* me = static_cast<PulseConnection*>(self);
    me->m_timedOut = true;
    pa_threaded_mainloop_signal(me->m_loop, 0);
}

}  // namespace corv::audio_detail
