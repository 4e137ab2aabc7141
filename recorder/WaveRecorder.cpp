#include "recorder/WaveRecorder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/RecorderDlg.h"
#include "recorder/WaitStatusDlg.h"
#include "res/resource.h"

namespace {
constexpr DWORD kMaxRingSeconds = (0xFFFFFFFFu - CWaveRecorder::kBufferSize) / 176400u;
}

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
      m_dwRingPos(0), m_dwRingSize(0), m_bStopping(FALSE), m_nPeakLevel(0), m_waveHdr{}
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
    // m_file closes itself (the ring file stays on disk); the CWnd base destroys the window.
}

const MessageMap& CWaveRecorder::GetMessageMap() const
{
    static const MessageMap map(&CWnd::GetMessageMap(), {
        OnMessageEntry(MM_WIM_DATA, &CWaveRecorder::OnWaveInData),
        OnMessageEntry(MM_WIM_ERROR, &CWaveRecorder::OnWaveInError),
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

BOOL CWaveRecorder::Start(LPCSTR pszRingFile, int nSeconds)
{
    // Capacity and position are 32-bit: a ring that could overflow them is refused.
    m_strError.Empty();
    if (nSeconds < 0 || static_cast<DWORD>(nSeconds) > kMaxRingSeconds) {
        m_strError = "録音の長さが正しくありません。";
        return FALSE;
    }

    CFileException error;
    if (!m_file.Open(pszRingFile, CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary, &error)) {
        m_strError = error.GetErrorMessage();
        if (error.m_cause == CFileException::sharingViolation)
            m_strError += "\n同じフォルダーで別の Corvantis が録音していないか確かめてください。";
        return FALSE;
    }

    if (!Create(nullptr, "WaveRecord", WS_CHILD, CRect(0, 0, 0, 0), m_pParentDlg, 0)) {
        m_strError = "録音用のウィンドウを作成できませんでした。";
        m_file.Close();
        return FALSE;
    }

    if (waveInOpen(&m_hWaveIn, WAVE_MAPPER, &m_wfx, reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW) != 0) {
        m_strError = "録音デバイスを開けませんでした。サウンドサーバーが動いているか、入力デバイスがあるかを確かめてください。";
        m_hWaveIn = nullptr;
        DestroyWindow();
        m_file.Close();
        return FALSE;
    }

    m_dwRingPos = 0;
    m_dwRingSize = static_cast<DWORD>(nSeconds) * m_wfx.nAvgBytesPerSec;
    m_bStopping = FALSE;
    m_nPeakLevel = 0;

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
    if (queued && waveInStart(m_hWaveIn) == 0)
        return TRUE;

    m_strError = "録音デバイスで録音を開始できませんでした。";
    StopCapture();
    DestroyWindow();
    m_file.Close();
    return FALSE;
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

    m_nPeakLevel = PeakLevel(pHdr->lpData, pHdr->dwBytesRecorded, m_wfx);

    if (m_dwRingPos >= m_dwRingSize) {
        m_file.Flush();
        m_file.Seek(0, CFile::begin);
        m_dwRingPos = 0;
    }
    if (pHdr->dwBytesRecorded != 0) {
        m_file.Write(pHdr->lpData, pHdr->dwBytesRecorded);
        m_dwRingPos += pHdr->dwBytesRecorded;
    }

    pHdr->dwBytesRecorded = 0;
    pHdr->dwFlags = 0;
    pHdr->dwLoops = 0;

    mmr = waveInPrepareHeader(m_hWaveIn, pHdr, sizeof(WAVEHDR));
    if (mmr == 0)
        mmr = waveInAddBuffer(m_hWaveIn, pHdr, sizeof(WAVEHDR));
    if (mmr == 0)
        return 0;
    pHdr->lpData = nullptr;
    return mmr;
}

LRESULT CWaveRecorder::OnWaveInError(WPARAM, LPARAM)
{
    if (m_bStopping)
        return 0;
    CWnd* owner = m_pParentDlg;
    const char* text =
        "録音デバイスからの入力が止まりました（サウンドサーバーが終了したか、入力デバイスが外されました）。\n\n"
        "それまでに録音した音は保持されています。「停止」を押すとファイルに書き出せます。";
    if (owner)
        owner->MessageBox(text, nullptr, MB_ICONEXCLAMATION);
    else
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    return 0;
}

// ---- the WAVE writer ----------------------------------------------------------------------------

BOOL CWaveRecorder::OpenWaveFile(LPCSTR pszPath)
{
    std::string path(pszPath ? pszPath : "");
    MMIOINFO info{};
    m_hmmio = mmioOpen(path.data(), &info, MMIO_CREATE | MMIO_WRITE);
    if (!m_hmmio) {
        switch (info.wErrorRet) {
        case MMIOERR_FILENOTFOUND:
        case MMIOERR_PATHNOTFOUND: m_strError = "フォルダーが見つからないか、名前が正しくありません。"; break;
        case MMIOERR_ACCESSDENIED: m_strError = "アクセスが拒否されました（書き込みできない場所か、フォルダーの名前です）。"; break;
        case MMIOERR_SHARINGVIOLATION: m_strError = "ほかのプログラム（録音中の Corvantis など）が使用中のファイルです。"; break;
        default: m_strError = "ファイルを作成できませんでした。"; break;
        }
        return FALSE;
    }

    std::memset(&m_ckRiff, 0, sizeof m_ckRiff);
    std::memset(&m_ckData, 0, sizeof m_ckData);

    bool ok = true;
    m_ckRiff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ok = mmioCreateChunk(m_hmmio, &m_ckRiff, MMIO_CREATERIFF) == 0;

    if (ok) {
        m_ckData.ckid = mmioFOURCC('f', 'm', 't', ' ');
        m_ckData.cksize = 16;
        ok = mmioCreateChunk(m_hmmio, &m_ckData, 0) == 0;
    }
    if (ok) {
        // The fmt chunk: the format without its extension size, little-endian.
        BYTE fmt[16];
        auto put16 = [&](int at, WORD v) { fmt[at] = static_cast<BYTE>(v); fmt[at + 1] = static_cast<BYTE>(v >> 8); };
        auto put32 = [&](int at, DWORD v) {
            for (int i = 0; i < 4; ++i)
                fmt[at + i] = static_cast<BYTE>(v >> (8 * i));
        };
        put16(0, m_wfx.wFormatTag);
        put16(2, m_wfx.nChannels);
        put32(4, m_wfx.nSamplesPerSec);
        put32(8, m_wfx.nAvgBytesPerSec);
        put16(12, m_wfx.nBlockAlign);
        put16(14, m_wfx.wBitsPerSample);
        ok = mmioWrite(m_hmmio, reinterpret_cast<const char*>(fmt), 16) == 16;
    }
    if (ok) {
        mmioAscend(m_hmmio, &m_ckData, 0);
        m_ckData.ckid = mmioFOURCC('d', 'a', 't', 'a');
        ok = mmioCreateChunk(m_hmmio, &m_ckData, 0) == 0;
    }
    if (!ok) {
        m_strError = "ファイルの先頭を書き込めませんでした（ディスクがいっぱいの可能性があります）。";
        mmioClose(m_hmmio, 0);
        m_hmmio = nullptr;
        return FALSE;
    }
    return TRUE;
}

LONG CWaveRecorder::WriteWaveData(const void* pData, DWORD cb)
{
    return mmioWrite(m_hmmio, static_cast<const char*>(pData), static_cast<LONG>(cb));
}

BOOL CWaveRecorder::CloseWaveFile()
{
    const bool dataOk = mmioAscend(m_hmmio, &m_ckData, 0) == 0;
    const bool riffOk = mmioAscend(m_hmmio, &m_ckRiff, 0) == 0;
    const bool closeOk = mmioClose(m_hmmio, 0) == 0;
    m_hmmio = nullptr;
    return dataOk && riffOk && closeOk;
}

// ---- writing out --------------------------------------------------------------------------------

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
    // Writing the WAVE file over the ring file would destroy the recording being written.
    if (m_file.IsSameFile(pszPath)) {
        m_strError = "録音中の一時ファイルと同じファイルには書き出せません。";
        StopCapture();
        DestroyWindow();
        return FALSE;
    }

    const DWORD s = m_dwRingPos;
    CWaitStatusDlg dlgWait(nullptr);

    StopCapture();
    m_file.Flush();
    DestroyWindow();

    if (!OpenWaveFile(pszPath))
        return FALSE;

    // Until the copy has succeeded, a failure (an exception of the ring file included) leaves
    // the recorder able to try again: read position back at s, WAVE file closed.
    struct Retry {
        CWaveRecorder* rec;
        DWORD start;
        bool done = false;
        ~Retry()
        {
            if (done)
                return;
            rec->m_dwRingPos = start;
            if (rec->m_hmmio)
                rec->CloseWaveFile();
        }
    } retry{this, s};

    dlgWait.m_strStatus = pszPath;
    dlgWait.Create(IDD_WAIT_STATUS, this);
    dlgWait.m_ctrlProgress.SendMessage(PBM_SETRANGE32, 0, static_cast<LPARAM>(m_dwRingSize));
    dlgWait.ShowWindow(SW_SHOW);
    dlgWait.UpdateWindow();

    bool writeFailed = false;
    CopyRingToWaveFile(dlgWait, s, writeFailed);

    const BOOL closed = CloseWaveFile();
    if (writeFailed || !closed) {
        m_strError = "書き込みに失敗しました（ディスクがいっぱいの可能性があります）。";
        return FALSE;
    }

    retry.done = true;
    // The recording is safe in the WAVE file now. The ring file's name goes first, while it is
    // still open, so that closing it can free its space in the background. A ring file that
    // cannot be deleted must not make the write-out look failed: the user is told, and the
    // recorder is done with it.
    const CString strRingPath = m_file.GetFilePath();
    bool removed = true;
    try {
        CFile::Remove(strRingPath);
    } catch (const CFileException& e) {
        removed = e.m_cause == CFileException::fileNotFound;
        if (!removed) {
            m_strError = "録音は書き出しましたが、一時ファイルを削除できませんでした。\n";
            m_strError += e.GetErrorMessage();
        }
    }
    if (removed)
        m_file.CloseDeleted();
    else
        m_file.Close();
    m_nPeakLevel = 0;
    return TRUE;
}

void CWaveRecorder::CopyRingToWaveFile(CWaitStatusDlg& dlgWait, DWORD s, bool& writeFailed)
{
    BYTE block[kBufferSize];
    DWORD dwProgress = 0;
    m_file.Seek(s, CFile::begin);
    do {
        if (m_dwRingPos >= m_dwRingSize) {
            m_file.Seek(0, CFile::begin);
            m_dwRingPos = 0;
        }
        const UINT cbRead = m_file.Read(block, kBufferSize);
        // A failed or short write (a full disk) ends the copy: the file cannot be complete.
        if (WriteWaveData(block, cbRead) != static_cast<LONG>(cbRead)) {
            writeFailed = true;
            return;
        }
        m_dwRingPos += kBufferSize;
        dwProgress += kBufferSize;
        dlgWait.m_ctrlProgress.SendMessage(PBM_SETPOS, dwProgress, 0);

        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    } while (m_dwRingPos != s && dwProgress < m_dwRingSize);
}
