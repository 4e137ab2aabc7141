#pragma once
// The recorder: captures the default sound input into a ring file on disk that keeps the most
// recent stretch of sound, and writes that stretch out, oldest first, into a WAVE file.
//
// Everything here runs on the UI thread. The capture device returns each filled buffer by
// posting MM_WIM_DATA to the recorder's hidden window; from waveInAddBuffer until that message
// has been handled the device owns the buffer and its header. A write-out copies the ring in
// pieces and handles the queued messages between them: for New (Cut) capture goes on meanwhile
// into a second ring file, so that the two files follow each other without a gap.
//
// The class is defined over four files: WaveRecorder.cpp (capture), RingFile.cpp (the ring, its
// tag and a leftover ring), WriteOut.cpp (Stop's and New's write-outs), WaveWriter.cpp.

#include "platform/audio/WaveIn.h"
#include "platform/file/CFile.h"
#include "platform/file/EncodedFile.h"
#include "platform/file/Mmio.h"
#include "platform/file/PendingFile.h"
#include "platform/ui/Wnd.h"

class CRecorderDlg;

class CWaveRecorder : public CWnd {
public:
    static constexpr int kBufferCount = 8;
    static constexpr DWORD kBufferSize = 16384;

    explicit CWaveRecorder(CRecorderDlg* pParentDlg);
    ~CWaveRecorder() override;

    // Opens the ring file, reserves its whole size on disk, opens the hidden window and the
    // capture device and starts capturing into a ring of nSeconds of sound. FALSE, with nothing
    // left open and the folder as it was, when anything fails.
    BOOL Start(LPCSTR pszRingFile, int nSeconds);
    // Stops capturing and writes the ring out, oldest first, into a new file beside pszPath
    // while a progress window is shown, puts that file in pszPath's place and deletes the ring
    // file. FALSE when the WAVE file cannot be written in full: the file at pszPath is then
    // untouched, capture goes on into the same ring after the sound it holds, and Save may be
    // called again (under another name).
    BOOL Save(LPCSTR pszPath);
    // New without a moment lost: capture goes on, from the sound the device has handed back by
    // now, into a new ring file pszNextRing of nSeconds, while this ring is written out into
    // pszPath as Save does; the next recording's first frame is the one after the last frame
    // written. Cut: the file is written and the recorder records into pszNextRing. Failed: the
    // file could not be written; everything captured, what came during the attempt too, stays
    // in this ring in order, capture going on in it. NoCapture: nothing was done, since capture
    // is not running; NoNextRing: nothing was done, since the next ring cannot be made
    // (m_strError tells why). Either way: Save, then Start, as before. m_strError as after Save.
    enum class CutResult { Cut, Failed, NoCapture, NoNextRing };
    CutResult Cut(LPCSTR pszPath, LPCSTR pszNextRing, int nSeconds);
    void StopCapture();

    // A ring file left by a recording that was never written out (the program was killed or
    // ended while recording). Found only when it is a ring file (IsRingFile), holds sound and no
    // running recorder holds it.
    struct Leftover {
        ULONGLONG cbLength = 0;   // bytes of sound in the file
        LONGLONG mtime = 0;       // last written, seconds since 1970
        BOOL bOrdered = FALSE;    // its write position is known, so the sound can be put in order
        BOOL bCutOff = FALSE;     // it was being written out: older than a ring file without that mark
    };
    static BOOL FindLeftover(LPCSTR pszRingFile, Leftover& leftover);
    // Whether the regular file at pszRingFile, of cbLength bytes, is certainly a ring file of this
    // program: its tag says so (that of an older version too). Where the file system keeps no
    // tags, no ring has one: there a file of whole frames, at least a buffer long, that is not a
    // WAVE file is taken for one. Anything else is someone else's, never offered nor emptied.
    static BOOL IsRingFile(LPCSTR pszRingFile, ULONGLONG cbLength);
    // Takes over such a ring file and writes it out into pszPath as Stop would have done when
    // its last buffer reached the file (in file order when its position is not known), then
    // deletes it. FALSE, with the ring file kept, when it cannot be written.
    BOOL SaveLeftover(LPCSTR pszRingFile, LPCSTR pszPath);

