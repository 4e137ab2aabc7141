// Writing out: Stop, which ends capture and copies the ring into the WAVE file; New's cut,
// which copies it while capture goes on into the next ring; the progress window meanwhile.

#include <algorithm>
#include <cstring>
#include <vector>

#include "recorder/RecorderTexts.h"
#include "recorder/WaveRecorder.h"
#include "recorder/UndoSteps.h"
#include "recorder/WaitStatusDlg.h"
#include "res/resource.h"

using namespace recorder_text;

namespace {
// Bytes copied between two looks at the message queue while writing out: 256 KiB, about 1.5 s
// of sound, well under a millisecond on a fast disk and an eighth of a second on one that
// writes 2 MB/s, so that the meter and capture during New go on.
constexpr DWORD kCopyBytes = 16 * CWaveRecorder::kBufferSize;
}  // namespace

BOOL CWaveRecorder::Save(LPCSTR pszPath)
{
    // Without its ring file the recorder holds no recording: fail before the output file is
    // created, so that an existing file of that name is not destroyed for nothing.
    m_strError.Empty();
    if (!m_ring.IsOpen()) {
        m_strError = kNothingToWrite;
        StopCapture();
        DestroyWindow();
        return FALSE;
    }
    CPendingFile pending;
    if (!PrepareOutput(pszPath, pending) || !OpenOutputFile(pending.GetPath(), pszPath))
        return FALSE;
    return WriteOut(pszPath, pending);
}

BOOL CWaveRecorder::PrepareOutput(LPCSTR pszPath, CPendingFile& pending, const CRingFile* pNextRing)
{
    // Everything that can be found out before capture stops is, so that a name that cannot be
    // written costs no sound: capture goes on meanwhile.
    if (!pszPath || !*pszPath) {
        m_strError = kNoFolder;
        return FALSE;
    }
    // A format this build cannot write is refused before anything else is looked at.
    if (!IsWritableFormat(pszPath, m_strError))
        return FALSE;
    // Writing the WAVE file over a ring file would destroy the recording being written.
    if (m_ring.File().IsSameFile(pszPath) || (pNextRing && pNextRing->File().IsSameFile(pszPath))) {
        m_strError = kSameAsRing;
        return FALSE;
    }
    // A name that is a link to a file writes that file, as opening it would.
    const CString strTarget = CFile::GetFinalPath(pszPath);
    CFileStatus status;
    if (CFile::GetStatus(strTarget, status)) {
        if (status.m_attribute & CFile::directory)
            m_strError = kAccessDenied;
        else if (status.m_attribute & CFile::readOnly)
            // Replacing it would take only a writable folder; a file the user may not write stays.
            m_strError = kFileReadOnly;
        else if (status.m_attribute & CFile::device)
            m_strError = kNotRegular;
        if (!m_strError.IsEmpty())
            return FALSE;
    }
    // The WAVE file is written beside its target as a file of its own and takes the target's
    // name only when complete: a write-out that fails leaves an older file of that name as it
    // was. Everything its final rename would meet is checked here, while capture goes on.
    CFileException error;
    if (!pending.Create(strTarget, &error)) {
        m_strError = OutputError(error);
        return FALSE;
    }
    // Its hidden name is kept with the ring file, so that, should the program be killed
    // before the file is in place, the next start removes it with the leftover.
    m_ring.SetOutputName(pending.GetHiddenName());
    return TRUE;
}

BOOL CWaveRecorder::WriteOut(LPCSTR pszPath, CPendingFile& pending)
{
    const bool wasCapturing = m_hWaveIn != nullptr;
    m_player.Stop();
    TakeLastSound();
    StopCapture();

    // Until the file is in place, a failure (an exception of the ring file included) leaves
    // the recorder as it was: the new file gone, capture going on after the ring's sound.
    UndoSteps undo;
    undo.Push([this, &pending, wasCapturing] {
        if (IsOutputOpen())
            CloseOutputFile();
        pending.Discard();
        if (wasCapturing)
            ResumeCapture();
    });

    // The ring is read back through the same cache it was written into, and deleted once the
    // WAVE file is in place: forcing it to disk first (95 MB for nine minutes) would only make
    // the write-out longer.
    DestroyWindow();
    m_outMarks = MarksIn(m_marks, m_cbRecorded, m_ring.SoundBytes());
    if (!CopyOut(pszPath, pending, m_ring))
        return FALSE;
    undo.Dismiss();
    m_ring.Discard(m_strError);
    m_nPeakLevel = 0;
    return TRUE;
}

