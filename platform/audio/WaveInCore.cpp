// The device core behind the waveIn functions of both systems: handle table, argument
// checks, choice of backend.

#include "platform/audio/WaveInCore.h"

#include "platform/audio/WaveInBackend.h"
#include "platform/audio/WaveInDevice.h"

#include "platform/HandleTable.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using corv::audio_detail::WaveInBackend;
using corv::audio_detail::WaveInCall;
using corv::audio_detail::WaveInDevice;
using corv::audio_detail::WaveInTestDevice;

namespace {

// Pulse gets most of the two seconds that an open may take; ALSA opens without waiting.
constexpr int kPulseTimeoutMs = 1500;

// Open inserts a device only after giving it its back end, and Close removes it before shutting it
// down, so a handle found here leads to a device that is ready for calls.
HandleTable<HWAVEIN, WaveInDevice> g_devices(0x5710);
// Guards the pointer alone, not the device behind it. Callers copy the pointer and unlock before
// calling through it, so a test device may call SetWaveInTestDevice from OnCall without deadlock.
std::mutex g_testMutex;
WaveInTestDevice* g_testDevice = nullptr;

// Counts the call and applies an injected failure when the test device is installed.
MMRESULT Enter(WaveInCall call)
{
    WaveInTestDevice* test = nullptr;
    {
        std::lock_guard lock(g_testMutex);
        test = g_testDevice;
    }
    return test ? test->OnCall(call) : MMSYSERR_NOERROR;
}

// The shared pointer keeps the device alive for the caller even after Close has taken it out of
// the table.
std::shared_ptr<WaveInDevice> Find(HWAVEIN hwi) { return g_devices.Find(hwi); }

// Copies name into out of size bytes (at least 1), cut at a character boundary so that a UTF-8
// sequence is never split.
void CopyName(const std::string& name, char* out, std::size_t size)
{
    // One byte is kept for the terminator. A size of 0 would wrap around here, so callers must
    // rule it out first.
    std::size_t n = std::min(name.size(), size - 1);
    // Steps back while the first byte left out is a UTF-8 continuation byte. "Grün" is 5 bytes:
    // with size 4, n starts at 3, name[3] is the second byte of "ü", so n drops to 2 and "Gr" is
    // kept.
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    name.copy(out, n);
    out[n] = '\0';
}

WaveInTestDevice* TestDevice()
{
    std::lock_guard lock(g_testMutex);
    return g_testDevice;
}

// The derived fields must agree too: 2 channels of 16 bits make a block of 4 bytes, and 44100
// blocks make 176400 bytes per second. cbSize is not looked at.
bool IsCaptureFormat(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 2 && f.nSamplesPerSec == 44100 &&
           f.wBitsPerSample == 16 && f.nBlockAlign == 4 && f.nAvgBytesPerSec == 176400;
}

// The inputs of the last waveInGetNumDevs, by device id. UI thread only.
std::vector<corv::audio_detail::SourceInfo> g_sources;

MMRESULT OpenBackend(WaveInDevice& device, const char* source, std::unique_ptr<WaveInBackend>& backend)
{
    WaveInTestDevice* test = nullptr;
    {
        std::lock_guard lock(g_testMutex);
        test = g_testDevice;
    }
    if (test)
        return test->Open(device, backend);
#ifdef _WIN32
    return corv::audio_detail::OpenSystemWaveIn(device, source, backend);
#else
    // Stands as the result if a failed open sets no code of its own.
    MMRESULT error = MMSYSERR_NODRIVER;
    switch (corv::audio_detail::OpenPulseWaveIn(device, source, kPulseTimeoutMs, backend, error)) {
    case corv::audio_detail::PulseOpen::Opened:
        return MMSYSERR_NOERROR;
    case corv::audio_detail::PulseOpen::Failed:
        // A server answered (or hung): ALSA's default would only lead to it again.
        return error;
    case corv::audio_detail::PulseOpen::NoServer:
        break;
    }
    return corv::audio_detail::OpenAlsaWaveIn(device, backend);
#endif
}

// Checks run in a fixed order: injected failure, handle, then header. With both a bad handle and a
// null header the caller gets MMSYSERR_INVALHANDLE.
template <typename F>
MMRESULT WithHeader(WaveInCall call, HWAVEIN hwi, WAVEHDR* hdr, UINT size, F&& f)
{
    if (MMRESULT r = Enter(call))
        return r;
    auto device = Find(hwi);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!hdr || size < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    return f(*device, hdr);
}

// A call that takes only the device.
template <typename F>
MMRESULT WithDevice(WaveInCall call, HWAVEIN hwi, F&& f)
{
    if (MMRESULT r = Enter(call))
        return r;
    auto device = Find(hwi);
    return device ? f(*device) : MMSYSERR_INVALHANDLE;
}

}  // namespace

namespace corv::audio_detail {

// A device already open keeps the back end it was opened with; only its later calls report to the
// newly installed test device.
void SetWaveInTestDevice(WaveInTestDevice* device)
{
    std::lock_guard lock(g_testMutex);
    g_testDevice = device;
}

}  // namespace corv::audio_detail

