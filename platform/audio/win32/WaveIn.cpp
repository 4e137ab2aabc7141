// The program's waveIn functions on Windows: the project's device core (WaveInCore.cpp, the
// same code as on Linux: queue rules, loss check, test device), with the system's wave input
// as its back end (SystemWaveIn.cpp).
//
// The program calls the waveIn functions through the import table of winmm.dll: each call goes
// through a pointer named __imp_<function>. This file defines those pointers, so every call
// reaches the core; the back end itself finds the system's functions in winmm.dll by name.

#include "platform/audio/WaveIn.h"

#include "platform/audio/ServerStart.h"
#include "platform/audio/WaveInCore.h"

#include <climits>

namespace core = corv::audio_detail::core;

MMRESULT waveInGetDevCaps(UINT_PTR device, WAVEINCAPSA* caps, UINT size)
{
    if (device > UINT_MAX)
        return MMSYSERR_BADDEVICEID;
    return core::GetDevCaps(static_cast<UINT>(device), caps, size);
}

MMRESULT waveInGetMovedTo(HWAVEIN hwi, LPSTR name, UINT size) { return core::GetMovedTo(hwi, name, size); }
MMRESULT waveInReturnFull(HWAVEIN hwi) { return core::ReturnFull(hwi); }
MMRESULT waveInReturnNow(HWAVEIN hwi) { return core::ReturnNow(hwi); }

namespace audio {

// No sound server can be started by opening an input on Windows: nothing to forbid.
void ForbidServerStart() {}

}  // namespace audio

namespace {

// The system's signatures, which the import pointers must keep.
MMRESULT WINAPI Open(LPHWAVEIN phwi, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags)
{
    return core::Open(phwi, device, format, callback, instance, flags);
}
MMRESULT WINAPI Prepare(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return core::PrepareHeader(h, hdr, size); }
MMRESULT WINAPI Unprepare(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return core::UnprepareHeader(h, hdr, size); }
MMRESULT WINAPI Add(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return core::AddBuffer(h, hdr, size); }
MMRESULT WINAPI Start(HWAVEIN h) { return core::Start(h); }
MMRESULT WINAPI Stop(HWAVEIN h) { return core::Stop(h); }
MMRESULT WINAPI Reset(HWAVEIN h) { return core::Reset(h); }
MMRESULT WINAPI Close(HWAVEIN h) { return core::Close(h); }
UINT WINAPI NumDevs() { return core::GetNumDevs(); }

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
}
