#pragma once
// Plays a stretch of the running recording on the default output, read from the ring as it
// plays: a few buffers of a fifth of a second queued at a time, each read when one comes back,
// so that each read is small and capture's buffers are handled between them.
//
// Runs on the UI thread, over the platform's wave output (MM_WOM_DONE to a hidden window). The
// play head follows the output's own clock of what has been heard. It posts nothing: a view
// polls IsPlaying, GetPlayHead and m_strStopped.

#include "platform/audio/WaveOut.h"
#include "platform/file/CString.h"
#include "platform/ui/Wnd.h"

class CWaveRecorder;

class CRingPlayer : public CWnd {
public:
    static constexpr int kBufferCount = 4;
    static constexpr DWORD kBufferFrames = 8820;  // 200 ms
    // Playback begins with this much silence (100 ms): a sound server takes a new stream into a
    // running sink by rewinding what it had mixed ahead, and what records the sink (its monitor)
    // has already passed that stretch on without it. The lead stands there, so that the
    // stretch reaches a recording of the output whole.
    static constexpr DWORD kLeadFrames = 4410;

    explicit CRingPlayer(CWaveRecorder& recorder);
    ~CRingPlayer() override;

    // Plays frames [first, end) of the recording, clamped to what the ring holds. FALSE, with
    // why in m_strError (Japanese), when nothing of it is held or the output cannot be opened.
    BOOL Play(ULONGLONG first, ULONGLONG end);
    // Stops at once; m_strStopped is left empty.
    void Stop();
    BOOL IsPlaying() const { return m_hWaveOut != nullptr; }
    // The frame of the recording heard now; where playback ended once it has stopped.
    ULONGLONG GetPlayHead() const;
    // Stops with why, told in m_strStopped (the recorder stops playback of sound it gives up).
    void StopBecause(const char* pszWhy);

    // Why the last Play failed.
    CString m_strError;
    // Why playback stopped before its end (the sound to play next was overwritten, the output
    // failed); empty when it ended by itself or by Stop. Cleared by Play.
    CString m_strStopped;

    const MessageMap& GetMessageMap() const override;

protected:
    LRESULT OnWaveOutDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaveOutError(WPARAM wParam, LPARAM lParam);

private:
    // Reads the next frames into the header and queues it; false when nothing is left to read
    // or the sound is no longer held (then m_strStopped says so).
    bool Queue(WAVEHDR& hdr);
    void Close();

    CWaveRecorder& m_recorder;
    HWAVEOUT m_hWaveOut = nullptr;
    WAVEFORMATEX m_wfx{};
    WAVEHDR m_waveHdr[kBufferCount]{};
    BYTE m_buffers[kBufferCount][kBufferFrames * 4];
    ULONGLONG m_nFirst = 0;      // the frame playback began at
    ULONGLONG m_nNext = 0;       // the next frame to read
    ULONGLONG m_nEnd = 0;        // the frame after the last to play
    ULONGLONG m_nHeadAtStop = 0; // the play head when it stopped
    DWORD m_nLeadLeft = 0;       // frames of the lead not yet queued
    int m_nQueued = 0;           // buffers the output holds
};