namespace corv::audio_detail::core {

MMRESULT Open(HWAVEIN* phwi, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR /*instance*/, DWORD flags)
{
    // Cleared before the first check, so an injected failure leaves null as well.
    if (phwi)
        *phwi = nullptr;
    if (MMRESULT r = Enter(WaveInCall::Open))
        return r;
    if (!phwi || !format)
        return MMSYSERR_INVALPARAM;
    if (flags != CALLBACK_WINDOW)
        return MMSYSERR_INVALFLAG;
    if (!callback)
        return MMSYSERR_INVALPARAM;
    const bool testing = TestDevice() != nullptr;
    // The scripted device is the one device there is while it is installed.
    if (device != WAVE_MAPPER && device >= (testing ? 1u : g_sources.size()))
        return MMSYSERR_BADDEVICEID;
    // Points into g_sources, so the list must not change until the back end is open. With three
    // inputs listed, ids 0 to 2 reach this line and 3 has been refused.
    const char* source = device == WAVE_MAPPER || testing ? nullptr : g_sources[device].name.c_str();
    if (!IsCaptureFormat(*format))
        return WAVERR_BADFORMAT;

    const HWAVEIN handle = g_devices.NewHandle();
    const HWND hwnd = reinterpret_cast<HWND>(callback);
    auto dev = std::make_shared<WaveInDevice>(handle, hwnd);
    // Declared after dev, so that on a failed open it is destroyed first, while the sink it refers
    // to still exists.
    std::unique_ptr<WaveInBackend> backend;
    if (MMRESULT r = OpenBackend(*dev, source, backend))
        return r;
    dev->SetBackend(std::move(backend));
    g_devices.Insert(handle, dev);
    *phwi = handle;
    PostMessage(hwnd, MM_WIM_OPEN, reinterpret_cast<WPARAM>(handle), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT PrepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size)
{
    return WithHeader(WaveInCall::PrepareHeader, hwi, hdr, size,
                      [](WaveInDevice& d, WAVEHDR* h) { return d.Prepare(h); });
}

MMRESULT UnprepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size)
{
    return WithHeader(WaveInCall::UnprepareHeader, hwi, hdr, size,
                      [](WaveInDevice& d, WAVEHDR* h) { return d.Unprepare(h); });
}

MMRESULT AddBuffer(HWAVEIN hwi, WAVEHDR* hdr, UINT size)
{
    // Add queues the header at the tail and asks the back end for held-back sound only if delivery
    // had run out of buffers.
    return WithHeader(WaveInCall::AddBuffer, hwi, hdr, size,
                      [](WaveInDevice& d, WAVEHDR* h) { return d.Add(h); });
}

MMRESULT Start(HWAVEIN hwi)
{
    // Starting twice is harmless; after a stream failure the stored error code comes back instead.
    return WithDevice(WaveInCall::Start, hwi, [](WaveInDevice& d) { return d.Start(); });
}

MMRESULT Stop(HWAVEIN hwi)
{
    return WithDevice(WaveInCall::Stop, hwi, [](WaveInDevice& d) { return d.Stop(); });
}

MMRESULT Reset(HWAVEIN hwi)
{
    // Unlike Stop, Reset does not first ask the back end for sound already received, and it
    // returns the head buffer even when empty.
    return WithDevice(WaveInCall::Reset, hwi, [](WaveInDevice& d) { return d.Reset(); });
}

MMRESULT Close(HWAVEIN hwi)
{
    if (MMRESULT r = Enter(WaveInCall::Close))
        return r;
    // Only the UI thread adds buffers, so the queue cannot refill between the check and the removal.
    std::shared_ptr<WaveInDevice> device = Find(hwi);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // Full buffers held back but not yet posted count as queued too, so no MM_WIM_DATA is still
    // owed once this check passes.
    if (device->HasQueued())
        return WAVERR_STILLPLAYING;
    g_devices.Remove(hwi);
    const HWND hwnd = device->Callback();
    // Destroys the back end, after which it never calls the sink again, so MM_WIM_CLOSE is posted
    // after the device's other messages.
    device->Shutdown();
    PostMessage(hwnd, MM_WIM_CLOSE, reinterpret_cast<WPARAM>(hwi), 0);
    return MMSYSERR_NOERROR;
}

UINT GetNumDevs()
{
    // Emptied before looking, so when the listing fails the count is 0 and ids from an earlier
    // call are refused.
    g_sources.clear();
    if (TestDevice())
        return 1;
    std::vector<corv::audio_detail::SourceInfo> sources;
#ifdef _WIN32
    if (corv::audio_detail::ListSystemInputs(sources))
#else
    if (corv::audio_detail::ListPulseSources(kPulseTimeoutMs, sources))
#endif
        g_sources = std::move(sources);
    return static_cast<UINT>(g_sources.size());
}

MMRESULT GetDevCaps(UINT device, WAVEINCAPS* caps, UINT size)
{
    if (!caps || size < sizeof(WAVEINCAPS))
        return MMSYSERR_INVALPARAM;
    const bool testing = TestDevice() != nullptr;
    if (device >= (testing ? 1u : g_sources.size()))
        return MMSYSERR_BADDEVICEID;
    *caps = WAVEINCAPS{};
    CopyName(testing ? std::string("Scripted") : g_sources[device].description, caps->szPname, MAXPNAMELEN);
    // Matches the one format Open accepts; dwFormats stays 0.
    caps->wChannels = 2;
    return MMSYSERR_NOERROR;
}

// Does not go through Enter: WaveInCall has no value for it, so a test device neither counts nor
// fails it.
MMRESULT ReturnFull(HWAVEIN hwi)
{
    auto device = Find(hwi);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->ReturnFull();
    return MMSYSERR_NOERROR;
}

MMRESULT ReturnNow(HWAVEIN hwi)
{
    auto device = Find(hwi);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // While the device is stopped, this posts only full buffers still held and leaves the head
    // buffer queued.
    device->ReturnNow();
    return MMSYSERR_NOERROR;
}

MMRESULT GetMovedTo(HWAVEIN hwi, LPSTR name, UINT size)
{
    auto device = Find(hwi);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!name || size == 0)
        return MMSYSERR_INVALPARAM;
    // MovedTo returns a copy made under the device's lock, because the back end may replace the
    // name from another thread.
    CopyName(device->MovedTo(), name, size);
    return MMSYSERR_NOERROR;
}

}  // namespace corv::audio_detail::core
