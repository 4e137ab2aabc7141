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
// The ring itself is a CRingFile (RingFile.h). The class is defined over six files, each
// calling only those after it: Keep.cpp (Keep and marks) and WriteOut.cpp (Stop's and New's
// write-outs), which do not call each other; StretchOut.cpp (what every write-out of a stretch
// does: the output name's checks, the copy, which a CStretchCopy makes with its progress window,
// and the sound of a second ring put back); WaveRecorder.cpp (capture, and where marks lie in
// it); HeldSound.cpp (what a view reads: the frames held, their levels, marks and sound);
// OutputFile.cpp (the output file of either format); WaveWriter.cpp (the WAVE writer). The
// level summary (LevelSummary.h) is kept as the sound is captured; the player (RingPlayer.h)
// reads the ring through HeldSound.cpp.

#include <string>
#include <vector>

#include "platform/audio/WaveIn.h"
#include "platform/file/CFile.h"
#include "platform/file/EncodedFile.h"
#include "platform/file/Mmio.h"
#include "platform/file/PendingFile.h"
#include "platform/file/SoundMark.h"
#include "platform/ui/Wnd.h"
#include "recorder/LevelSummary.h"
#include "recorder/Notices.h"
#include "recorder/RingFile.h"
#include "recorder/RingPlayer.h"

class CWaveRecorder : public CWnd {
public:
    static constexpr int kBufferCount = 8;
    static constexpr DWORD kBufferSize = CRingFile::kBufferSize;

    // pParentDlg: the main dialog, which owns the hidden window and shows the notices.
    explicit CWaveRecorder(CWnd* pParentDlg);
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
    // Save and keep: the last nSeconds of the running recording (0, or more than the ring
    // holds: all of it), ending now, are written into pszPath as Save writes a file, and the
    // recording goes on untouched, its ring still holding that sound. Meanwhile capture goes
    // into a second ring file pszSpillRing, so that nothing kept is overwritten however slow the
    // disk; afterwards that sound is put back behind the ring's own and the second file goes.
    // Kept: the file is written. Failed: it is not (m_strError tells why), the recording is as
    // it was. NoCapture: capture is not running; NoSpillRing: the second ring cannot be made
    // (m_strError tells why): nothing was done.
    // NotHeld: KeepStretch's stretch holds no sound the ring still has (m_strError tells it):
    // nothing was done.
    enum class KeepResult { Kept, Failed, NoCapture, NoSpillRing, NotHeld };
    KeepResult Keep(LPCSTR pszPath, LPCSTR pszSpillRing, int nSeconds);
    // Keep of a stretch: as Keep, but the frames [first, end) of the recording, clamped to what
    // the ring holds (an end past now ends with the frames the device holds at the command).
    KeepResult KeepStretch(LPCSTR pszPath, LPCSTR pszSpillRing, ULONGLONG first, ULONGLONG end);

    // What a view of the running recording reads. Frames are counted from Start, 44100 a
    // second, and are never reset by New, a keep or a put-back.
    //
    // What the ring holds now: [first, end). end is the frame after the last one that reached
    // the ring (or the spill ring during a keep); after a New, first is no earlier than the
    // first frame after the cut. Both 0 while idle.
    struct HeldSpan {
        ULONGLONG first = 0, end = 0;
    };
    HeldSpan GetHeldSpan() const;
    // Changes at each Start, so that a view knows its frames now mean other sound; 0 while idle.
    ULONGLONG GetRecordingId() const { return m_ring.IsOpen() && m_summary.IsReady() ? m_nRecordingId : 0; }
    // The peak of each of nColumns equal stretches of [first, end), per channel, 0..128 (as
    // PeakLevel), from the level summary kept as the sound was captured. Frames outside what
    // the ring holds read as 0. Allocates nothing; its time depends on nColumns, not on the
    // ring's length.
    void GetLevels(ULONGLONG first, ULONGLONG end, int nColumns, BYTE* pLeft, BYTE* pRight) const;
    // The marks the ring holds, oldest first, with their frame in the recording.
    struct ViewMark {
        ULONGLONG frame;
        UINT nNumber;
        std::string strText;
    };
    std::vector<ViewMark> GetMarks() const;
    // Reads nFrames frames of the recording from frame `first` on out of the ring (or the
    // spill ring) into pData. FALSE when any of them is not held (overwritten, or not yet
    // captured). Leaves the ring files' positions as they were: capture and a write-out go on
    // where they were.
    BOOL ReadHeld(ULONGLONG first, DWORD nFrames, void* pData);
    // Plays stretches of the recording on the default output.
    CRingPlayer& Player() { return m_player; }
    // Puts a mark at this moment of the running recording, with pszText (made safe; may be
    // empty); its number in the recording is then m_nLastMark. A mark goes into every file
    // whose stretch holds it. FALSE, with m_strError set, when capture is not running or the
    // recording holds kMaxMarks marks.
    BOOL Mark(LPCSTR pszText);
    static constexpr std::size_t kMaxMarks = 999;
    UINT m_nLastMark = 0;
    void StopCapture();

