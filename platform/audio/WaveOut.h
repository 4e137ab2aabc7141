#pragma once
// Wave output: the default sound output, played from a queue of caller-owned buffers.
//
// The format is the capture format: PCM, 2 channels, 44100 Hz, 16 bits. waveOutWrite queues a
// prepared buffer and playback runs as long as buffers are queued; buffers are played in the
// order they were written, each exactly once, and each is returned by posting
// MM_WOM_DONE(wParam = device, lParam = header) to the callback window once the sound server
// has played it, with WHDR_DONE set and WHDR_INQUEUE cleared. From waveOutWrite until that
// message is received the device owns the header and its buffer. When the queue runs dry the
// output waits (silence is heard) and goes on with the next buffer written: nothing written is
// skipped.
//
// waveOutGetPosition gives the position of the sound heard now, counted from the open or the
// last reset: it follows the server's clock of what it has played, not what was handed to it,
// never goes back, and never passes what was written. It stands still while the queue is dry
// and reaches the end of the last buffer when that buffer's MM_WOM_DONE is posted.
//
// waveOutReset stops playback at once, drops what the server still holds, returns every
// buffer not yet returned (in queue order) and sets the position back to 0. waveOutClose
// fails with WAVERR_STILLPLAYING while any buffer is queued.
//
// Threads: every waveOut function is called on one thread, the UI thread. The device copies
// from the queued buffers and posts its messages from a thread of its own (the sound
// library's), which never waits on the UI thread; waveOutReset returns only when that thread
// no longer touches any buffer. Handles are numbers looked up in a table and never reused; a
// closed or made-up handle gives MMSYSERR_INVALHANDLE.
//
// When the stream fails while playing (the server went away), the device posts MM_WOM_ERROR
// once, plays nothing more, and keeps the queued buffers until waveOutReset returns them.
//
// On Windows the functions, structures and constants are the system's own (winmm); MM_WOM_ERROR
// is never posted there.

#include "platform/audio/WaveIn.h"

// Posted once to the callback window when the stream fails while playing: wParam the device
// handle, lParam an MMRESULT (MMSYSERR_NODRIVER when the sound server went away).
inline constexpr UINT MM_WOM_ERROR = WM_APP + 0x3C4;

#ifndef _WIN32
inline constexpr UINT TIME_MS = 0x0001;
inline constexpr UINT TIME_SAMPLES = 0x0002;
inline constexpr UINT TIME_BYTES = 0x0004;

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
        DWORD ticks;
    } u;
};
using LPMMTIME = MMTIME*;

// device: WAVE_MAPPER (the user's default output) or 0, the same. flags: CALLBACK_WINDOW, with
// callback the window's HWND. Posts MM_WOM_OPEN on success. Gives up with an error within
// about two seconds when no sound server or ALSA device answers, and never starts a sound
// server. On failure *phwo is set to null.
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
// The size arguments must be at least sizeof(WAVEHDR).
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* hdr, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* hdr, UINT size);
// Plays hdr->dwBufferLength bytes, a whole number of frames.
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* hdr, UINT size);
MMRESULT waveOutReset(HWAVEOUT hwo);
// TIME_BYTES, TIME_SAMPLES (frames) or TIME_MS; any other type is answered in TIME_BYTES.
MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* time, UINT size);
// Posts MM_WOM_CLOSE on success.
MMRESULT waveOutClose(HWAVEOUT hwo);
#endif  // !_WIN32
