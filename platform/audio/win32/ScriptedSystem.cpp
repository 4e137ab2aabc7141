// For tests only (corv_audio_testing on Windows): the scripted capture device in place of the
// system's wave input.
//
// The program calls the system's waveIn functions through the import table of winmm.dll: each
// call goes through a pointer named __imp_<function>. A test program that links this file gets
// those pointers from here instead, pointing at the project's own device core (WaveIn.cpp, the
// same code that serves the scripted device on Linux, compiled under names of its own), so the
// recorder, unchanged, records from ScriptedWaveIn. The program itself never links this.

#include "platform/audio/WaveIn.h"
#include "platform/audio/WaveInBackend.h"

#define waveInOpen corv_scripted_waveInOpen
#define waveInPrepareHeader corv_scripted_waveInPrepareHeader
#define waveInUnprepareHeader corv_scripted_waveInUnprepareHeader
#define waveInAddBuffer corv_scripted_waveInAddBuffer
#define waveInStart corv_scripted_waveInStart
#define waveInStop corv_scripted_waveInStop
#define waveInReset corv_scripted_waveInReset
#define waveInClose corv_scripted_waveInClose
#define waveInGetNumDevs corv_scripted_waveInGetNumDevs
#define waveInGetDevCaps corv_scripted_waveInGetDevCaps
#define waveInGetMovedTo corv_scripted_waveInGetMovedTo
#include "platform/audio/WaveIn.cpp"
#undef waveInOpen
#undef waveInPrepareHeader
#undef waveInUnprepareHeader
#undef waveInAddBuffer
#undef waveInStart
#undef waveInStop
#undef waveInReset
#undef waveInClose
#undef waveInGetNumDevs
#undef waveInGetDevCaps
#undef waveInGetMovedTo

// Without the scripted device there is no device at all: no sound server is asked.
namespace corv::audio_detail {

PulseOpen OpenPulseWaveIn(WaveInSink&, const char*, int, std::unique_ptr<WaveInBackend>&, MMRESULT& error)
{
    error = MMSYSERR_NODRIVER;
    return PulseOpen::NoServer;
}

bool ListPulseSources(int, std::vector<SourceInfo>&) { return false; }

MMRESULT OpenAlsaWaveIn(WaveInSink&, std::unique_ptr<WaveInBackend>&) { return MMSYSERR_NODRIVER; }

}  // namespace corv::audio_detail

namespace {

// The system's signatures, which the import pointers must keep.
MMRESULT WINAPI Open(LPHWAVEIN phwi, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags)
{
    return corv_scripted_waveInOpen(phwi, device, format, callback, instance, flags);
}
MMRESULT WINAPI Prepare(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return corv_scripted_waveInPrepareHeader(h, hdr, size); }
MMRESULT WINAPI Unprepare(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return corv_scripted_waveInUnprepareHeader(h, hdr, size); }
MMRESULT WINAPI Add(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return corv_scripted_waveInAddBuffer(h, hdr, size); }
MMRESULT WINAPI Start(HWAVEIN h) { return corv_scripted_waveInStart(h); }
MMRESULT WINAPI Stop(HWAVEIN h) { return corv_scripted_waveInStop(h); }
MMRESULT WINAPI Reset(HWAVEIN h) { return corv_scripted_waveInReset(h); }
MMRESULT WINAPI Close(HWAVEIN h) { return corv_scripted_waveInClose(h); }
UINT WINAPI NumDevs() { return corv_scripted_waveInGetNumDevs(); }
MMRESULT WINAPI DevCapsW(UINT_PTR device, LPWAVEINCAPSW caps, UINT size)
{
    if (!caps || size < sizeof(WAVEINCAPSW))
        return MMSYSERR_INVALPARAM;
    WAVEINCAPSA narrow{};
    const MMRESULT r = corv_scripted_waveInGetDevCaps(static_cast<UINT>(device), &narrow, sizeof narrow);
    if (r != MMSYSERR_NOERROR)
        return r;
    *caps = WAVEINCAPSW{};
    ::MultiByteToWideChar(CP_UTF8, 0, narrow.szPname, -1, caps->szPname, MAXPNAMELEN);
    caps->wChannels = narrow.wChannels;
    return MMSYSERR_NOERROR;
}

}  // namespace

extern "C" {
// The import pointers of winmm.dll's functions that the program uses.
void* __imp_waveInOpen = reinterpret_cast<void*>(&Open);
void* __imp_waveInPrepareHeader = reinterpret_cast<void*>(&Prepare);
void* __imp_waveInUnprepareHeader = reinterpret_cast<void*>(&Unprepare);
void* __imp_waveInAddBuffer = reinterpret_cast<void*>(&Add);
void* __imp_waveInStart = reinterpret_cast<void*>(&Start);
void* __imp_waveInStop = reinterpret_cast<void*>(&Stop);
void* __imp_waveInReset = reinterpret_cast<void*>(&Reset);
void* __imp_waveInClose = reinterpret_cast<void*>(&Close);
void* __imp_waveInGetNumDevs = reinterpret_cast<void*>(&NumDevs);
void* __imp_waveInGetDevCapsW = reinterpret_cast<void*>(&DevCapsW);
}