    // A ring file left by a recording that was never written out (the program was killed or
    // ended while recording). Found only when it holds sound and no running recorder holds it.
    using Leftover = CRingFile::Found;
    static BOOL FindLeftover(LPCSTR pszRingFile, Leftover& leftover);
    // Whether the regular file at pszRingFile, of cbLength bytes, is certainly a ring file of this
    // program (CRingFile::IsRingFile); anything else is someone else's, never offered nor emptied.
    static BOOL IsRingFile(LPCSTR pszRingFile, ULONGLONG cbLength) { return CRingFile::IsRingFile(pszRingFile, cbLength); }
    // Takes over such a ring file and writes it out into pszPath as Stop would have done when
    // its last buffer reached the file (in file order when its position is not known), then
    // deletes it. FALSE, with the ring file kept, when it cannot be written.
    BOOL SaveLeftover(LPCSTR pszRingFile, LPCSTR pszPath);

    const MessageMap& GetMessageMap() const override;

    CWnd* m_pParentDlg;
    HMMIO m_hmmio;
    HWAVEIN m_hWaveIn;
    MMCKINFO m_ckRiff;
    MMCKINFO m_ckData;
    WAVEFORMATEX m_wfx;
    // The ring being recorded, and what is known of it by the names the dialog uses.
    CRingFile m_ring;
    CFile& m_file{m_ring.File()};
    const DWORD& m_dwRingPos{m_ring.Pos()};
    const DWORD& m_dwRingSize{m_ring.Size()};
    // Bytes written into the ring since it began (since the latest Cut), counted until they
    // exceed its size.
    const DWORD& m_cbSinceCut{m_ring.BytesSinceBegin()};
    // Milliseconds of sound the input lost (filled with silence) in this ring's recording.
    const DWORD& m_dwLostMs{m_ring.m_told.lostMs};
    BOOL m_bStopping;
    BOOL m_bFailed;          // the device reported that its stream failed
    CStallWatch m_stall;
    CString m_strInput;      // the input chosen by the user, by its description; empty: the default
    int m_nPeakLevel;  // 0..128, of the latest captured buffer; the level meter reads and clears it
    WAVEHDR m_waveHdr[kBufferCount];
    BYTE m_buffers[kBufferCount][kBufferSize];
    // Why the last Start or Save failed, in Japanese, for the user. After a successful Save it
    // holds a warning when the ring file could not be deleted, else it is empty.
    CString m_strError;

    // Bytes of sound in the file the latest Save or Cut wrote, whatever its format.
    ULONGLONG m_cbWritten = 0;

    // The output file: pszFile is opened; pszName, the name the user gave, chooses its format by
    // its extension (WAVE through the writer below, else a compressed file) and its title.
    // FALSE with m_strError set. Written and closed as the WAVE file is. PrepareOutput has
    // refused a format that cannot be written here; an encoder's Open refuses it too.
    BOOL OpenOutputFile(LPCSTR pszFile, LPCSTR pszName);
    LONG WriteOutputFromFile(CFile& file, LONG count);
    // Room for cbSound bytes of sound, where the format and the file system allow it.
    void ReserveOutput(ULONGLONG cbSound);
    BOOL CloseOutputFile();
    bool IsOutputOpen() const { return m_hmmio != nullptr || m_encoded.IsOpen(); }
    // FALSE, with why in Japanese in strError, when pszPath's extension names a format that
    // cannot be written here.
    static BOOL IsWritableFormat(LPCSTR pszPath, CString& strError);

    // The WAVE writer.
    BOOL OpenWaveFile(LPCSTR pszPath);
    LONG WriteWaveData(const void* pData, DWORD cb);
    // TRUE when the chunk sizes were written and the file closed without an error. The marks
    // of m_outMarks go after the data chunk as cue points with their labels; without marks the
    // file holds nothing but the fmt and data chunks.
    BOOL CloseWaveFile();
    // The marks the output file being written carries, their frames counted from its start.
    std::vector<SoundMark> m_outMarks;