BOOL CWaveRecorder::CopyOut(LPCSTR pszPath, CPendingFile& pending, CRingFile& ring)
{
    RingPiece pieces[2];
    ring.GetPieces(pieces);
    return CopyOut(pszPath, pending, ring, pieces, ring.Size());
}

BOOL CWaveRecorder::CopyOut(LPCSTR pszPath, CPendingFile& pending, CRingFile& ring, const RingPiece (&pieces)[2],
                            DWORD cbBar)
{
    const ULONGLONG cbSound = ULONGLONG{pieces[0].to - pieces[0].from} + (pieces[1].to - pieces[1].from);
    CWaitStatusDlg dlgWait(nullptr);
    dlgWait.m_strStatus = pszPath;
    dlgWait.Create(IDD_WAIT_STATUS, this);
    dlgWait.m_ctrlProgress.SendMessage(PBM_SETRANGE32, 0, static_cast<LPARAM>(cbBar));
    dlgWait.ShowWindow(SW_SHOW);
    dlgWait.UpdateWindow();

    TagOutput(pszPath, cbSound);
    ReserveOutput(cbSound);
    bool writeFailed = false;
    CopyRingToWaveFile(dlgWait, ring, pieces, cbBar, writeFailed);

    const BOOL closed = CloseOutputFile();
    m_outMarks.clear();
    if (writeFailed || !closed) {
        m_strError = kWriteFailed;
        return FALSE;
    }
    try {
        pending.Commit();
    } catch (const CFileException& e) {
        m_strError = OutputError(e);
        return FALSE;
    }
    m_cbWritten = cbSound;
    return TRUE;
}

CWaveRecorder::CutResult CWaveRecorder::Cut(LPCSTR pszPath, LPCSTR pszNextRing, int nSeconds)
{
    m_strError.Empty();
    if (!m_ring.IsOpen() || !m_hWaveIn || m_bStopping || m_bFailed || nSeconds <= 0 ||
        static_cast<DWORD>(nSeconds) > kMaxRingSeconds) {
        m_strError = kDeviceStopped;
        return CutResult::NoCapture;
    }
    // The next ring first, so that the name checks below see it held: the output file must
    // not take its name.
    CRingFile next;
    if (!next.OpenNext(pszNextRing, static_cast<DWORD>(nSeconds) * m_wfx.nAvgBytesPerSec, m_strError))
        return CutResult::NoNextRing;
    CPendingFile pending;
    if (!PrepareOutput(pszPath, pending, &next) || !OpenOutputFile(pending.GetPath(), pszPath)) {
        next.Remove();
        return CutResult::Failed;
    }

    // The cut. What the device has handed back by now is sound from before New: it ends this
    // ring. Everything after goes into the next one, without a gap, while this one is copied.
    waveInReturnFull(m_hWaveIn);
    MSG msg;
    while (m_hWnd && PeekMessage(&msg, m_hWnd, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE))
        DispatchMessage(&msg);
    CRingFile cutOff;
    cutOff.Swap(m_ring);
    m_ring.Swap(next);
    // The marks so far are the cut-off recording's; the next one begins without any.
    std::vector<RecordingMark> cutOffMarks;
    cutOffMarks.swap(m_marks);
    const ULONGLONG cbCut = m_cbRecorded;
    const UINT nLastCut = m_nLastMark;
    BeginMarks();
    // Frames go on counting from Start; what the view shows begins at the cut.
    m_cbBefore += cbCut;
    ReserveSummary(std::max(m_ring.Size(), cutOff.Size()));
    if (m_player.IsPlaying())
        m_player.StopBecause(kPlayCut);

    // Until the file is in place, a failure (an exception of a ring file included) puts the
    // sound captured since the cut back behind the sound before it.
    UndoSteps undo;
    undo.Push([this, &pending, &cutOff, &cutOffMarks, cbCut, nLastCut] {
        if (IsOutputOpen())
            CloseOutputFile();
        pending.Discard();
        PutBack(cutOff, nLastCut);
        // One recording again: the marks since the cut follow the ones before, counted on.
        for (RecordingMark& mark : m_marks) {
            mark.cbAt += cbCut;
            mark.nNumber += nLastCut;
            cutOffMarks.push_back(std::move(mark));
        }
        m_marks.swap(cutOffMarks);
        m_cbBefore -= cbCut;
        m_cbRecorded += cbCut;
        m_nLastMark += nLastCut;
    });
    m_outMarks = MarksIn(cutOffMarks, cbCut, cutOff.SoundBytes());
    if (!CopyOut(pszPath, pending, cutOff))
        return CutResult::Failed;
    undo.Dismiss();
    cutOff.Discard(m_strError);
    if (m_ring.BytesSinceBegin() > m_ring.Size()) {
        // The next recording's ring turned before the write-out ended: its first seconds were
        // overwritten, as a ring does, but the user expects them after the file just written.
        TellUser(Notice::Loss, NextRingTurned(static_cast<double>(m_ring.BytesSinceBegin() - m_ring.Size()) /
                                              m_wfx.nAvgBytesPerSec));
    }
    return CutResult::Cut;
}