    const MessageMap& GetMessageMap() const override;

    CRecorderDlg* m_pParentDlg;
    HMMIO m_hmmio;
    HWAVEIN m_hWaveIn;
    MMCKINFO m_ckRiff;
    MMCKINFO m_ckData;
    WAVEFORMATEX m_wfx;
    DWORD m_dwRingPos;
    DWORD m_dwRingSize;
    DWORD m_dwRingEnd;       // where the ring's older lap ends: it turned there, or has reached
    DWORD m_dwRingSkip;      // bytes after the position that hold no sound (a write cut by a kill)
    BOOL m_bStopping;
    BOOL m_bTagged;          // the ring's position is kept with the ring file
    BOOL m_bShrunk;          // the disk filled and the ring now ends where it had reached
    BOOL m_bReserved;        // the ring's whole size is reserved on disk
    BOOL m_bFailed;          // the device reported that its stream failed
    BOOL m_bWriteFailReported;  // a failed ring write has been told and none has succeeded since
    BOOL m_bStallReported;
    BOOL m_bRingGoneReported;  // the user has been told that the ring file was deleted
    DWORD m_dwLastData;      // GetTickCount() of the latest buffer, or of the start
    DWORD m_dwLastCheck;     // GetTickCount() of the latest stall check
    CString m_strInput;      // the input chosen by the user, by its description; empty: the default
    int m_nPeakLevel;  // 0..128, of the latest captured buffer; the level meter reads and clears it
    WAVEHDR m_waveHdr[kBufferCount];
    BYTE m_buffers[kBufferCount][kBufferSize];
    CFile m_file;
    // Why the last Start or Save failed, in Japanese, for the user. After a successful Save it
    // holds a warning when the ring file could not be deleted, else it is empty.
    CString m_strError;

    // Bytes written into the ring since the latest Cut, counted until they exceed its size.
    DWORD m_cbSinceCut;
    // Milliseconds of sound the input lost (filled with silence) in this ring's recording.
    DWORD m_dwLostMs = 0;
    // Bytes of sound in the file the latest Save or Cut wrote, whatever its format.
    ULONGLONG m_cbWritten = 0;

    // The output file: pszFile is opened; pszName, the name the user gave, chooses its format by
    // its extension (WAVE through the writer below, else a compressed file) and its title.
    // FALSE with m_strError set. Written and closed as the WAVE file is. PrepareOutput has
    // refused a format that cannot be written here; an encoder's Open refuses it too.
    BOOL OpenOutputFile(LPCSTR pszFile, LPCSTR pszName);
    LONG WriteOutputFromFile(CFile& file, LONG count);
    BOOL CloseOutputFile();
    bool IsOutputOpen() const { return m_hmmio != nullptr || m_encoded.IsOpen(); }
    // FALSE, with why in Japanese in strError, when pszPath's extension names a format that
    // cannot be written here.
    static BOOL IsWritableFormat(LPCSTR pszPath, CString& strError);

    // The WAVE writer.
    BOOL OpenWaveFile(LPCSTR pszPath);
    LONG WriteWaveData(const void* pData, DWORD cb);
    // TRUE when the chunk sizes were written and the file closed without an error.
    BOOL CloseWaveFile();