    // Name of the tag that keeps the ring's position with the ring file.
    static constexpr const char* kRingTag = CRingFile::kTagName;
    // Name of the tag that keeps, during a write-out, the hidden name of the file written.
    static constexpr const char* kOutputTag = CRingFile::kOutputTagName;

protected:
    LRESULT OnWaveInData(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaveInError(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaveInMoved(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaveInLoss(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);

private:
    // A ring's capacity and position are 32-bit, with a buffer to spare past its size.
    static constexpr DWORD kMaxRingSeconds = (0xFFFFFFFFu - kBufferSize) / 176400u;

    // Everything that can be checked of an output name while capture goes on, then the file
    // that will take its place; pNextRing is New's next ring, not to be written over either.
    // FALSE with m_strError set.
    BOOL PrepareOutput(LPCSTR pszPath, CPendingFile& pending, const CRingFile* pNextRing = nullptr);
    // After a Cut whose write-out failed: the sound captured since, in m_ring, goes after the
    // sound of cutOff, which is recorded into again; the next ring file goes.
    // The marks since the cut follow, their numbers raised by nNumberOffset.
    void PutBack(CRingFile& cutOff, UINT nNumberOffset = 0);
    // Shows the progress window while ring is copied into the open output file, which then
    // takes its target's place. FALSE, with m_strError set, when it fails. The bar spans the
    // ring's capacity; with pieces, only those stretches of the ring's file are copied, in their
    // order, the bar spanning cbBar bytes (a keep's stretch: its steps follow what is copied,
    // not the capacity of a ring that may be many times larger).
    BOOL CopyOut(LPCSTR pszPath, CPendingFile& pending, CRingFile& ring);
    BOOL CopyOut(LPCSTR pszPath, CPendingFile& pending, CRingFile& ring, const RingPiece (&pieces)[2], DWORD cbBar);
    // Opens the hidden window and the device and queues the buffers; capture begins with
    // waveInStart. FALSE, with m_strError set, when that fails; the caller then closes both
    // (StopCapture, DestroyWindow).
    BOOL OpenCapture();
    BOOL BeginCapture();
    // Stops the device and writes what it hands back, the partly filled buffer too, into the
    // ring: the recording then ends at the moment of the stop.
    void TakeLastSound();
    // After a failed write-out: capture goes on at the ring's position. FALSE, with the user
    // told by m_strError, when the device cannot be opened again.
    BOOL ResumeCapture();
    // What the user is told while recording, by kind: a notice that leaves 停止 and 新規 usable;
    // a newer one of a kind replaces the text of one still open.
    enum class Notice : UINT { Stall = 1, Input, Disk, Loss, RingGone };
    void TellUser(Notice kind, const char* text);
    // Stops capture and copies the ring into the open output file, the pending file, which then
    // takes its target's place; pszPath is the name the user gave.
    BOOL WriteOut(LPCSTR pszPath, CPendingFile& pending);

    // A mark of the running recording: where it lies in the recording's sound, in bytes
    // captured into it before the mark.
    struct RecordingMark {
        ULONGLONG cbAt;
        UINT nNumber;
        std::string strText;
    };
    std::vector<RecordingMark> m_marks;  // of the recording in m_ring, oldest first
    ULONGLONG m_cbRecorded = 0;          // bytes of sound that reached this recording's ring
    // Bytes of the recording since Start before m_cbRecorded began (the sound of earlier New's).
    ULONGLONG m_cbBefore = 0;
    // No sound from before this byte of the recording is held in order with the newest: a
    // ring put back after its second ring turned holds a gap there.
    ULONGLONG m_cbHeldFrom = 0;
    // During a keep: the ring kept, whose sound ends at byte m_cbKeptEnd of the recording.
    CRingFile* m_pKept = nullptr;
    ULONGLONG m_cbKeptEnd = 0;
    CLevelSummary m_summary;
    ULONGLONG m_nRecordingId = 0;
    // The stretches of the recording held, in bytes since Start, oldest first, each with the
    // byte of the recording its ring's oldest sound is.
    struct HeldPart {
        const CRingFile* ring;
        ULONGLONG from, to, oldest;
    };
    int GetHeldParts(HeldPart (&parts)[2]) const;
    // Room in the summary for a keep or a New on rings of dwSize bytes.
    void ReserveSummary(DWORD dwSize);
    // A keep of [cbFirst, cbEnd) bytes of the recording since Start; with nLastSeconds (> 0),
    // the last seconds up to now instead.
    KeepResult KeepBytes(LPCSTR pszPath, LPCSTR pszSpillRing, ULONGLONG cbFirst, ULONGLONG cbEnd, int nLastSeconds);
    // The marks among these that lie in the stretch of cb bytes ending at cbEnd, their frames
    // counted from the stretch's start.
    std::vector<SoundMark> MarksIn(const std::vector<RecordingMark>& marks, ULONGLONG cbEnd, ULONGLONG cb) const;
    // A recording begins: no marks, nothing recorded.
    void BeginMarks();
    // Hands back every frame captured so far and puts it into the ring.
    void TakeSoundUpToNow();

    // Tags a compressed output file with its title, the time of its first sound (cbSound bytes
    // of sound that ended now) and the program.
    void TagOutput(LPCSTR pszName, ULONGLONG cbSound);

    CEncodedFile m_encoded;  // the output file while a compressed one is written
    CRingPlayer m_player{*this};
    CString m_strOutName;    // the name the open output file was given by the user
};

// The peak level of a buffer of 16-bit stereo frames: the largest absolute sample / 256, 0..128.
int PeakLevel(const void* pData, DWORD cbRecorded, const WAVEFORMATEX& wfx);
