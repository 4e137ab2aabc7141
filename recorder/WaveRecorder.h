#pragma once
// The recorder: captures the default sound input into a ring file on disk that keeps the most
// recent stretch of sound, and writes that stretch out, oldest first, into a WAVE file.
//
// Everything here runs on the UI thread. The capture device returns each filled buffer by
// posting MM_WIM_DATA to the recorder's hidden window; from waveInAddBuffer until that message
// has been handled the device owns the buffer and its header.

#include "platform/audio/WaveIn.h"
#include "platform/file/CFile.h"
#include "platform/file/Mmio.h"
#include "platform/ui/Wnd.h"

class CRecorderDlg;

class CWaveRecorder : public CWnd {
public:
    static constexpr int kBufferCount = 8;
    static constexpr DWORD kBufferSize = 16384;

    explicit CWaveRecorder(CRecorderDlg* pParentDlg);
    ~CWaveRecorder() override;

    // Opens the ring file, the hidden window and the capture device and starts capturing into a
    // ring of nSeconds of sound. FALSE, with nothing left open, when anything fails.
    BOOL Start(LPCSTR pszRingFile, int nSeconds);
    // Stops capturing and writes the ring out, oldest first, into the WAVE file at pszPath while
    // a progress window is shown; then deletes the ring file. FALSE when the WAVE file cannot be
    // written in full: the ring file and the recording in it are then kept, and Save may be
    // called again (under another name).
    BOOL Save(LPCSTR pszPath);
    void StopCapture();

    const MessageMap& GetMessageMap() const override;

    CRecorderDlg* m_pParentDlg;
    HMMIO m_hmmio;
    HWAVEIN m_hWaveIn;
    MMCKINFO m_ckRiff;
    MMCKINFO m_ckData;
    WAVEFORMATEX m_wfx;
    DWORD m_dwRingPos;
    DWORD m_dwRingSize;
    BOOL m_bStopping;
    int m_nPeakLevel;  // 0..128, of the latest captured buffer; the level meter reads and clears it
    WAVEHDR m_waveHdr[kBufferCount];
    BYTE m_buffers[kBufferCount][kBufferSize];
    CFile m_file;
    // Why the last Start or Save failed, in Japanese, for the user. After a successful Save it
    // holds a warning when the ring file could not be deleted, else it is empty.
    CString m_strError;

    // The WAVE writer.
    BOOL OpenWaveFile(LPCSTR pszPath);
    LONG WriteWaveData(const void* pData, DWORD cb);
    // TRUE when the chunk sizes were written and the file closed without an error.
    BOOL CloseWaveFile();

protected:
    LRESULT OnWaveInData(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaveInError(WPARAM wParam, LPARAM lParam);

private:
    void CopyRingToWaveFile(class CWaitStatusDlg& dlgWait, DWORD dwStart, bool& writeFailed);
};

// The peak level of a buffer of 16-bit stereo frames: the largest absolute sample / 256, 0..128.
int PeakLevel(const void* pData, DWORD cbRecorded, const WAVEFORMATEX& wfx);
