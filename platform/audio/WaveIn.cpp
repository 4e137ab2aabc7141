// The waveIn functions on Linux: the names of platform/audio/WaveIn.h, each the device core's
// call (WaveInCore.cpp).

#include "platform/audio/WaveIn.h"

#include "platform/audio/WaveInCore.h"

namespace core = corv::audio_detail::core;

// The functions here pass their arguments on unchanged and return the core's result as it is.
// Nothing is checked on the way, so a null pointer, a stale handle or a wrong size reaches the
// core, and any rule about them has to be kept there.
MMRESULT waveInOpen(HWAVEIN* phwi, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags)
{
    return core::Open(phwi, device, format, callback, instance, flags);
}
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size) { return core::PrepareHeader(hwi, hdr, size); }
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size) { return core::UnprepareHeader(hwi, hdr, size); }
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* hdr, UINT size) { return core::AddBuffer(hwi, hdr, size); }
MMRESULT waveInStart(HWAVEIN hwi) { return core::Start(hwi); }
MMRESULT waveInStop(HWAVEIN hwi) { return core::Stop(hwi); }
MMRESULT waveInReset(HWAVEIN hwi) { return core::Reset(hwi); }
MMRESULT waveInClose(HWAVEIN hwi) { return core::Close(hwi); }
// Returns a plain count, not an MMRESULT, so it has no way to report an error code.
UINT waveInGetNumDevs() { return core::GetNumDevs(); }
MMRESULT waveInGetDevCaps(UINT device, WAVEINCAPS* caps, UINT size) { return core::GetDevCaps(device, caps, size); }
MMRESULT waveInReturnFull(HWAVEIN hwi) { return core::ReturnFull(hwi); }
MMRESULT waveInReturnNow(HWAVEIN hwi) { return core::ReturnNow(hwi); }
// The name is written to the caller's memory, so name and size must describe the same buffer.
MMRESULT waveInGetMovedTo(HWAVEIN hwi, LPSTR name, UINT size) { return core::GetMovedTo(hwi, name, size); }
