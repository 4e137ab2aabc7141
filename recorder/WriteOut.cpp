// Writing out: Stop, which ends capture and copies the ring into the WAVE file; New's cut,
// which copies it while capture goes on into the next ring; the progress window meanwhile.

#include <algorithm>
#include <cstring>
#include <vector>

#include "recorder/RecorderShared.h"
#include "recorder/WaitStatusDlg.h"
#include "res/resource.h"

using namespace recorder_detail;

namespace {
// Bytes copied between two looks at the message queue while writing out: 256 KiB, about 1.5 s
// of sound, well under a millisecond on a fast disk and an eighth of a second on one that
// writes 2 MB/s, so that the meter and capture during New go on.
constexpr DWORD kCopyBytes = 16 * CWaveRecorder::kBufferSize;
}  // namespace

// Why a new file could not be made or put in place, for the user.
CString recorder_detail::OutputError(const CFileException& e)
{
    switch (e.m_cause) {
    case CFileException::fileNotFound:
    case CFileException::badPath: return kTextNoFolder;
    case CFileException::accessDenied: return e.IsReadOnlyDisk() ? kTextReadOnlyDisk : kTextAccessDenied;
    case CFileException::sharingViolation: return kTextInUse;
    case CFileException::diskFull: return "ディスクがいっぱいです。";
    default: return e.GetErrorMessage();
    }
}

BOOL CWaveRecorder::Save(LPCSTR pszPath)
{
    // Without its ring file the recorder holds no recording: fail before the output file is
    // created, so that an existing file of that name is not destroyed for nothing.
    m_strError.Empty();
    if (!m_file.IsOpen()) {
        m_strError = "書き出す録音がありません。";
        StopCapture();
        DestroyWindow();
        return FALSE;
    }
    CPendingFile pending;
    if (!PrepareOutput(pszPath, pending) || !OpenOutputFile(pending.GetPath(), pszPath))
        return FALSE;
    return WriteOut(pszPath, pending);
}

