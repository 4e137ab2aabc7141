// The program's waveIn functions on Windows: the project's device core (the same code as on
// Linux: queue rules, loss check, test device), with the system's wave input as its back end
// (SystemWaveIn.cpp).
//
// The program calls the waveIn functions through the import table of winmm.dll: each call goes
// through a pointer named __imp_<function>. This file defines those pointers, so every call
// reaches the core; the back end itself finds the system's functions in winmm.dll by name.

#include "platform/audio/WaveIn.h"
#include "platform/audio/WaveInBackend.h"

#define waveInOpen corv_core_waveInOpen
#define waveInPrepareHeader corv_core_waveInPrepareHeader
#define waveInUnprepareHeader corv_core_waveInUnprepareHeader
#define waveInAddBuffer corv_core_waveInAddBuffer
#define waveInStart corv_core_waveInStart
#define waveInStop corv_core_waveInStop
#define waveInReset corv_core_waveInReset
#define waveInClose corv_core_waveInClose
#define waveInGetNumDevs corv_core_waveInGetNumDevs
#define waveInGetDevCaps corv_core_waveInGetDevCaps
#define waveInGetMovedTo corv_core_waveInGetMovedTo
#define waveInReturnFull corv_core_waveInReturnFull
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
#undef waveInReturnFull

#include "platform/audio/ServerStart.h"

MMRESULT waveInGetDevCaps(UINT_PTR device, WAVEINCAPSA* caps, UINT size)
{
    if (device > UINT_MAX)
        return MMSYSERR_BADDEVICEID;
    return corv_core_waveInGetDevCaps(static_cast<UINT>(device), caps, size);
}

MMRESULT waveInGetMovedTo(HWAVEIN hwi, LPSTR name, UINT size) { return corv_core_waveInGetMovedTo(hwi, name, size); }
MMRESULT waveInReturnFull(HWAVEIN hwi) { return corv_core_waveInReturnFull(hwi); }

namespace audio {

// No sound server can be started by opening an input on Windows: nothing to forbid.
void ForbidServerStart() {}

}  // namespace audio

namespace {

// The system's signatures, which the import pointers must keep.
MMRESULT WINAPI Open(LPHWAVEIN phwi, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags)
{
    return corv_core_waveInOpen(phwi, device, format, callback, instance, flags);
}
MMRESULT WINAPI Prepare(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return corv_core_waveInPrepareHeader(h, hdr, size); }
MMRESULT WINAPI Unprepare(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return corv_core_waveInUnprepareHeader(h, hdr, size); }
MMRESULT WINAPI Add(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return corv_core_waveInAddBuffer(h, hdr, size); }
MMRESULT WINAPI Start(HWAVEIN h) { return corv_core_waveInStart(h); }
MMRESULT WINAPI Stop(HWAVEIN h) { return corv_core_waveInStop(h); }
MMRESULT WINAPI Reset(HWAVEIN h) { return corv_core_waveInReset(h); }
MMRESULT WINAPI Close(HWAVEIN h) { return corv_core_waveInClose(h); }
UINT WINAPI NumDevs() { return corv_core_waveInGetNumDevs(); }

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
