#include "recorder/WaveRecorder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/RecorderDlg.h"
#include "platform/SysInfo.h"
#include "recorder/WaitStatusDlg.h"
#include "res/resource.h"

namespace {
// Why an output file cannot be written, as the user is told.
constexpr const char* kTextNoFolder = "フォルダーが見つからないか、名前が正しくありません。";
constexpr const char* kTextAccessDenied = "アクセスが拒否されました（書き込みできない場所か、フォルダーの名前です）。";
constexpr const char* kTextReadOnlyDisk = "ディスクまたはフォルダーが読み取り専用のため、書き込めません。";
constexpr const char* kTextInUse = "ほかのプログラム（録音中の Corvantis など）が使用中のファイルです。";

constexpr DWORD kMaxRingSeconds = (0xFFFFFFFFu - CWaveRecorder::kBufferSize) / 176400u;
constexpr UINT_PTR kStallTimerId = 1;
constexpr UINT kStallCheckMs = 500;
constexpr DWORD kStallMs = 2000;
// Bytes copied between two looks at the message queue while writing out: 1 MiB, about 6 s of
// sound and well under a millisecond of copying.
constexpr DWORD kCopyBytes = 64 * CWaveRecorder::kBufferSize;
// The longest path kept in a tag, in bytes.
constexpr int kMaxPathBytes = 32768;

// For undoing: a file that cannot be removed is left as it is.
void RemoveQuietly(const char* path)
{
    try {
        CFile::Remove(path);
    } catch (const CFileException&) {
    }
}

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
      m_bStallReported(FALSE), m_bRingGoneReported(FALSE), m_dwLastData(0), m_dwLastCheck(0), m_nPeakLevel(0), m_waveHdr{}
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
    // The ring is written in whole buffers, so it can reach up to one buffer past its size.
    const ULONGLONG cbReserve = (ULONGLONG{dwRingSize} + kBufferSize - 1) / kBufferSize * kBufferSize;
    try {
        m_file.SetLength(0);
        m_file.Seek(0, CFile::begin);
        // The whole ring is reserved now, so a disk that fills later cannot cut it short.
        m_bShrunk = FALSE;
        m_bReserved = m_file.Reserve(cbReserve);
    } catch (const CFileException& e) {
        if (e.m_cause == CFileException::diskFull) {
            ULONGLONG cbFree = 0;
            const bool knowFree = CFile::GetFreeSpace(m_file.GetFilePath(), cbFree);
            CString text;
            text.Format("%d 分 %d 秒の録音には、一時ファイル \"%s\" のために %.1f MB の空きが必要ですが、",
                        nSeconds / 60, nSeconds % 60, pszRingFile, static_cast<double>(cbReserve) / 1e6);
            m_strError = text;
            if (knowFree) {
                text.Format("空きは %.1f MB しかありません。", static_cast<double>(cbFree) / 1e6);
                m_strError += text;
            } else {
                m_strError += "それだけの空きがありません。";
            }
            m_strError += "\n録音の長さを短くするか、ディスクの空きを増やしてください。";
        } else {
            m_strError = e.GetErrorMessage();
        }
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

namespace {
// FNV-1a over a buffer: tells after a kill whether a buffer reached the ring whole.
DWORD BufferHash(const void* pData, DWORD cb)
{
    const auto* p = static_cast<const BYTE*>(pData);
    DWORD h = 2166136261u;
    for (DWORD i = 0; i < cb; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

void Put32(BYTE* at, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(v >> (8 * i));
}

DWORD Get32(const BYTE* at)
{
    return DWORD{at[0]} | (DWORD{at[1]} << 8) | (DWORD{at[2]} << 16) | (DWORD{at[3]} << 24);
}
}  // namespace

void CWaveRecorder::WriteRingTag(const void* pPending, DWORD cbPending)
{
    if (!m_bTagged)
        return;
    // "CVR3", the write position, the ring's size, where its older lap ends, then the length
    // and hash of the buffer about to be written at the position, little-endian. Written before
    // the buffer, so that a program killed at any instant leaves a tag that tells where the
    // sound ends: after the buffer when it is found there whole, else before it (and its bytes,
    // torn or old, are left out).
    BYTE tag[24] = {'C', 'V', 'R', '3'};
    Put32(tag + 4, m_dwRingPos);
    Put32(tag + 8, m_dwRingSize);
    Put32(tag + 12, m_dwRingEnd);
    Put32(tag + 16, cbPending);
    Put32(tag + 20, cbPending ? BufferHash(pPending, cbPending) : 0);
    if (!m_file.SetTag(kRingTag, tag, sizeof tag))
        m_bTagged = FALSE;  // the file system keeps no tags: a leftover is then offered in file order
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

    if (m_dwRingPos >= m_dwRingSize) {
        m_file.Flush();
        m_file.Seek(0, CFile::begin);
        // Past here lies only older sound of a lap that went further (after a stop mid-buffer).
        m_dwRingEnd = m_dwRingPos;
        m_dwRingPos = 0;
    }
    bool shrunk = false;
    // A ring write that fails is reported by the dispatch's error box, but only after the
    // buffer is queued again: otherwise every failure would take one of the eight buffers
    // away, and capture would end without a word.
    std::exception_ptr failure;
    if (pHdr->dwBytesRecorded != 0) {
        try {
            try {
                WriteRingTag(pHdr->lpData, pHdr->dwBytesRecorded);
                m_file.Write(pHdr->lpData, pHdr->dwBytesRecorded);
            } catch (const CFileException& e) {
                // Where no space could be reserved and the disk is full, the ring ends where it
                // has reached and turns there, so that the newest sound is kept, not the oldest.
                if (m_bReserved || e.m_cause != CFileException::diskFull || m_dwRingPos == 0)
                    throw;
                m_dwRingSize = m_dwRingPos;
                m_dwRingEnd = m_dwRingPos;
                m_dwRingPos = 0;
                m_file.Seek(0, CFile::begin);
                WriteRingTag(pHdr->lpData, pHdr->dwBytesRecorded);
                m_file.Write(pHdr->lpData, pHdr->dwBytesRecorded);
                shrunk = !m_bShrunk;
                m_bShrunk = TRUE;
            }
            m_dwRingPos += pHdr->dwBytesRecorded;
            m_dwRingEnd = std::max(m_dwRingEnd, m_dwRingPos);
            m_bWriteFailReported = FALSE;
        } catch (...) {
            // Told once until a write succeeds again, not once for every buffer.
            if (!m_bWriteFailReported)
                failure = std::current_exception();
            m_bWriteFailReported = TRUE;
        }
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
    CString text;
    text.Format("録音が止まっていた間に、約 %.1f 秒の音が失われました（サウンドサーバーや入力デバイスが保持できる長さを超えました）。\n"
                "失われた部分は無音で埋めてあるため、ファイルの時刻はずれません。録音はそのまま続いています。",
                static_cast<double>(lParam) / 1000.0);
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

// ---- the WAVE writer ----------------------------------------------------------------------------

BOOL CWaveRecorder::OpenWaveFile(LPCSTR pszPath)
{
    std::string path(pszPath ? pszPath : "");
    MMIOINFO info{};
    m_hmmio = mmioOpen(path.data(), &info, MMIO_CREATE | MMIO_WRITE);
    if (!m_hmmio) {
        switch (info.wErrorRet) {
        case MMIOERR_FILENOTFOUND:
        case MMIOERR_PATHNOTFOUND: m_strError = kTextNoFolder; break;
        case MMIOERR_ACCESSDENIED: m_strError = kTextAccessDenied; break;
        case MMIOERR_SHARINGVIOLATION: m_strError = kTextInUse; break;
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

namespace {

// Why a new file could not be made or put in place, for the user.
CString OutputError(const CFileException& e)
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

}  // namespace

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
    // Everything that can be found out before capture stops is, so that a name that cannot be
    // written costs no sound: capture goes on meanwhile.
    if (!pszPath || !*pszPath) {
        m_strError = kTextNoFolder;
        return FALSE;
    }
    // Writing the WAVE file over the ring file would destroy the recording being written.
    if (m_file.IsSameFile(pszPath)) {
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
    CPendingFile pending;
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
    if (!OpenWaveFile(pending.GetPath()))
        return FALSE;
    return WriteOut(pszPath, pending);
}

BOOL CWaveRecorder::WriteOut(LPCSTR pszPath, CPendingFile& pending)
{
    const bool wasCapturing = m_hWaveIn != nullptr;
    TakeLastSound();
    const DWORD s = m_dwRingPos;
    CWaitStatusDlg dlgWait(nullptr);

    StopCapture();

    // Until the file is in place, a failure (an exception of the ring file included) leaves
    // the recorder as it was: read position back at s, the new file gone, capture going on.
    struct Retry {
        CWaveRecorder* rec;
        DWORD start;
        CPendingFile& pending;
        bool resume;
        bool done = false;
        ~Retry()
        {
            if (done)
                return;
            rec->m_dwRingPos = start;
            if (rec->m_hmmio)
                rec->CloseWaveFile();
            pending.Discard();
            if (resume)
                rec->ResumeCapture();
        }
    } retry{this, s, pending, wasCapturing};

    // The ring is read back through the same cache it was written into, and deleted once the
    // WAVE file is in place: forcing it to disk first (95 MB for nine minutes) would only make
    // the moment of New, when no sound is captured, longer.
    DestroyWindow();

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
    try {
        pending.Commit();
    } catch (const CFileException& e) {
        m_strError = OutputError(e);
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
        // A ring file deleted by someone else has no name to remove; a new file of that name
        // is not ours.
        if (!m_file.IsDeleted())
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

void CWaveRecorder::RemoveAbandonedOutput(LPCSTR pszRingFile)
{
    // A write-out killed before its file took its name leaves that file under its hidden name
    // (where the file system has no unnamed files). The ring file keeps that name; the file
    // goes unless it is not one of ours, or someone holds it.
    std::vector<char> name(kMaxPathBytes + 1, '\0');
    const int n = CFile::GetTag(pszRingFile, kOutputTag, name.data(), kMaxPathBytes);
    if (n <= 0 || n > kMaxPathBytes)
        return;
    name[static_cast<std::size_t>(n)] = '\0';
    CFileStatus status;
    if (!CPendingFile::IsPendingName(name.data()) || !CFile::GetStatus(name.data(), status) ||
        status.m_attribute != CFile::normal)
        return;
    {
        CFile held;
        if (!held.Open(name.data(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary))
            return;
    }
    RemoveQuietly(name.data());
}

BOOL CWaveRecorder::FindLeftover(LPCSTR pszRingFile, Leftover& leftover)
{
    CFileStatus status;
    if (!CFile::GetStatus(pszRingFile, status) || status.m_attribute != CFile::normal)
        return FALSE;
    // A running recorder holds its ring file locked: that one is not left over.
    CFile probe;
    if (!probe.Open(pszRingFile, CFile::modeRead | CFile::shareExclusive | CFile::typeBinary))
        return FALSE;
    RemoveAbandonedOutput(pszRingFile);
    if (status.m_size == 0)
        return FALSE;
    DWORD pos = 0, size = 0, end = 0, skip = 0;
    leftover.cbLength = status.m_size;
    leftover.mtime = status.m_mtime;
    leftover.bOrdered = ReadRingTag(pszRingFile, status.m_size, pos, size, end, skip);
    return TRUE;
}

BOOL CWaveRecorder::ReadRingTag(LPCSTR pszRingFile, ULONGLONG cbLength, DWORD& dwPos, DWORD& dwSize,
                                DWORD& dwEnd, DWORD& dwSkip)
{
    BYTE tag[24];
    const int n = CFile::GetTag(pszRingFile, kRingTag, tag, sizeof tag);
    const bool v3 = n == 24 && std::memcmp(tag, "CVR3", 4) == 0;
    if (!v3 && !(n == 16 && std::memcmp(tag, "CVR2", 4) == 0))
        return FALSE;
    dwPos = Get32(tag + 4);
    dwSize = Get32(tag + 8);
    dwEnd = Get32(tag + 12);
    dwSkip = 0;
    // Only a position that fits the file is used: the ring never reaches a buffer past its
    // size, and the position is never past the end of what was written.
    if (!(dwPos <= dwEnd && dwEnd <= cbLength && cbLength <= ULONGLONG{dwSize} + kBufferSize))
        return FALSE;
    const DWORD cbPending = v3 ? Get32(tag + 16) : 0;
    if (cbPending == 0 || cbPending > kBufferSize)
        return TRUE;
    // The buffer written after the tag: found whole, the sound ends behind it; else its place
    // holds no sound in order (a piece of it, or the oldest sound it was overwriting).
    std::vector<BYTE> found(cbPending);
    UINT got = 0;
    try {
        CFile ring;
        if (ring.Open(pszRingFile, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
            ring.Seek(dwPos, CFile::begin);
            got = ring.Read(found.data(), cbPending);
        }
    } catch (const CFileException&) {
        got = 0;
    }
    if (got == cbPending && BufferHash(found.data(), cbPending) == Get32(tag + 20)) {
        dwPos += cbPending;
        dwEnd = std::max(dwEnd, dwPos);
    } else {
        dwSkip = std::min(cbPending, dwEnd - dwPos);
    }
    return TRUE;
}

BOOL CWaveRecorder::SaveLeftover(LPCSTR pszRingFile, LPCSTR pszPath)
{
    m_strError.Empty();
    CFileException error;
    if (!m_file.Open(pszRingFile, CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary, &error)) {
        m_strError = error.GetErrorMessage();
        return FALSE;
    }
    const ULONGLONG cbLength = m_file.GetLength();
    DWORD pos = 0, size = 0, end = 0, skip = 0;
    if (cbLength == 0 || cbLength > 0xFFFFFFFFu - kBufferSize) {
        m_strError = "一時ファイルの大きさが正しくありません。";
        m_file.Close();
        return FALSE;
    }
    if (ReadRingTag(pszRingFile, cbLength, pos, size, end, skip)) {
        m_dwRingPos = pos;
        m_dwRingSize = size;
        m_dwRingEnd = end;
        m_dwRingSkip = skip;
    } else {
        // Without its position the sound is written in the order it lies in the file.
        m_dwRingPos = 0;
        m_dwRingSize = static_cast<DWORD>(cbLength);
        m_dwRingEnd = static_cast<DWORD>(cbLength);
    }
    m_bTagged = FALSE;  // the position stays as it was found until the file is gone
    m_bStopping = TRUE;
    if (!Save(pszPath)) {
        m_file.Close();
        return FALSE;
    }
    return TRUE;
}

void CWaveRecorder::CopyRingToWaveFile(CWaitStatusDlg& dlgWait, DWORD s, bool& writeFailed)
{
    // The ring holds its oldest sound from s to where its older lap ends, then the newest from
    // its start up to s. Copied straight into the WAVE file, in the kernel where it can, up to
    // kCopyBytes at a time. The progress bar takes one step of a buffer per buffer of the
    // ring's capacity, spread over the copy.
    const DWORD end = std::max(m_dwRingEnd, s);
    const struct {
        DWORD from, to;
    } pieces[2] = {{std::min(s + m_dwRingSkip, end), end}, {0, s}};
    const DWORD steps = std::max<DWORD>(1, (m_dwRingSize + kBufferSize - 1) / kBufferSize);
    DWORD dwCopied = 0;
    DWORD dwShown = 0;
    auto showUpTo = [&](DWORD step) {
        for (; dwShown < step; ++dwShown)
            dlgWait.m_ctrlProgress.SendMessage(PBM_SETPOS, (dwShown + 1) * kBufferSize, 0);
    };
    for (const auto& piece : pieces) {
        m_file.Seek(piece.from, CFile::begin);
        m_dwRingPos = piece.from;
        while (m_dwRingPos < piece.to) {
            const LONG cbWant = static_cast<LONG>(std::min<DWORD>(kCopyBytes, piece.to - m_dwRingPos));
            if (mmioWriteFromFile(m_hmmio, m_file, cbWant) != cbWant) {
                writeFailed = true;
                return;
            }
            m_dwRingPos += static_cast<DWORD>(cbWant);
            dwCopied += static_cast<DWORD>(cbWant);
            showUpTo(static_cast<DWORD>(ULONGLONG{steps} * dwCopied / end));

            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
    }
    showUpTo(steps);
}
