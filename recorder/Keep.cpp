// Save and keep: the last seconds of the running recording written out while it goes on; and
// the marks the user puts into a recording, which go into the files whose stretch holds them.

#include <algorithm>

#include "recorder/RecorderTexts.h"
#include "recorder/UndoSteps.h"
#include "recorder/WaveRecorder.h"

using namespace recorder_text;

void CWaveRecorder::BeginMarks()
{
    m_marks.clear();
    m_cbRecorded = 0;
    m_nLastMark = 0;
}

void CWaveRecorder::TakeSoundUpToNow()
{
    // What the device holds, the buffer being filled too, reaches the ring before this returns.
    waveInReturnNow(m_hWaveIn);
    MSG msg;
    while (m_hWnd && PeekMessage(&msg, m_hWnd, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE))
        DispatchMessage(&msg);
}

std::vector<SoundMark> CWaveRecorder::MarksIn(const std::vector<RecordingMark>& marks, ULONGLONG cbEnd,
                                              ULONGLONG cb) const
{
    std::vector<SoundMark> in;
    const ULONGLONG cbFrom = cb < cbEnd ? cbEnd - cb : 0;
    const DWORD frame = std::max<DWORD>(1, m_wfx.nBlockAlign);
    for (const RecordingMark& mark : marks)
        if (mark.cbAt >= cbFrom && mark.cbAt <= cbEnd)
            in.push_back({(mark.cbAt - cbFrom) / frame, mark.nNumber, mark.strText});
    return in;
}

BOOL CWaveRecorder::Mark(LPCSTR pszText)
{
    m_strError.Empty();
    if (!m_ring.IsOpen() || !m_hWaveIn || m_bStopping || m_bFailed) {
        m_strError = kDeviceStopped;
        return FALSE;
    }
    TakeSoundUpToNow();
    // Marks whose moment the ring no longer holds go into no file any more.
    const ULONGLONG cbHeld = m_ring.SoundBytes();
    const ULONGLONG cbOldest = m_cbRecorded > cbHeld ? m_cbRecorded - cbHeld : 0;
    m_marks.erase(m_marks.begin(), std::find_if(m_marks.begin(), m_marks.end(),
                                                [cbOldest](const RecordingMark& m) { return m.cbAt >= cbOldest; }));
    if (m_marks.size() >= kMaxMarks) {
        m_strError.Format("マークは 1 つの録音の中に %u 個までしか付けられません。", static_cast<unsigned>(kMaxMarks));
        return FALSE;
    }
    const std::string text = pszText ? pszText : "";
    m_marks.push_back({m_cbRecorded, ++m_nLastMark, SafeMarkText(text.data(), text.size())});
    // Kept with the ring too, so that a kill does not lose it.
    m_ring.AddMark(m_marks.back().nNumber, m_marks.back().strText);
    return TRUE;
}

CWaveRecorder::KeepResult CWaveRecorder::Keep(LPCSTR pszPath, LPCSTR pszSpillRing, int nSeconds)
{
    m_strError.Empty();
    if (!m_ring.IsOpen() || !m_hWaveIn || m_bStopping || m_bFailed || nSeconds < 0) {
        m_strError = kDeviceStopped;
        return KeepResult::NoCapture;
    }
    // Capture goes into a ring of its own while the stretch is copied: the copy may take longer
    // than the ring takes to come round to the oldest sound kept (a whole ring kept on a slow
    // disk), and the ring must not write over what is being read. It is made first, so that the
    // name checks see it held.
    CRingFile spill;
    if (!spill.OpenNext(pszSpillRing, m_ring.Size(), m_strError))
        return KeepResult::NoSpillRing;
    CPendingFile pending;
    if (!PrepareOutput(pszPath, pending, &spill) || !OpenOutputFile(pending.GetPath(), pszPath)) {
        spill.Remove();
        m_ring.SetOutputName(CString());
        return KeepResult::Failed;
    }

    // The stretch ends now, with the frames the device holds.
    TakeSoundUpToNow();
    const ULONGLONG cbEnd = m_cbRecorded;
    CRingFile kept;
    kept.Swap(m_ring);
    m_ring.Swap(spill);

    // Whatever happens, the sound captured meanwhile then goes behind the kept ring's, which
    // is recorded into again, and the spill ring goes.
    UndoSteps undo;
    undo.Push([this, &pending, &kept] {
        if (IsOutputOpen())
            CloseOutputFile();
        pending.Discard();
        PutBack(kept);
        m_ring.SetOutputName(CString());
    });

    // The last cbKeep bytes of the ring's sound, in whole frames, as at most two pieces.
    RingPiece pieces[2];
    kept.GetPieces(pieces);
    const ULONGLONG cbHeld = kept.SoundBytes();
    const ULONGLONG cbWanted = ULONGLONG(nSeconds) * m_wfx.nAvgBytesPerSec;
    const ULONGLONG cbKeep = nSeconds == 0 ? cbHeld : std::min(cbHeld, cbWanted);
    ULONGLONG cbSkip = cbHeld - cbKeep;
    for (RingPiece& piece : pieces) {
        const DWORD skip = static_cast<DWORD>(std::min<ULONGLONG>(cbSkip, piece.to - piece.from));
        piece.from += skip;
        cbSkip -= skip;
    }

    m_outMarks = MarksIn(m_marks, cbEnd, cbKeep);
    const BOOL written = CopyOut(pszPath, pending, kept, pieces);
    undo.Dismiss();
    const CString strError = m_strError;
    PutBack(kept);
    m_ring.SetOutputName(CString());
    if (!written) {
        m_strError = strError;
        return KeepResult::Failed;
    }
    return KeepResult::Kept;
}