    // Name of the tag that keeps the ring's position with the ring file.
    static constexpr const char* kRingTag = "corvantis.ring";
    // Name of the tag that keeps, during a write-out, the hidden name of the file written.
    static constexpr const char* kOutputTag = "corvantis.output";

protected:
    LRESULT OnWaveInData(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaveInError(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaveInMoved(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaveInLoss(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);

private:
    // Where a ring file's sound lies and what has been told of it: the current ring's in the
    // members above; the ring that New cut off keeps its own while it is written out.
    // Its count of sound since the cut goes with it, so that a cut undone counts on from there.
    struct RingState {
        DWORD pos, size, end, skip;
        BOOL tagged, shrunk, reserved, writeFailReported, goneReported;
        DWORD sinceCut;
        DWORD lostMs;
    };
    // The bytes of sound a ring in that state holds: its older lap from pos + skip, then its
    // newest from 0 to pos.
    static ULONGLONG SoundBytes(const RingState& state);
    RingState GetRingState() const;
    void SetRingState(const RingState& state);
    // Writes a piece of sound (at most a buffer) at the ring's position, turning at its end
    // first; throws as the file does. shrunk is set when a full disk has just made it shorter.
    void WriteToRing(const void* pData, DWORD cb, bool& shrunk);
    // Everything that can be checked of an output name while capture goes on, then the file
    // that will take its place. FALSE with m_strError set.
    BOOL PrepareOutput(LPCSTR pszPath, CPendingFile& pending);
    // Makes the ring file New records into next, its whole size reserved, in m_outFile.
    BOOL OpenNextRing(LPCSTR pszRing, int nSeconds);
    // After a Cut whose write-out failed: the sound captured since, oldest first, goes after
    // the sound of the ring that was cut off, which is the current ring again; the next ring
    // file goes.
    void Rejoin();
    // Shows the progress window while the ring in file, as state tells, is copied into the open
    // WAVE file, which then takes its target's place. FALSE, with m_strError set, when it fails.
    BOOL CopyOut(LPCSTR pszPath, CPendingFile& pending, CFile& file, const RingState& state);
    // A ring written out is done with: its name goes, then the file. A name that cannot be
    // removed is told in m_strError and the file closed.
    void DiscardRing(CFile& file);
    // Opens the hidden window and the device and queues the buffers; capture begins with
    // waveInStart. FALSE, with m_strError set, when that fails; the caller then closes both
    // (StopCapture, DestroyWindow).
    BOOL OpenCapture();
    BOOL BeginCapture();
    // Stops the device and writes what it hands back, the partly filled buffer too, into the
    // ring: the recording then ends at the moment of the stop.
    void TakeLastSound();
    // After a failed write-out: capture goes on at m_dwRingPos. FALSE, with the user told by
    // m_strError, when the device cannot be opened again.
    BOOL ResumeCapture();
    // Keeps the ring's position with the ring file, and the buffer about to be written there.
    void WriteRingTag(const void* pPending = nullptr, DWORD cbPending = 0);
    // What the user is told while recording, by kind: a notice that leaves 停止 and 新規 usable;
    // a newer one of a kind replaces the text of one still open.
    enum class Notice : UINT { Stall = 1, Input, Disk, Loss, RingGone };
    void TellUser(Notice kind, const char* text);
    // Stops capture and copies the ring into the open WAVE file, the pending file, which then
    // takes its target's place; pszPath is the name the user gave.
    BOOL WriteOut(LPCSTR pszPath, CPendingFile& pending);
    // Removes the file that a killed write-out of this ring file left under its hidden name.
    static void RemoveAbandonedOutput(LPCSTR pszRingFile);
    static BOOL ReadRingTag(LPCSTR pszRingFile, ULONGLONG cbLength, DWORD& dwPos, DWORD& dwSize, DWORD& dwEnd,
                            DWORD& dwSkip);
    void CopyRingToWaveFile(class CWaitStatusDlg& dlgWait, CFile& file, const RingState& state, bool& writeFailed);

    // Tags a compressed output file with its title, the time of its first sound (state's sound
    // ended now) and the program.
    void TagOutput(LPCSTR pszName, const RingState& state);

    CEncodedFile m_encoded;  // the output file while a compressed one is written
    CString m_strOutName;    // the name the open output file was given by the user

    // During a Cut: the next ring until the cut, then the ring cut off, being written out.
    CFile m_outFile;
    RingState m_out{};
    BOOL m_bNextReserved = FALSE;
};

// The peak level of a buffer of 16-bit stereo frames: the largest absolute sample / 256, 0..128.
int PeakLevel(const void* pData, DWORD cbRecorded, const WAVEFORMATEX& wfx);
