#include "recorder/WaveRecorder.h"

// The recorder itself and its capture: opening the device, the buffers it hands back, what
// the user is told while recording. The ring file is in RingFile.cpp, the write-out in
// WriteOut.cpp, the WAVE writer in WaveWriter.cpp.

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

#include "app/RecorderDlg.h"
#include "platform/SysInfo.h"
#include "recorder/RecorderShared.h"
#include "res/resource.h"

using namespace recorder_detail;

namespace {
constexpr UINT_PTR kStallTimerId = 1;
constexpr UINT kStallCheckMs = 500;
constexpr DWORD kStallMs = 2000;

// What a start has made so far, undone in reverse order when it returns early; each step is
// pushed right after the thing it undoes is made. Dismissed once the start has succeeded.
class UndoSteps {
public:
    UndoSteps() = default;
    UndoSteps(const UndoSteps&) = delete;
    UndoSteps& operator=(const UndoSteps&) = delete;
    ~UndoSteps()
    {
        for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step)
            (*step)();
    }
    void Push(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    void Dismiss() { m_steps.clear(); }

private:
    std::vector<std::function<void()>> m_steps;
};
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

CWaveRecorder::CWaveRecorder(CRecorderDlg* pParentDlg)
    : m_pParentDlg(pParentDlg), m_hmmio(nullptr), m_hWaveIn(nullptr), m_ckRiff{}, m_ckData{}, m_wfx{},
      m_dwRingPos(0), m_dwRingSize(0), m_dwRingEnd(0), m_dwRingSkip(0), m_bStopping(FALSE), m_bTagged(FALSE), m_bShrunk(FALSE), m_bReserved(FALSE), m_bFailed(FALSE), m_bWriteFailReported(FALSE),
      m_bStallReported(FALSE), m_bRingGoneReported(FALSE), m_dwLastData(0), m_dwLastCheck(0), m_nPeakLevel(0), m_waveHdr{}, m_cbSinceCut(0)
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
    // m_file closes itself (the ring file stays on disk, with its position, for the next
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

BOOL CWaveRecorder::OpenCapture()
{
    if (!m_hWnd && !Create(nullptr, "WaveRecord", WS_CHILD, CRect(0, 0, 0, 0), m_pParentDlg, 0)) {
        m_strError = "録音用のウィンドウを作成できませんでした。";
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
            m_strError = CString("入力 \"") + m_strInput +
                         "\" が見つかりません。システムメニューでほかの入力を選ぶか、入力デバイスがつながっているかを確かめてください。";
            return FALSE;
        }
    }
    if (waveInOpen(&m_hWaveIn, uDevice, &m_wfx, reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW) != 0) {
        m_strError = "録音デバイスを開けませんでした。サウンドサーバーが動いているか、入力デバイスがあるかを確かめてください。";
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
    m_strError = "録音デバイスで録音を開始できませんでした。";
    return FALSE;
}

BOOL CWaveRecorder::BeginCapture()
{
    m_bFailed = FALSE;
    m_bStallReported = FALSE;
    m_dwLastData = m_dwLastCheck = GetTickCount();
    if (waveInStart(m_hWaveIn) == 0) {
        SetTimer(kStallTimerId, kStallCheckMs, nullptr);
        return TRUE;
    }
    m_strError = "録音デバイスで録音を開始できませんでした。";
    return FALSE;
}

BOOL CWaveRecorder::Start(LPCSTR pszRingFile, int nSeconds)
{
    // Capacity and position are 32-bit: a ring that could overflow them is refused.
    m_strError.Empty();
    if (nSeconds < 0 || static_cast<DWORD>(nSeconds) > kMaxRingSeconds) {
        m_strError = "録音の長さが正しくありません。";
        return FALSE;
    }

    // A Record that fails leaves the folder as it was: a ring file made here goes again, and
    // one that was there keeps its content until the device is known to work.
    UndoSteps undo;
    CFileStatus status;
    // A file of that name that is not a ring (the user's, another program's) is not emptied.
    if (CFile::GetStatus(pszRingFile, status) && status.m_attribute == CFile::normal && status.m_size != 0 &&
        !IsRingFile(pszRingFile, status.m_size)) {
        m_strError.Format("作業フォルダーの \"%s\" は Corvantis の一時ファイルではないため、録音に使えません（消さずに残してあります）。\n"
                          "このファイルを移動するか名前を変えてから、もう一度録音してください。",
                          pszRingFile);
        return FALSE;
    }
    if (!CFile::GetStatus(pszRingFile, status)) {
        // Made by this Start, even by an open that failed after creating it; a file that is
        // not empty by then was written by someone else.
        undo.Push([pszRingFile] {
            CFileStatus now;
            if (CFile::GetStatus(pszRingFile, now) && now.m_attribute == CFile::normal && now.m_size == 0)
                RemoveQuietly(pszRingFile);
        });
    }
    CFileException error;
    if (!m_file.Open(pszRingFile, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::typeBinary,
                     &error)) {
        m_strError = error.GetErrorMessage();
        if (error.m_cause == CFileException::sharingViolation)
            m_strError += "\n同じフォルダーで別の Corvantis が録音していないか確かめてください。";
        return FALSE;
    }
    undo.Push([this] {
        try {
            m_file.Close();
        } catch (const CFileException&) {
        }
    });

    // The device is started before the ring file is touched: what it captures waits in posted
    // messages until this returns, and a device that cannot start leaves the file as it was.
    undo.Push([this] {
        StopCapture();
        DestroyWindow();
    });
    if (!OpenCapture() || !BeginCapture())
        return FALSE;

    const DWORD dwRingSize = static_cast<DWORD>(nSeconds) * m_wfx.nAvgBytesPerSec;
    const ULONGLONG cbReserve = RingReserve(dwRingSize);
    try {
        m_file.SetLength(0);
        m_file.Seek(0, CFile::begin);
        // The whole ring is reserved now, so a disk that fills later cannot cut it short.
        m_bShrunk = FALSE;
        m_bReserved = m_file.Reserve(cbReserve);
    } catch (const CFileException& e) {
        m_strError = RingFileError(e, m_file, pszRingFile, nSeconds, cbReserve);
        return FALSE;
    }

    m_dwRingPos = 0;
    m_dwRingEnd = 0;
    m_dwRingSkip = 0;
    m_dwRingSize = dwRingSize;
    m_nPeakLevel = 0;
    m_bWriteFailReported = FALSE;
    m_bRingGoneReported = FALSE;
    m_bTagged = TRUE;
    m_cbSinceCut = 0;
    m_dwLostMs = 0;
    WriteRingTag();
    undo.Dismiss();
    return TRUE;
}

BOOL CWaveRecorder::ResumeCapture()
{
    const CString strSaveError = m_strError;
    BOOL ok = FALSE;
    try {
        m_file.Seek(m_dwRingPos, CFile::begin);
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
        CString text = strSaveError;
        text += "\n\n録音デバイスを開き直せなかったため、録音は止まっています（";
        text += m_strError;
        text += "）。それまでの録音は一時ファイルに保持されています。";
        m_strError = text;
        return FALSE;
    }
    m_strError = strSaveError;
    return TRUE;
}

void CWaveRecorder::TellUser(Notice kind, const char* text)
{
    if (m_pParentDlg)
        static_cast<CWnd*>(m_pParentDlg)->ShowNotice(static_cast<UINT>(kind), text, MB_ICONEXCLAMATION);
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

    m_dwLastData = GetTickCount();
    m_bStallReported = FALSE;
    m_nPeakLevel = PeakLevel(pHdr->lpData, pHdr->dwBytesRecorded, m_wfx);

    bool shrunk = false;
    // A ring write that fails is told, but only after the buffer is queued again: otherwise
    // every failure would take one of the eight buffers away, and capture would end without a
    // word.
    std::exception_ptr failure;
    try {
        WriteToRing(pHdr->lpData, pHdr->dwBytesRecorded, shrunk);
        if (pHdr->dwBytesRecorded != 0)
            m_bWriteFailReported = FALSE;
    } catch (...) {
        // Told once until a write succeeds again, not once for every buffer.
        if (!m_bWriteFailReported)
            failure = std::current_exception();
        m_bWriteFailReported = TRUE;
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
    if (!m_bRingGoneReported && m_file.IsDeleted()) {
        m_bRingGoneReported = TRUE;
        TellUser(Notice::RingGone, "録音中の一時ファイルがほかのプログラムなどによって削除されました。\n"
                 "録音はそのまま続き、「停止」や「新規」で書き出すこともできますが、"
                 "Corvantis が強制終了した場合に、録音を復元することはできません。");
    }

    if (shrunk) {
        // Told after the buffer is queued again: capture goes on while the box is open.
        CString text;
        text.Format("ディスクがいっぱいになったため、一時ファイルをこれ以上大きくできません。\n"
                    "録音は続けますが、これからは最新の %u 秒だけを保持します。",
                    static_cast<unsigned>(m_dwRingSize / m_wfx.nAvgBytesPerSec));
        TellUser(Notice::Disk, text);
    }
    return mmr;
}

LRESULT CWaveRecorder::OnWaveInError(WPARAM, LPARAM)
{
    if (m_bStopping)
        return 0;
    m_bFailed = TRUE;
    // The same kind as a moved input: an input that goes away is told once, not in two boxes.
    TellUser(Notice::Input, "録音デバイスからの入力が止まりました（サウンドサーバーが終了したか、入力デバイスが外されました）。\n\n"
             "それまでに録音した音は保持されています。「停止」を押すとファイルに書き出せます。");
    return 0;
}

LRESULT CWaveRecorder::OnWaveInMoved(WPARAM, LPARAM)
{
    if (m_bStopping || m_bFailed || !m_hWaveIn)
        return 0;
    char name[MAXPNAMELEN] = "";
    waveInGetMovedTo(m_hWaveIn, name, sizeof name);
    CString text;
    text.Format("録音する入力が \"%s\" に変わりました（それまでの入力が外されたか、サウンドの設定で切り替えられました）。\n"
                "録音はそのまま続いています。",
                name);
    TellUser(Notice::Input, text);
    return 0;
}

LRESULT CWaveRecorder::OnWaveInLoss(WPARAM, LPARAM lParam)
{
    if (m_bStopping || !m_hWaveIn)
        return 0;
    // A later loss replaces the text of a notice still open: the total keeps the earlier ones told.
    const DWORD ms = static_cast<DWORD>(lParam);
    m_dwLostMs += ms;
    CString text, total;
    text.Format("録音が止まっていた間に、約 %.1f 秒の音が失われました（サウンドサーバーや入力デバイスが保持できる長さを超えました）。\n",
                static_cast<double>(ms) / 1000.0);
    if (m_dwLostMs != ms) {
        total.Format("この録音で失われた音は、合わせて約 %.1f 秒です。\n", static_cast<double>(m_dwLostMs) / 1000.0);
        text += total;
    }
    text += "失われた部分は無音で埋めてあるため、ファイルの時刻はずれません。録音はそのまま続いています。";
    TellUser(Notice::Loss, text);
    return 0;
}

void CWaveRecorder::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kStallTimerId || m_bStopping || m_bFailed || !m_hWaveIn)
        return;
    const DWORD now = GetTickCount();
    // A check that comes late means the program itself stood still (a debugger, a machine
    // swapping hard): that time does not count against the input, which kept delivering.
    if (now - m_dwLastCheck > 2 * kStallCheckMs)
        m_dwLastData = now;
    m_dwLastCheck = now;
    // Sound the device already handed back, its message still queued, is no stall either.
    MSG msg;
    if (PeekMessage(&msg, m_hWnd, MM_WIM_DATA, MM_WIM_DATA, PM_NOREMOVE) && msg.message == MM_WIM_DATA)
        m_dwLastData = now;
    if (m_bStallReported || now - m_dwLastData < kStallMs)
        return;
    // Once per stall: a buffer that arrives clears it, so a later stall is told again.
    m_bStallReported = TRUE;
    TellUser(Notice::Stall, "録音デバイスから 2 秒以上、音が届いていません（サウンドサーバーか入力デバイスが止まっている可能性があります）。\n\n"
             "それまでに録音した音は保持されています。音が届き始めれば、録音はそのまま続きます。");
}
