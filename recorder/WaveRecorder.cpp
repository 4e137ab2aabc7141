#include "recorder/WaveRecorder.h"

// The recorder itself and its capture: opening the device, the buffers it hands back, what
// the user is told while recording.

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/SysInfo.h"
#include "recorder/Notices.h"
#include "recorder/RecorderTexts.h"
#include "recorder/UndoSteps.h"
#include "res/resource.h"

using namespace recorder_text;

namespace {
constexpr UINT_PTR kStallTimerId = 1;
// Counts Starts in this process: a recording's id, never reused.
ULONGLONG g_nRecordings = 0;

}  // namespace

int PeakLevel(const void* pData, DWORD cbRecorded, const WAVEFORMATEX& wfx)
{
    const DWORD samples = (cbRecorded / wfx.nBlockAlign) * wfx.nChannels;
    const auto* p = static_cast<const std::int16_t*>(pData);
    // Kept in 16 bits so that the compiler can take many samples per instruction.
    std::int16_t lo = 0, hi = 0;
    for (DWORD i = 0; i < samples; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
    }
    return std::max<int>(hi, -static_cast<int>(lo)) / 256;
}

CWaveRecorder::CWaveRecorder(CWnd* pParentDlg)
    : m_pParentDlg(pParentDlg), m_hmmio(nullptr), m_hWaveIn(nullptr), m_ckRiff{}, m_ckData{}, m_wfx{},
      m_bStopping(FALSE), m_bFailed(FALSE), m_nPeakLevel(0), m_waveHdr{}
{
    m_wfx.wFormatTag = WAVE_FORMAT_PCM;
    m_wfx.nChannels = 2;
    m_wfx.nSamplesPerSec = 44100;
    m_wfx.nAvgBytesPerSec = 176400;
    m_wfx.nBlockAlign = 4;
    m_wfx.wBitsPerSample = 16;
    m_wfx.cbSize = 0;
    for (WAVEHDR& hdr : m_waveHdr)
        hdr.lpData = nullptr;
}

CWaveRecorder::~CWaveRecorder()
{
    StopCapture();
    if (m_hmmio) {
        mmioClose(m_hmmio, 0);
        m_hmmio = nullptr;
    }
    // The ring closes itself (the ring file stays on disk, with its position, for the next
    // start to offer); the CWnd base destroys the window.
}

const MessageMap& CWaveRecorder::GetMessageMap() const
{
    static const MessageMap map(&CWnd::GetMessageMap(), {
        OnMessageEntry(MM_WIM_DATA, &CWaveRecorder::OnWaveInData),
        OnMessageEntry(MM_WIM_ERROR, &CWaveRecorder::OnWaveInError),
        OnMessageEntry(MM_WIM_MOVED, &CWaveRecorder::OnWaveInMoved),
        OnMessageEntry(MM_WIM_LOSS, &CWaveRecorder::OnWaveInLoss),
        OnTimerEntry(&CWaveRecorder::OnTimer),
    });
    return map;
}

void CWaveRecorder::StopCapture()
{
    m_bStopping = TRUE;
    if (!m_hWaveIn)
        return;
    waveInStop(m_hWaveIn);
    waveInReset(m_hWaveIn);
    for (WAVEHDR& hdr : m_waveHdr)
        if (hdr.lpData)
            waveInUnprepareHeader(m_hWaveIn, &hdr, sizeof(WAVEHDR));
    waveInClose(m_hWaveIn);
    m_hWaveIn = nullptr;
}