BOOL CWaveRecorder::PrepareOutput(LPCSTR pszPath, CPendingFile& pending)
{
    // Everything that can be found out before capture stops is, so that a name that cannot be
    // written costs no sound: capture goes on meanwhile.
    if (!pszPath || !*pszPath) {
        m_strError = kTextNoFolder;
        return FALSE;
    }
    // A format this build cannot write is refused before anything else is looked at.
    if (!IsWritableFormat(pszPath, m_strError))
        return FALSE;
    // Writing the WAVE file over a ring file would destroy the recording being written.
    if (m_file.IsSameFile(pszPath) || m_outFile.IsSameFile(pszPath)) {
        m_strError = "録音中の一時ファイルと同じファイルには書き出せません。";
        return FALSE;
    }
    // A name that is a link to a file writes that file, as opening it would.
    const CString strTarget = CFile::GetFinalPath(pszPath);
    CFileStatus status;
    if (CFile::GetStatus(strTarget, status)) {
        if (status.m_attribute & CFile::directory)
            m_strError = kTextAccessDenied;
        else if (status.m_attribute & CFile::readOnly)
            // Replacing it would take only a writable folder; a file the user may not write stays.
            m_strError = "アクセスが拒否されました（書き込みが許可されていないファイルです）。";
        else if (status.m_attribute & CFile::device)
            m_strError = "通常のファイルではないため、書き出せません（デバイスやパイプの名前です）。";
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
    if (!m_file.SetTag(kOutputTag, pending.GetHiddenName().GetString(),
                       static_cast<UINT>(pending.GetHiddenName().GetLength()))) {
        // Without tags there is nothing to remember it by; an unnamed file needs nothing.
    }
    return TRUE;
}

BOOL CWaveRecorder::WriteOut(LPCSTR pszPath, CPendingFile& pending)
{
    const bool wasCapturing = m_hWaveIn != nullptr;
    TakeLastSound();
    StopCapture();

    // Until the file is in place, a failure (an exception of the ring file included) leaves
    // the recorder as it was: the new file gone, capture going on after the ring's sound.
    struct Retry {
        CWaveRecorder* rec;
        CPendingFile& pending;
        bool resume;
        bool done = false;
        ~Retry()
        {
            if (done)
                return;
            if (rec->IsOutputOpen())
                rec->CloseOutputFile();
            pending.Discard();
            if (resume)
                rec->ResumeCapture();
        }
    } retry{this, pending, wasCapturing};

    // The ring is read back through the same cache it was written into, and deleted once the
    // WAVE file is in place: forcing it to disk first (95 MB for nine minutes) would only make
    // the write-out longer.
    DestroyWindow();
    if (!CopyOut(pszPath, pending, m_file, GetRingState()))
        return FALSE;
    retry.done = true;
    DiscardRing(m_file);
    m_nPeakLevel = 0;
    return TRUE;
}

BOOL CWaveRecorder::CopyOut(LPCSTR pszPath, CPendingFile& pending, CFile& file, const RingState& state)
{
    CWaitStatusDlg dlgWait(nullptr);
    dlgWait.m_strStatus = pszPath;
    dlgWait.Create(IDD_WAIT_STATUS, this);
    dlgWait.m_ctrlProgress.SendMessage(PBM_SETRANGE32, 0, static_cast<LPARAM>(state.size));
    dlgWait.ShowWindow(SW_SHOW);
    dlgWait.UpdateWindow();

    TagOutput(pszPath, state);
    bool writeFailed = false;
    CopyRingToWaveFile(dlgWait, file, state, writeFailed);

    const BOOL closed = CloseOutputFile();
    if (writeFailed || !closed) {
        m_strError = "書き込みに失敗しました（ディスクがいっぱいの可能性があります）。";
        return FALSE;
    }
    try {
        pending.Commit();
    } catch (const CFileException& e) {
        m_strError = OutputError(e);
        return FALSE;
    }
    m_cbWritten = SoundBytes(state);
    return TRUE;
}

void CWaveRecorder::DiscardRing(CFile& file)
{
    // The recording is safe in the WAVE file now. The ring file's name goes first, while it is
    // still open, so that closing it can free its space in the background. A ring file that
    // cannot be deleted must not make the write-out look failed: the user is told, and the
    // recorder is done with it.
    const CString strRingPath = file.GetFilePath();
    bool removed = true;
    try {
        // A ring file deleted by someone else has no name to remove; a new file of that name
        // is not ours.
        if (!file.IsDeleted())
            CFile::Remove(strRingPath);
    } catch (const CFileException& e) {
        removed = e.m_cause == CFileException::fileNotFound;
        if (!removed) {
            m_strError = "録音は書き出しましたが、一時ファイルを削除できませんでした。\n";
            m_strError += e.GetErrorMessage();
        }
    }
    if (removed)
        file.CloseDeleted();
    else
        file.Close();
}

CWaveRecorder::CutResult CWaveRecorder::Cut(LPCSTR pszPath, LPCSTR pszNextRing, int nSeconds)
{
    m_strError.Empty();
    if (!m_file.IsOpen() || !m_hWaveIn || m_bStopping || m_bFailed || nSeconds <= 0 ||
        static_cast<DWORD>(nSeconds) > kMaxRingSeconds) {
        m_strError = "録音デバイスが止まっています。";
        return CutResult::NoCapture;
    }
    // The next ring first, so that the name checks below see it held: the WAVE file must not
    // take its name.
    if (!OpenNextRing(pszNextRing, nSeconds))
        return CutResult::NoNextRing;
    CPendingFile pending;
    if (!PrepareOutput(pszPath, pending) || !OpenOutputFile(pending.GetPath(), pszPath)) {
        const CString path = m_outFile.GetFilePath();
        try {
            m_outFile.Close();
        } catch (const CFileException&) {
        }
        RemoveQuietly(path);
        return CutResult::Failed;
    }

    // The cut. What the device has handed back by now is sound from before New: it ends this
    // ring. Everything after goes into the next one, without a gap, while this one is copied.
    waveInReturnFull(m_hWaveIn);
    MSG msg;
    while (m_hWnd && PeekMessage(&msg, m_hWnd, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE))
        DispatchMessage(&msg);
    m_out = GetRingState();
    m_file.Swap(m_outFile);
    SetRingState({0, static_cast<DWORD>(nSeconds) * m_wfx.nAvgBytesPerSec, 0, 0, TRUE, FALSE, m_bNextReserved,
                  FALSE, FALSE, 0, 0});
    WriteRingTag();

    // Until the file is in place, a failure (an exception of a ring file included) puts the
    // sound captured since the cut back behind the sound before it.
    struct Rejoining {
        CWaveRecorder* rec;
        CPendingFile& pending;
        bool done = false;
        ~Rejoining()
        {
            if (done)
                return;
            if (rec->IsOutputOpen())
                rec->CloseOutputFile();
            pending.Discard();
            try {
                rec->Rejoin();
            } catch (const CFileException& e) {
                rec->TellUser(Notice::Disk, e.GetErrorMessage());
            }
        }
    } rejoining{this, pending};

    if (!CopyOut(pszPath, pending, m_outFile, m_out))
        return CutResult::Failed;
    rejoining.done = true;
    DiscardRing(m_outFile);
    if (m_cbSinceCut > m_dwRingSize) {
        // The next recording's ring turned before the write-out ended: its first seconds were
        // overwritten, as a ring does, but the user expects them after the file just written.
        CString text;
        text.Format("書き出しに時間がかかったため、次の録音の最初の約 %.1f 秒は録音の長さを超え、保持されませんでした。\n"
                    "録音はそのまま続いています。",
                    static_cast<double>(m_cbSinceCut - m_dwRingSize) / m_wfx.nAvgBytesPerSec);
        TellUser(Notice::Loss, text);
    }
    return CutResult::Cut;
}

void CWaveRecorder::Rejoin()
{
    // m_file holds the sound since the cut; m_outFile the ring cut off, current again now. Its
    // count goes on from where it was cut, and takes in the sound put back.
    const RingState next = GetRingState();
    m_file.Swap(m_outFile);
    SetRingState(m_out);
    m_dwLostMs += next.lostMs;
    m_file.Seek(m_dwRingPos, CFile::begin);
    std::vector<BYTE> piece(kBufferSize);
    const DWORD end = std::max(next.end, next.pos);
    const struct {
        DWORD from, to;
    } pieces[2] = {{next.pos, end}, {0, next.pos}};
    for (const auto& p : pieces) {
        m_outFile.Seek(p.from, CFile::begin);
        for (DWORD at = p.from; at < p.to;) {
            const UINT got = m_outFile.Read(piece.data(), std::min<DWORD>(kBufferSize, p.to - at));
            if (got == 0)
                break;
            bool shrunk = false;
            WriteToRing(piece.data(), got, shrunk);
            at += got;
        }
    }
    const CString path = m_outFile.GetFilePath();
    RemoveQuietly(path);
    m_outFile.CloseDeleted();
}

void CWaveRecorder::CopyRingToWaveFile(CWaitStatusDlg& dlgWait, CFile& file, const RingState& state,
                                       bool& writeFailed)
{
    // The ring holds its oldest sound from s to where its older lap ends, then the newest from
    // its start up to s. Copied straight into the WAVE file, in the kernel where it can, up to
    // kCopyBytes at a time. The progress bar takes one step of a buffer per buffer of the
    // ring's capacity, spread over the copy.
    const DWORD s = state.pos;
    const DWORD end = std::max(state.end, s);
    const struct {
        DWORD from, to;
    } pieces[2] = {{std::min(s + state.skip, end), end}, {0, s}};  // as SoundBytes counts them
    const DWORD steps = std::max<DWORD>(1, (state.size + kBufferSize - 1) / kBufferSize);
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