void CWaveRecorder::PutBack(CRingFile& cutOff, UINT nNumberOffset)
{
    // m_ring holds the sound since the cut. Whatever happens, recording goes on in the ring
    // cut off, after its own sound, and the next ring goes: New finds its name free again.
    ULONGLONG cbPutBack = 0;
    const ULONGLONG cbSince = m_ring.SoundBytes();
    // A second ring that turned lost the sound between the two: what lies before it is no
    // longer in order with the newest.
    if (m_ring.BytesSinceBegin() > m_ring.Size())
        m_cbHeldFrom = std::max(m_cbHeldFrom, m_cbBefore + m_cbRecorded - std::min(m_cbBefore + m_cbRecorded, cbSince));
    CString strFailure;
    try {
        cutOff.Append(m_ring, cbPutBack, nNumberOffset);
    } catch (const CFileException& e) {
        strFailure = e.GetErrorMessage();
    }
    // The loss told of the recording counts what the input lost since the cut too.
    cutOff.m_told.lostMs += m_ring.m_told.lostMs;
    m_ring.Swap(cutOff);
    cutOff.Remove();
    if (strFailure.IsEmpty())
        return;
    TellUser(Notice::Disk, NotPutBack(strFailure, static_cast<double>(cbSince - cbPutBack) / m_wfx.nAvgBytesPerSec));
}

void CWaveRecorder::CopyRingToWaveFile(CWaitStatusDlg& dlgWait, CRingFile& ring, const RingPiece (&pieces)[2],
                                       DWORD cbBar, bool& writeFailed)
{
    // The ring's sound, oldest first, copied into the output file up to kCopyBytes at a time.
    // The progress bar takes one step of a buffer per buffer of its range, spread over the copy.
    CFile& file = ring.File();
    const DWORD end = std::max<DWORD>(1, (pieces[0].to - pieces[0].from) + (pieces[1].to - pieces[1].from));
    const DWORD steps = std::max<DWORD>(1, (cbBar + kBufferSize - 1) / kBufferSize);
    DWORD dwCopied = 0;
    DWORD dwShown = 0;
    auto showUpTo = [&](DWORD step) {
        for (; dwShown < step; ++dwShown)
            dlgWait.m_ctrlProgress.SendMessage(PBM_SETPOS, (dwShown + 1) * kBufferSize, 0);
    };
    for (const auto& piece : pieces) {
        file.Seek(piece.from, CFile::begin);
        for (DWORD at = piece.from; at < piece.to;) {
            const LONG cbWant = static_cast<LONG>(std::min<DWORD>(kCopyBytes, piece.to - at));
            if (WriteOutputFromFile(file, cbWant) != cbWant) {
                writeFailed = true;
                return;
            }
            at += static_cast<DWORD>(cbWant);
            dwCopied += static_cast<DWORD>(cbWant);
            showUpTo(static_cast<DWORD>(ULONGLONG{steps} * dwCopied / end));

            // Also how capture goes on during New's write-out: its buffers come in here.
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
    }
    showUpTo(steps);
}

BOOL CWaveRecorder::FindLeftover(LPCSTR pszRingFile, Leftover& leftover)
{
    return CRingFile::Find(pszRingFile, leftover);
}

BOOL CWaveRecorder::SaveLeftover(LPCSTR pszRingFile, LPCSTR pszPath)
{
    m_strError.Empty();
    if (!m_ring.OpenLeftover(pszRingFile, m_strError))
        return FALSE;
    m_bStopping = TRUE;
    // The marks its tag kept, where they lie in its sound put in order.
    BeginMarks();
    // Not a recording a view shows.
    m_summary.Clear();
    m_cbRecorded = m_ring.SoundBytes();
    for (const RingMark& mark : m_ring.LeftoverMarks()) {
        m_marks.push_back({mark.offset, mark.nNumber, mark.strText});
        m_nLastMark = std::max(m_nLastMark, mark.nNumber);
    }
    if (!Save(pszPath)) {
        m_ring.Close();
        return FALSE;
    }
    return TRUE;
}
