// Save and keep: the last seconds of the running recording written out while it goes on; and
// the marks the user puts into a recording, which go into the files whose stretch holds them.

#include <algorithm>

#include "recorder/RecorderTexts.h"
#include "recorder/UndoSteps.h"
#include "recorder/WaveRecorder.h"

using namespace recorder_text;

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
    // 0: all the ring holds.
    return KeepBytes(pszPath, pszSpillRing, 0, ~0ULL, nSeconds);
}

CWaveRecorder::KeepResult CWaveRecorder::KeepStretch(LPCSTR pszPath, LPCSTR pszSpillRing, ULONGLONG first,
                                                      ULONGLONG end)
{
    const ULONGLONG frame = m_wfx.nBlockAlign;
    const ULONGLONG cbEnd = end > ~0ULL / frame ? ~0ULL : end * frame;
    const ULONGLONG cbFirst = first > ~0ULL / frame ? ~0ULL : first * frame;
    return KeepBytes(pszPath, pszSpillRing, cbFirst, cbEnd, 0);
}

CWaveRecorder::KeepResult CWaveRecorder::KeepBytes(LPCSTR pszPath, LPCSTR pszSpillRing, ULONGLONG cbFirst,
                                                    ULONGLONG cbEnd, int nLastSeconds)
{
    m_strError.Empty();
    if (!m_ring.IsOpen() || !m_hWaveIn || m_bStopping || m_bFailed || nLastSeconds < 0) {
        m_strError = kDeviceStopped;
        return KeepResult::NoCapture;
    }
    // What of the stretch the ring holds, in bytes of this ring's recording (m_cbRecorded's).
    auto clamp = [&](ULONGLONG& from, ULONGLONG& to) {
        const HeldSpan held = GetHeldSpan();
        const ULONGLONG heldFrom = held.first * m_wfx.nBlockAlign, heldTo = held.end * m_wfx.nBlockAlign;
        if (nLastSeconds > 0) {
            const ULONGLONG cbWanted = ULONGLONG(nLastSeconds) * m_wfx.nAvgBytesPerSec;
            from = std::max(heldFrom, heldTo > cbWanted ? heldTo - cbWanted : 0);
            to = heldTo;
        } else {
            from = std::max(cbFirst, heldFrom);
            to = std::min(cbEnd, heldTo);
        }
        from -= std::min(from, m_cbBefore);
        to -= std::min(to, m_cbBefore);
        return from < to;
    };
    ULONGLONG cbFrom = 0, cbTo = 0;
    // Keep of the last seconds writes what the ring holds of them, even nothing, as Stop does;
    // a stretch of which nothing is held is refused.
    const bool lastSeconds = nLastSeconds > 0 || (cbFirst == 0 && cbEnd == ~0ULL);
    if (!lastSeconds && cbFirst >= cbEnd) {
        m_strError = kStretchEmpty;
        return KeepResult::NotHeld;
    }
    if (!clamp(cbFrom, cbTo) && !lastSeconds) {
        m_strError = kStretchNotHeld;
        return KeepResult::NotHeld;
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

    // The stretch ends at the latest now, with the frames the device holds.
    TakeSoundUpToNow();
    const bool held = clamp(cbFrom, cbTo) || lastSeconds;
    CRingFile kept;
    kept.Swap(m_ring);
    m_ring.Swap(spill);
    m_pKept = &kept;
    m_cbKeptEnd = m_cbBefore + m_cbRecorded;

    // Whatever happens, the sound captured meanwhile then goes behind the kept ring's, which
    // is recorded into again, and the spill ring goes.
    UndoSteps undo;
    undo.Push([this, &pending, &kept] {
        if (IsOutputOpen())
            CloseOutputFile();
        pending.Discard();
        m_pKept = nullptr;
        PutBack(kept);
        m_ring.SetOutputName(CString());
    });
    if (!held) {
        // What the device handed back just now overwrote the stretch.
        m_strError = kStretchNotHeld;
        return KeepResult::NotHeld;
    }

    // [cbFrom, cbTo) of the ring's sound, which ends at m_cbRecorded, as at most two pieces.
    RingPiece pieces[2];
    kept.GetPieces(pieces);
    const ULONGLONG cbHeld = kept.SoundBytes();
    const ULONGLONG cbOldest = m_cbRecorded - std::min(m_cbRecorded, cbHeld);
    ULONGLONG cbSkip = cbFrom - std::min(cbFrom, cbOldest);
    ULONGLONG cbLeft = cbTo - cbFrom;
    for (RingPiece& piece : pieces) {
        const DWORD skip = static_cast<DWORD>(std::min<ULONGLONG>(cbSkip, piece.to - piece.from));
        piece.from += skip;
        cbSkip -= skip;
        const DWORD take = static_cast<DWORD>(std::min<ULONGLONG>(cbLeft, piece.to - piece.from));
        piece.to = piece.from + take;
        cbLeft -= take;
    }

    m_outMarks = MarksIn(m_marks, cbTo, cbTo - cbFrom);
    const BOOL written = CopyOut(pszPath, pending, kept, pieces, static_cast<DWORD>(cbTo - cbFrom));
    undo.Dismiss();
    const CString strError = m_strError;
    m_pKept = nullptr;
    PutBack(kept);
    m_ring.SetOutputName(CString());
    if (!written) {
        m_strError = strError;
        return KeepResult::Failed;
    }
    return KeepResult::Kept;
}
