// The project's additions to the system's wave-input functions.

#include "platform/audio/WaveIn.h"

#include "platform/audio/ServerStart.h"

#include <cstring>

MMRESULT waveInGetDevCaps(UINT_PTR device, WAVEINCAPSA* caps, UINT size)
{
    if (!caps || size < sizeof(WAVEINCAPSA))
        return MMSYSERR_INVALPARAM;
    WAVEINCAPSW wide{};
    const MMRESULT mmr = ::waveInGetDevCapsW(device, &wide, sizeof wide);
    if (mmr != MMSYSERR_NOERROR)
        return mmr;
    caps->wMid = wide.wMid;
    caps->wPid = wide.wPid;
    caps->vDriverVersion = wide.vDriverVersion;
    caps->dwFormats = wide.dwFormats;
    caps->wChannels = wide.wChannels;
    caps->wReserved1 = wide.wReserved1;
    // UTF-8, cut at a character boundary: a name that does not fit loses whole characters.
    char name[4 * MAXPNAMELEN] = "";
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.szPname, -1, name, sizeof name, nullptr, nullptr);
    std::size_t length = n > 0 ? std::strlen(name) : 0;
    std::size_t fit = length < sizeof caps->szPname ? length : sizeof caps->szPname - 1;
    while (fit > 0 && fit < length && (static_cast<unsigned char>(name[fit]) & 0xC0) == 0x80)
        --fit;
    std::memcpy(caps->szPname, name, fit);
    caps->szPname[fit] = '\0';
    return MMSYSERR_NOERROR;
}

// The system never moves a stream to another input by itself: there is never a name to give.
MMRESULT waveInGetMovedTo(HWAVEIN hwi, LPSTR name, UINT size)
{
    if (!hwi)
        return MMSYSERR_INVALHANDLE;
    if (!name || size == 0)
        return MMSYSERR_INVALPARAM;
    name[0] = '\0';
    return MMSYSERR_NOERROR;
}

namespace audio {

// No sound server can be started by opening an input on Windows: nothing to forbid.
void ForbidServerStart() {}

}  // namespace audio
