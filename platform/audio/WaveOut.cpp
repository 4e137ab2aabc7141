// The waveOut functions: handle table, argument checks, choice of backend.

#include "platform/audio/WaveOut.h"

#include "platform/audio/WaveOutBackend.h"
#include "platform/audio/WaveOutDevice.h"

#include "platform/HandleTable.h"

#include <memory>
#include <mutex>

using corv::audio_detail::WaveOutBackend;
using corv::audio_detail::WaveOutDevice;
using corv::audio_detail::WaveOutTestDevice;

namespace {

// Pulse gets most of the two seconds that an open may take; ALSA opens without waiting.
constexpr int kPulseTimeoutMs = 1500;

HandleTable<HWAVEOUT, WaveOutDevice> g_devices(0x5790);
// Guards only the pointer below, not the calls made on the device it points to.
std::mutex g_testMutex;
WaveOutTestDevice* g_testDevice = nullptr;

// The fields must agree with each other: 2 channels of 16 bits make 4 bytes a frame, and 44100
// frames make 176400 bytes a second. waveOutGetPosition divides by these same numbers.
bool IsPlaybackFormat(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 2 && f.nSamplesPerSec == 44100 &&
           f.wBitsPerSample == 16 && f.nBlockAlign == 4 && f.nAvgBytesPerSec == 176400;
}

MMRESULT OpenBackend(WaveOutDevice& device, std::unique_ptr<WaveOutBackend>& backend)
{
    WaveOutTestDevice* test = nullptr;
    {
        // The pointer is copied under the lock and used after it is released, so the mutex is not
        // held while the device opens.
        std::lock_guard lock(g_testMutex);
        test = g_testDevice;
    }
    if (test)
        return test->Open(device, backend);
    MMRESULT error = MMSYSERR_NODRIVER;
    switch (corv::audio_detail::OpenPulseWaveOut(device, kPulseTimeoutMs, backend, error)) {
    case corv::audio_detail::PulseOpen::Opened:
        return MMSYSERR_NOERROR;
    case corv::audio_detail::PulseOpen::Failed:
        // A server answered (or hung): ALSA's default would only lead to it again.
        return error;
    // Only this answer leaves the switch and goes on to ALSA.
    case corv::audio_detail::PulseOpen::NoServer:
        break;
    }
    return corv::audio_detail::OpenAlsaWaveOut(device, backend);
}

// The handle is checked before the header, and f runs only with a live device and a non-null
// header. The local device pointer keeps the object alive until f returns.
template <typename F>
MMRESULT WithHeader(HWAVEOUT hwo, WAVEHDR* hdr, UINT size, F&& f)
{
    auto device = g_devices.Find(hwo);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!hdr || size < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    return f(*device, hdr);
}

}  // namespace

namespace corv::audio_detail {

// Takes effect at the next waveOutOpen; devices already open keep their backend.
void SetWaveOutTestDevice(WaveOutTestDevice* device)
{
    std::lock_guard lock(g_testMutex);
    g_testDevice = device;
}

}  // namespace corv::audio_detail

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR /*instance*/, DWORD flags)
{
    // Cleared before the other checks, so that every later error return leaves it null.
    if (phwo)
        *phwo = nullptr;
    if (!phwo || !format || !callback)
        return MMSYSERR_INVALPARAM;
    if (flags != CALLBACK_WINDOW)
        return MMSYSERR_INVALFLAG;
    if (device != WAVE_MAPPER && device != 0)
        return MMSYSERR_BADDEVICEID;
    if (!IsPlaybackFormat(*format))
        return WAVERR_BADFORMAT;

    // The device needs its handle at once, as it goes into the messages it posts. The table learns
    // of it only after the backend has opened, so a failed open leaves no entry.
    const HWAVEOUT handle = g_devices.NewHandle();
    const HWND hwnd = reinterpret_cast<HWND>(callback);
    auto dev = std::make_shared<WaveOutDevice>(handle, hwnd);
    std::unique_ptr<WaveOutBackend> backend;
    if (MMRESULT r = OpenBackend(*dev, backend))
        return r;
    // Must come before the first write, since Write calls Pump on the backend.
    dev->SetBackend(std::move(backend));
    g_devices.Insert(handle, dev);
    *phwo = handle;
    PostMessage(hwnd, MM_WOM_OPEN, reinterpret_cast<WPARAM>(handle), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* hdr, UINT size)
{
    return WithHeader(hwo, hdr, size, [](WaveOutDevice& d, WAVEHDR* h) { return d.Prepare(h); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* hdr, UINT size)
{
    return WithHeader(hwo, hdr, size, [](WaveOutDevice& d, WAVEHDR* h) { return d.Unprepare(h); });
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* hdr, UINT size)
{
    return WithHeader(hwo, hdr, size, [](WaveOutDevice& d, WAVEHDR* h) { return d.Write(h); });
}

MMRESULT waveOutReset(HWAVEOUT hwo)
{
    auto device = g_devices.Find(hwo);
    return device ? device->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* time, UINT size)
{
    auto device = g_devices.Find(hwo);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(MMTIME))
        return MMSYSERR_INVALPARAM;
    // More than a read: Position also returns the buffers that have been played to their end, so
    // MM_WOM_DONE may be posted from here.
    const std::int64_t bytes = device->Position();
    switch (time->wType) {
    case TIME_SAMPLES:
        time->u.sample = static_cast<DWORD>(bytes / 4);
        break;
    case TIME_MS:
        // Multiplied first, in 64 bits: 88200 bytes give 88200000 / 176400 = 500 ms, where
        // dividing first would give 0.
        time->u.ms = static_cast<DWORD>(bytes * 1000 / 176400);
        break;
    default:
        // The type is written back, so the caller must look at wType again before reading the
        // union.
        time->wType = TIME_BYTES;
        time->u.cb = static_cast<DWORD>(bytes);
        break;
    }
    return MMSYSERR_NOERROR;
}

// A stream that failed keeps its queued buffers, so waveOutReset has to come first then too.
MMRESULT waveOutClose(HWAVEOUT hwo)
{
    std::shared_ptr<WaveOutDevice> device = g_devices.Find(hwo);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // Only the UI thread writes buffers, so the queue cannot refill between the check and the removal.
    if (device->HasQueued())
        return WAVERR_STILLPLAYING;
    // From here the handle is refused, while the local pointer keeps the device alive for
    // Shutdown. The backend is gone before MM_WOM_CLOSE is posted, so no MM_WOM_DONE can follow
    // it.
    g_devices.Remove(hwo);
    const HWND hwnd = device->Callback();
    device->Shutdown();
    PostMessage(hwnd, MM_WOM_CLOSE, reinterpret_cast<WPARAM>(hwo), 0);
    return MMSYSERR_NOERROR;
}
