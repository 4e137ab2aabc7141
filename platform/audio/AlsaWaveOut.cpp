// Playback through ALSA's default PCM, for systems without a sound server. A thread of ours
// owns the PCM: it takes sound from the device's queue a period at a time, writes it, and
// reports what has been heard (what was written less the PCM's delay). A dry queue lets the PCM
// run empty (an underrun, recovered at the next write), so nothing written later is skipped.

#include "platform/audio/WaveOutBackend.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace corv::audio_detail {
namespace {

constexpr unsigned kRate = 44100;
constexpr std::size_t kFrameBytes = 4;
constexpr snd_pcm_uframes_t kPeriodFrames = 882;   // 20 ms
constexpr snd_pcm_uframes_t kBufferFrames = 6615;  // 150 ms: what a reset discards
constexpr int kPollMs = 20;

class AlsaWaveOut final : public WaveOutBackend {
public:
    explicit AlsaWaveOut(WaveOutSource& source) : m_source(source) {}
    ~AlsaWaveOut() override;

    MMRESULT Open();

    void Pump() override;
    MMRESULT Reset() override;
    std::int64_t PlayedNow() override { return m_playedNow.load(); }

private:
    void Run();
    // On the thread: what has been heard of what was written.
    std::int64_t Heard();

    WaveOutSource& m_source;
    snd_pcm_t* m_pcm = nullptr;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_quit = false;
    bool m_pumped = false;
    unsigned m_resets = 0;   // asked for by Reset
    unsigned m_handled = 0;  // carried out by the thread
    std::atomic<std::int64_t> m_playedNow{0};

    // Touched by the thread only.
    std::vector<char> m_chunk = std::vector<char>(kPeriodFrames * kFrameBytes);
    std::size_t m_chunkPos = 0;
    std::size_t m_chunkEnd = 0;
    std::int64_t m_written = 0;
    std::atomic<bool> m_failed{false};
};

AlsaWaveOut::~AlsaWaveOut()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    if (m_pcm) {
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
    }
}

MMRESULT AlsaWaveOut::Open()
{
    // Non-blocking, so that neither the open nor a write can hang on a stuck device.
    if (snd_pcm_open(&m_pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        m_pcm = nullptr;
        return MMSYSERR_NODRIVER;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t period = kPeriodFrames;
    snd_pcm_uframes_t buffer = kBufferFrames;
    if (snd_pcm_hw_params_any(m_pcm, hw) < 0 ||
        snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE) < 0 ||
        snd_pcm_hw_params_set_channels(m_pcm, hw, 2) < 0 ||
        snd_pcm_hw_params_set_rate(m_pcm, hw, kRate, 0) < 0)
        return WAVERR_BADFORMAT;
    snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &buffer);
    if (snd_pcm_hw_params(m_pcm, hw) < 0)
        return MMSYSERR_ERROR;
    // Playback starts with the first frame written: a buffer shorter than a period plays too.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(m_pcm, sw) < 0 || snd_pcm_sw_params_set_start_threshold(m_pcm, sw, 1) < 0 ||
        snd_pcm_sw_params(m_pcm, sw) < 0)
        return MMSYSERR_ERROR;
    if (snd_pcm_prepare(m_pcm) < 0)
        return MMSYSERR_ERROR;
    m_thread = std::thread([this] { Run(); });
    return MMSYSERR_NOERROR;
}

void AlsaWaveOut::Pump()
{
    {
        std::lock_guard lock(m_mutex);
        m_pumped = true;
    }
    m_wake.notify_all();
}

MMRESULT AlsaWaveOut::Reset()
{
    std::unique_lock lock(m_mutex);
    const unsigned reset = ++m_resets;
    m_wake.notify_all();
    m_done.wait(lock, [&] { return m_handled == reset; });
    return m_failed ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
}

std::int64_t AlsaWaveOut::Heard()
{
    snd_pcm_sframes_t delay = 0;
    // Stopped by an underrun (or not started): nothing written is left to play.
    if (snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING || snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0)
        delay = 0;
    const std::int64_t pending = static_cast<std::int64_t>(delay) * static_cast<std::int64_t>(kFrameBytes) +
                                 static_cast<std::int64_t>(m_chunkEnd - m_chunkPos);
    return m_written > pending ? m_written - pending : 0;
}

void AlsaWaveOut::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_handled != m_resets) {
            const unsigned reset = m_resets;
            lock.unlock();
            if (!m_failed) {
                snd_pcm_drop(m_pcm);
                snd_pcm_prepare(m_pcm);
            }
            m_chunkPos = m_chunkEnd = 0;
            m_written = 0;
            m_playedNow = 0;
            lock.lock();
            m_handled = reset;
            m_done.notify_all();
            continue;
        }
        m_pumped = false;
        lock.unlock();
        bool dry = false;
        bool playingOut = false;
        if (!m_failed) {
            if (m_chunkPos == m_chunkEnd) {
                m_chunkPos = 0;
                m_chunkEnd = m_source.Take(m_chunk.data(), m_chunk.size());
                m_written += static_cast<std::int64_t>(m_chunkEnd);
                dry = m_chunkEnd == 0;
            }
            if (m_chunkPos < m_chunkEnd) {
                const auto frames = static_cast<snd_pcm_uframes_t>((m_chunkEnd - m_chunkPos) / kFrameBytes);
                const snd_pcm_sframes_t r = snd_pcm_writei(m_pcm, m_chunk.data() + m_chunkPos, frames);
                if (r > 0) {
                    m_chunkPos += static_cast<std::size_t>(r) * kFrameBytes;
                } else if (r == -EAGAIN) {
                    snd_pcm_wait(m_pcm, kPollMs);
                } else if (snd_pcm_recover(m_pcm, static_cast<int>(r), 1) < 0) {
                    m_failed = true;
                    m_source.Fail(MMSYSERR_NODRIVER);
                }
            }
            if (!m_failed) {
                const std::int64_t heard = Heard();
                m_playedNow = heard;
                m_source.Played(heard);
                playingOut = dry && heard < m_written;
                dry = dry && !playingOut;
            }
        }
        lock.lock();
        if (!m_pumped && m_handled == m_resets && !m_quit) {
            if (dry || m_failed)
                m_wake.wait(lock);
            else if (playingOut)  // the queue is dry but the PCM still plays: look again soon
                m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs));
        }
    }
}

}  // namespace

MMRESULT OpenAlsaWaveOut(WaveOutSource& source, std::unique_ptr<WaveOutBackend>& out)
{
    auto backend = std::make_unique<AlsaWaveOut>(source);
    if (MMRESULT r = backend->Open())
        return r;
    out = std::move(backend);
    return MMSYSERR_NOERROR;
}

}  // namespace corv::audio_detail
