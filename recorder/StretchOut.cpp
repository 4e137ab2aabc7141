// What every write-out of a stretch does, whichever command asks for it (Stop, New, a keep):
// the checks of the output's name while capture goes on, the copy with its progress window, and
// the sound captured meanwhile into a second ring put back behind the ring's own.

#include <algorithm>

#include "recorder/RecorderTexts.h"
#include "recorder/StretchCopy.h"
#include "recorder/WaveRecorder.h"

using namespace recorder_text;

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
    CStretchCopy copy(this, pszPath, cbBar);
    TagOutput(pszPath, cbSound);
    ReserveOutput(cbSound);
    const BOOL copied =
        copy.Copy(ring.File(), pieces, [this](CFile& file, LONG count) { return WriteOutputFromFile(file, count); });

    const BOOL closed = CloseOutputFile();
    m_outMarks.clear();
    if (!copied || !closed) {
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