void CWaveRecorder::TakeLastSound()
{
    if (!m_hWaveIn || m_bStopping)
        return;
    // The device stops and hands back what it holds, the partly filled buffer too; their
    // notifications are already queued. Handled here, in their order, they reach the ring
    // before it is written out, so the recording ends at the moment of the stop. Commands are
    // refused meanwhile, as during the rest of the write-out.
    waveInStop(m_hWaveIn);
    auto pending = [this] {
        for (const WAVEHDR& hdr : m_waveHdr)
            if (hdr.lpData && (hdr.dwFlags & WHDR_DONE))
                return true;
        return false;
    };
    MSG msg;
    while (pending() && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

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

BOOL CWaveRecorder::OpenCapture()
{
    if (!m_hWnd && !Create(nullptr, "WaveRecord", WS_CHILD, CRect(0, 0, 0, 0), m_pParentDlg, 0)) {
        m_strError = kNoWindow;
        return FALSE;
    }
    // The input the user chose, found again by its description: ids change as inputs come and go.
    UINT uDevice = WAVE_MAPPER;
    if (!m_strInput.IsEmpty()) {
        const UINT count = waveInGetNumDevs();
        for (UINT i = 0; i < count && uDevice == WAVE_MAPPER; ++i) {
            WAVEINCAPS caps;
            if (waveInGetDevCaps(i, &caps, sizeof caps) == 0 && m_strInput == caps.szPname)
                uDevice = i;
        }
        if (uDevice == WAVE_MAPPER) {
            m_strError = InputNotFound(m_strInput);
            return FALSE;
        }
    }
    if (waveInOpen(&m_hWaveIn, uDevice, &m_wfx, reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW) != 0) {
        m_strError = kDeviceNotOpened;
        m_hWaveIn = nullptr;
        return FALSE;
    }
    m_bStopping = FALSE;
    bool queued = true;
    for (int i = 0; i < kBufferCount && queued; ++i) {
        WAVEHDR& hdr = m_waveHdr[i];
        std::memset(&hdr, 0, sizeof hdr);
        hdr.lpData = reinterpret_cast<LPSTR>(m_buffers[i]);
        hdr.dwBufferLength = kBufferSize;
        hdr.dwUser = static_cast<DWORD_PTR>(i);
        MMRESULT mmr = waveInPrepareHeader(m_hWaveIn, &hdr, sizeof(WAVEHDR));
        if (mmr == 0)
            mmr = waveInAddBuffer(m_hWaveIn, &hdr, sizeof(WAVEHDR));
        queued = mmr == 0;
    }
    if (queued)
        return TRUE;
    m_strError = kDeviceNotStarted;
    return FALSE;
}

BOOL CWaveRecorder::BeginCapture()
{
    m_bFailed = FALSE;
    m_stall.Begin(GetTickCount());
    if (waveInStart(m_hWaveIn) == 0) {
        SetTimer(kStallTimerId, CStallWatch::kCheckMs, nullptr);
        return TRUE;
    }
    m_strError = kDeviceNotStarted;
    return FALSE;
}

BOOL CWaveRecorder::Start(LPCSTR pszRingFile, int nSeconds)
{
    // Capacity and position are 32-bit: a ring that could overflow them is refused.
    m_strError.Empty();
    if (nSeconds < 0 || static_cast<DWORD>(nSeconds) > kMaxRingSeconds) {
        m_strError = kBadLength;
        return FALSE;
    }

    // A Record that fails leaves the folder as it was: a ring file made here goes again, and
    // one that was there keeps its content until the device is known to work.
    UndoSteps undo;
    CFileStatus status;
    if (!CFile::GetStatus(pszRingFile, status)) {
        // Made by this Start, even by an open that failed after creating it; a file that is
        // not empty by then was written by someone else.
        undo.Push([pszRingFile] {
            CFileStatus now;
            if (CFile::GetStatus(pszRingFile, now) && now.m_attribute == CFile::normal && now.m_size == 0) {
                try {
                    CFile::Remove(pszRingFile);
                } catch (const CFileException&) {
                }
            }
        });
    }
    // A file of that name that is not a ring (the user's, another program's) is not emptied.
    if (CFile::GetStatus(pszRingFile, status) && status.m_attribute == CFile::normal && status.m_size != 0 &&
        !CRingFile::IsRingFile(pszRingFile, status.m_size)) {
        m_strError = NotARing(pszRingFile);
        return FALSE;
    }
    if (!m_ring.Open(pszRingFile, m_strError))
        return FALSE;
    undo.Push([this] { m_ring.Close(); });

    // The device is started before the ring file is touched: what it captures waits in posted
    // messages until this returns, and a device that cannot start leaves the file as it was.
    undo.Push([this] {
        StopCapture();
        DestroyWindow();
    });
    if (!OpenCapture() || !BeginCapture())
        return FALSE;

    const DWORD dwRingSize = static_cast<DWORD>(nSeconds) * m_wfx.nAvgBytesPerSec;
    try {
        m_ring.Begin(dwRingSize);
    } catch (const CFileException& e) {
        m_strError = recorder_text::RingFileError(e, m_ring.File(), pszRingFile, dwRingSize,
                                                  CRingFile::SpaceFor(dwRingSize));
        return FALSE;
    }
    m_nPeakLevel = 0;
    BeginMarks();
    m_cbBefore = 0;
    m_cbHeldFrom = 0;
    // The summary takes its room now, as the ring its space: nothing is allocated per buffer.
    m_summary.Begin(2 * CRingFile::SpaceFor(dwRingSize) / m_wfx.nBlockAlign);
    m_nRecordingId = ++g_nRecordings;
    undo.Dismiss();
    return TRUE;
}

BOOL CWaveRecorder::ResumeCapture()
{
    const CString strSaveError = m_strError;
    BOOL ok = FALSE;
    try {
        m_ring.File().Seek(m_ring.Pos(), CFile::begin);
        UndoSteps undo;
        undo.Push([this] {
            StopCapture();
            DestroyWindow();
        });
        ok = OpenCapture() && BeginCapture();
        if (ok)
            undo.Dismiss();
    } catch (const CFileException& e) {
        m_strError = e.GetErrorMessage();
    }
    if (!ok) {
        m_strError = NotResumed(strSaveError, m_strError);
        return FALSE;
    }
    m_strError = strSaveError;
    return TRUE;
}

void CWaveRecorder::TellUser(Notice kind, const char* text)
{
    if (m_pParentDlg)
        m_pParentDlg->ShowNotice(static_cast<UINT>(kind), text, MB_ICONEXCLAMATION);
    else
        AfxMessageBox(text, MB_ICONEXCLAMATION);
}

LRESULT CWaveRecorder::OnWaveInData(WPARAM, LPARAM lParam)
{
    WAVEHDR* pHdr = reinterpret_cast<WAVEHDR*>(lParam);
    // Only our own headers are handled.
    if (pHdr < m_waveHdr || pHdr >= m_waveHdr + kBufferCount)
        return MMSYSERR_INVALPARAM;

    MMRESULT mmr = waveInUnprepareHeader(m_hWaveIn, pHdr, sizeof(WAVEHDR));
    if (mmr != 0 || m_bStopping) {
        pHdr->lpData = nullptr;
        return mmr;
    }

    m_stall.OnData(GetTickCount());
    m_nPeakLevel = PeakLevel(pHdr->lpData, pHdr->dwBytesRecorded, m_wfx);

    bool shrunk = false;
    // A ring write that fails is told, but only after the buffer is queued again: otherwise
    // every failure would take one of the eight buffers away, and capture would end without a
    // word.
    std::exception_ptr failure;
    try {
        m_ring.Write(pHdr->lpData, pHdr->dwBytesRecorded, shrunk);
        m_cbRecorded += pHdr->dwBytesRecorded;
        m_summary.Add(pHdr->lpData, pHdr->dwBytesRecorded);
        if (pHdr->dwBytesRecorded != 0)
            m_ring.m_told.writeFail = FALSE;
    } catch (...) {
        // Told once until a write succeeds again, not once for every buffer.
        if (!m_ring.m_told.writeFail)
            failure = std::current_exception();
        m_ring.m_told.writeFail = TRUE;
    }

    pHdr->dwBytesRecorded = 0;
    pHdr->dwFlags = 0;
    pHdr->dwLoops = 0;

    mmr = waveInPrepareHeader(m_hWaveIn, pHdr, sizeof(WAVEHDR));
    if (mmr == 0)
        mmr = waveInAddBuffer(m_hWaveIn, pHdr, sizeof(WAVEHDR));
    if (mmr != 0)
        pHdr->lpData = nullptr;
    if (failure) {
        // Told as a notice: the dispatch's error box would block 停止 while it is open.
        try {
            std::rethrow_exception(failure);
        } catch (const CFileException& e) {
            TellUser(Notice::Disk, e.GetErrorMessage());
        }
    }

    // Someone deleted the ring file: it lives on while it is held, so recording and writing out
    // go on, but nothing is left to recover should the program be killed. Told once.
    if (!m_ring.m_told.gone && m_ring.File().IsDeleted()) {
        m_ring.m_told.gone = TRUE;
        TellUser(Notice::RingGone, kRingGone);
    }

    if (shrunk) {
        // Told after the buffer is queued again: capture goes on while the box is open.
        TellUser(Notice::Disk, RingShrunk(m_ring.Size() / m_wfx.nAvgBytesPerSec));
    }
    return mmr;
}

LRESULT CWaveRecorder::OnWaveInError(WPARAM, LPARAM)
{
    if (m_bStopping)
        return 0;
    m_bFailed = TRUE;
    // The same kind as a moved input: an input that goes away is told once, not in two boxes.
    TellUser(Notice::Input, kInputStopped);
    return 0;
}

LRESULT CWaveRecorder::OnWaveInMoved(WPARAM, LPARAM)
{
    if (m_bStopping || m_bFailed || !m_hWaveIn)
        return 0;
    char name[MAXPNAMELEN] = "";
    waveInGetMovedTo(m_hWaveIn, name, sizeof name);
    TellUser(Notice::Input, InputMoved(name));
    return 0;
}

LRESULT CWaveRecorder::OnWaveInLoss(WPARAM, LPARAM lParam)
{
    if (m_bStopping || !m_hWaveIn)
        return 0;
    // A later loss replaces the text of a notice still open: the total keeps the earlier ones told.
    const DWORD ms = static_cast<DWORD>(lParam);
    m_ring.m_told.lostMs += ms;
    TellUser(Notice::Loss, SoundLost(ms, m_ring.m_told.lostMs));
    return 0;
}

void CWaveRecorder::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kStallTimerId || m_bStopping || m_bFailed || !m_hWaveIn)
        return;
    MSG msg;
    const bool queued =
        PeekMessage(&msg, m_hWnd, MM_WIM_DATA, MM_WIM_DATA, PM_NOREMOVE) && msg.message == MM_WIM_DATA;
    if (!m_stall.Check(GetTickCount(), queued))
        return;
    TellUser(Notice::Stall, kStall);
}
