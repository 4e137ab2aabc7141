#pragma once
// Wave input: the default sound input, captured into a queue of caller-owned buffers.
//
// Only one format is accepted: PCM, 2 channels, 44100 Hz, 16 bits, block align 4,
// 176400 bytes per second. The caller prepares headers, adds them to the device's queue and
// starts the device; the device fills the queued buffers in the order they were added and
// returns each one exactly once by posting MM_WIM_DATA(wParam = device, lParam = header) to
// the callback window, with dwBytesRecorded set, WHDR_DONE set and WHDR_INQUEUE cleared.
// From waveInAddBuffer until that message is received the device owns the header and its
// buffer; the caller must not read or write either.
//
// Threads: every waveIn function is called on one thread, the UI thread. The device fills
// buffers and posts its messages from a thread of its own (the sound library's), which never
// waits on the UI thread. waveInStop and waveInReset return only when that thread no longer
// touches any buffer, so the caller owns every returned buffer as soon as the call returns,
// before its message is dispatched.
//
// Stop and reset:
//  - waveInStop stops capture. It returns the buffer being filled if it holds any bytes; an
//    empty head buffer and all buffers behind it stay queued. waveInStart resumes capture
//    with fresh sound; what was captured before the stop but not yet delivered is dropped.
//  - waveInReset stops capture and returns every queued buffer, in queue order.
//  - waveInClose fails with WAVERR_STILLPLAYING while any buffer is queued.
//
// Handles are numbers looked up in a table and never reused; a closed or made-up handle gives
// MMSYSERR_INVALHANDLE.
//
// When the stream fails while capturing (the sound server went away, the source was removed),
// the device stops filling buffers, posts MM_WIM_ERROR once and keeps the queued buffers,
// including a partly filled one, until waveInStop or waveInReset returns them. A stream that
// fails while not capturing is reported by the result of the next waveInStart.

#include "platform/MmSystem.h"
#include "platform/Types.h"
#include "platform/msg/MessageQueue.h"

#include <cstdint>

// On Windows the structures and constants are the system's own (<mmsystem.h>, through Types.h)
// and the program calls the functions by the system's names, but the calls reach this project's
// device core (platform/audio/WaveInCore.cpp, through win32/WaveIn.cpp), over the system's wave
// input: the rules above hold there too, with the loss check (MM_WIM_LOSS). MM_WIM_MOVED is never
// posted there (the system never moves a stream), waveInGetMovedTo gives "", and
// waveInGetDevCaps gives the input's name in UTF-8 like every string of the program.

#ifndef _WIN32
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
using LPWAVEFORMATEX = WAVEFORMATEX*;

using DWORD_PTR = std::uintptr_t;

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;       // the device's; links the queue
    std::uintptr_t reserved; // the device's
};
using LPWAVEHDR = WAVEHDR*;

inline constexpr WORD WAVE_FORMAT_PCM = 1;

inline constexpr DWORD WHDR_DONE = 0x00000001;
inline constexpr DWORD WHDR_PREPARED = 0x00000002;
inline constexpr DWORD WHDR_INQUEUE = 0x00000010;

inline constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;

inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

#endif  // !_WIN32

// Posted once to the callback window when the stream fails while capturing:
// wParam the device handle, lParam an MMRESULT, MMSYSERR_NODRIVER when the sound server or
// the source went away, MMSYSERR_ERROR for any other failure of the stream.
inline constexpr UINT MM_WIM_ERROR = WM_APP + 0x3C1;

// Posted to the callback window when the sound server has moved the stream to another input
// (the one in use went away, or the user moved it in the desktop's sound settings): wParam the
// device handle. waveInGetMovedTo names the input recorded now.
inline constexpr UINT MM_WIM_MOVED = WM_APP + 0x3C2;

// Posted to the callback window when sound was lost although the stream goes on (the program
// stood still or fell behind longer than the sound server or driver could hold its sound):
// wParam the device handle, lParam the milliseconds lost. Where the device knows it, the lost
// stretch is delivered as silence, so that the recording's times stay true.
inline constexpr UINT MM_WIM_LOSS = WM_APP + 0x3C3;

#ifndef _WIN32
inline constexpr UINT MAXPNAMELEN = 256;  // room for a sound server's descriptions
struct WAVEINCAPS {
    char szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
};
#endif  // !_WIN32

// The description of the input the stream was last moved to (MM_WIM_MOVED), "" when none.
MMRESULT waveInGetMovedTo(HWAVEIN hwi, LPSTR name, UINT size);

// A real input hands its full buffers back a few at a time; this posts the ones it holds now,
// so that after the call every buffer filled so far is on its way to the window (a cut that
// must end at this moment takes them). Capture goes on.
MMRESULT waveInReturnFull(HWAVEIN hwi);
// As waveInReturnFull, and the buffer being filled is handed back too with what it holds, after
// what the sound library has received by now: every frame captured so far is on its way (a
// keep or a mark that must end at this moment takes them). Capture goes on in the next buffer.
MMRESULT waveInReturnNow(HWAVEIN hwi);

#ifdef _WIN32
// The system's waveInGetDevCapsW, with the name converted to UTF-8 and cut at a character
// boundary to fit szPname.
MMRESULT waveInGetDevCaps(UINT_PTR device, WAVEINCAPSA* caps, UINT size);
#else
// The inputs there are now, besides the default; each call looks again. Device ids
// 0 .. count - 1 name them, in this order, until the next call. 0 without a sound server.
UINT waveInGetNumDevs();
MMRESULT waveInGetDevCaps(UINT device, WAVEINCAPS* caps, UINT size);

// device: WAVE_MAPPER, the user's default input, or an id from waveInGetNumDevs. flags: CALLBACK_WINDOW, with
// callback the window's HWND. Posts MM_WIM_OPEN to the window on success. Gives up with an
// error within about two seconds when no sound server or ALSA device answers; never starts a
// sound server (ALSA's configuration probes for one with autospawn allowed: the program calls
// audio::ForbidServerStart, platform/audio/ServerStart.h, before any thread starts). On
// failure *phwi is set to null.
MMRESULT waveInOpen(HWAVEIN* phwi, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
// The size arguments must be at least sizeof(WAVEHDR) (48 bytes on 64-bit Linux).
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* hdr, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* hdr, UINT size);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInStop(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
// Posts MM_WIM_CLOSE to the window on success.
MMRESULT waveInClose(HWAVEIN hwi);
#endif  // _WIN32
