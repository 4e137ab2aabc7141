// Writing out: Stop, which ends capture and copies the ring into the WAVE file; New's cut,
// which copies it while capture goes on into the next ring; a recording left over, written out.

#include <algorithm>
#include <cstring>
#include <vector>

#include "recorder/RecorderTexts.h"
#include "recorder/WaveRecorder.h"
#include "recorder/UndoSteps.h"

using namespace recorder_text;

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
