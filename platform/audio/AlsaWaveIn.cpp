// Capture through ALSA's default PCM, for systems without a sound server. A thread of ours
// owns the PCM: it reads small chunks and hands them to the sink; a chunk the queue could not
// take waits, and nothing more is read, until buffers are added.

#include "platform/audio/WaveInBackend.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace corv::audio_detail {
namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kFrameBytes = 4;
constexpr snd_pcm_uframes_t kPeriodFrames = 882;   // 20 ms
// What the driver should hold while the program stands still or falls behind; devices grant
// what they can, and an overrun beyond it is found by the device's loss check.
constexpr snd_pcm_uframes_t kBufferFrames = 60 * 44100;
constexpr int kPollMs = 50;

class AlsaWaveIn final : public WaveInBackend {
public:
    explicit AlsaWaveIn(WaveInSink& sink) : m_sink(sink) {}
    ~AlsaWaveIn() override;

    MMRESULT Open();

    MMRESULT Start() override;
    void Stop() override;
    void Pump() override;

private:
    void Run();
    void Restart(bool capture);

    WaveInSink& m_sink;
    snd_pcm_t* m_pcm = nullptr;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_want = false;   // capture requested by Start, ended by Stop
    unsigned m_generation = 0; // counts Start and Stop so that a quick Stop+Start still drops old data
    bool m_pumped = false;

    // Touched by the thread only.
    std::vector<char> m_chunk = std::vector<char>(kPeriodFrames * kFrameBytes);
    std::size_t m_chunkPos = 0;
    std::size_t m_chunkEnd = 0;
};

AlsaWaveIn::~AlsaWaveIn()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    if (m_pcm)
        snd_pcm_close(m_pcm);
}

MMRESULT AlsaWaveIn::Open()
{
    // Non-blocking, so that neither the open nor a read can hang on a stuck device.
    if (snd_pcm_open(&m_pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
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
    m_thread = std::thread([this] { Run(); });
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveIn::Start()
{
    {
        std::lock_guard lock(m_mutex);
        m_want = true;
        ++m_generation;
    }
    m_wake.notify_all();
    return MMSYSERR_NOERROR;
}

void AlsaWaveIn::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_want = false;
        ++m_generation;
    }
    m_wake.notify_all();
}

void AlsaWaveIn::Pump()
{
    {
        std::lock_guard lock(m_mutex);
        m_pumped = true;
    }
    m_wake.notify_all();
}

void AlsaWaveIn::Restart(bool capture)
{
    snd_pcm_drop(m_pcm);
    m_chunkPos = m_chunkEnd = 0;
    if (capture) {
        snd_pcm_prepare(m_pcm);
        snd_pcm_start(m_pcm);
    }
}

void AlsaWaveIn::Run()
{
    unsigned seen = 0;
    bool capturing = false;
    bool failed = false;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (seen != m_generation) {
            seen = m_generation;
            capturing = m_want;
            lock.unlock();
            if (!failed)
                Restart(capturing);
            lock.lock();
            continue;
        }
        if (!capturing || failed) {
            m_wake.wait(lock);
            continue;
        }
        if (m_chunkPos < m_chunkEnd) {
            m_pumped = false;
            lock.unlock();
            m_chunkPos += m_sink.Deliver(m_chunk.data() + m_chunkPos, m_chunkEnd - m_chunkPos);
            lock.lock();
            if (m_chunkPos < m_chunkEnd)
                m_wake.wait(lock, [&] { return m_quit || m_pumped || seen != m_generation; });
            continue;
        }
        lock.unlock();
        snd_pcm_sframes_t r = snd_pcm_readi(m_pcm, m_chunk.data(), kPeriodFrames);
        if (r == -EAGAIN) {
            // Nothing more to read: caught up with the device.
            m_sink.Tick(true);
            snd_pcm_wait(m_pcm, kPollMs);
        } else if (r < 0) {
            // An overrun loses sound but capture goes on; anything else means the device is gone.
            // What was lost lies right here: the device's check puts silence for it after what
            // was delivered so far.
            if (snd_pcm_recover(m_pcm, static_cast<int>(r), 1) == 0) {
                m_sink.Tick(false);
                snd_pcm_start(m_pcm);
            } else {
                failed = true;
                m_sink.Fail(MMSYSERR_NODRIVER);
            }
        } else {
            m_chunkPos = 0;
            m_chunkEnd = static_cast<std::size_t>(r) * kFrameBytes;
        }
        lock.lock();
    }
}

}  // namespace

MMRESULT OpenAlsaWaveIn(WaveInSink& sink, std::unique_ptr<WaveInBackend>& out)
{
    auto backend = std::make_unique<AlsaWaveIn>(sink);
    if (MMRESULT r = backend->Open())
        return r;
    sink.HoldFullBuffers(kRealInputHoldUs);
    out = std::move(backend);
    return MMSYSERR_NOERROR;
}

}  // namespace corv::audio_detail
