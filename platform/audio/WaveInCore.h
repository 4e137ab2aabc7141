#pragma once
// The device core of the waveIn functions, the same on both systems: the rules of
// platform/audio/WaveIn.h, over the system's back end or the test device. Each system's
// WaveIn.cpp gives it the names the program calls; nothing else calls these.

#include "platform/audio/WaveIn.h"

namespace corv::audio_detail::core {

MMRESULT Open(HWAVEIN* phwi, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
              DWORD flags);
MMRESULT PrepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size);
MMRESULT UnprepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size);
MMRESULT AddBuffer(HWAVEIN hwi, WAVEHDR* hdr, UINT size);
MMRESULT Start(HWAVEIN hwi);
MMRESULT Stop(HWAVEIN hwi);
MMRESULT Reset(HWAVEIN hwi);
MMRESULT Close(HWAVEIN hwi);
UINT GetNumDevs();
MMRESULT GetDevCaps(UINT device, WAVEINCAPS* caps, UINT size);
MMRESULT ReturnFull(HWAVEIN hwi);
MMRESULT ReturnNow(HWAVEIN hwi);
MMRESULT GetMovedTo(HWAVEIN hwi, LPSTR name, UINT size);

}  // namespace corv::audio_detail::core
