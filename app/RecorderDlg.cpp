#include "app/RecorderDlg.h"

#include <algorithm>
#include <ctime>

#include "app/AboutDlg.h"
#include "app/RingView.h"
#include "app/SequenceName.h"
#include "platform/file/CFile.h"
#include "platform/SysInfo.h"
#include "platform/file/OutputFormat.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GlobalShortcuts.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Notify.h"
#include "platform/ui/RemoteCommand.h"
#include "platform/ui/WinApp.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"

namespace {
// New records into the other one while the sound before it is written out.
constexpr const char* kRingFileNames[2] = {"Corvantis.tmp", "Corvantis-2.tmp"};
constexpr UINT_PTR kRefreshTimerId = 1;
constexpr UINT kRefreshMs = 500;
constexpr const char* kCaptionRecord = "録音";
constexpr const char* kCaptionStop = "停止";
constexpr UINT WM_OFFER_LEFTOVER = WM_APP + 1;
// The dialog's own kind of notice, apart from the recorder's kinds shown on the same window.
constexpr UINT kNoticeNewGap = 16;
// System-menu commands of the inputs: the default, then each input the menu lists.
constexpr UINT IDM_INPUT_FIRST = 0x0100;
constexpr UINT kMaxInputs = 64;
// The name a copy started by a command from outside records under when its field is empty.
constexpr const char* kDefaultFileName = "Corvantis.wav";
// The system menu's keeps, each writing the last so many seconds (0: all the ring holds), and
// its mark, which has a key of its own.
struct KeepItem {
    UINT id;
    int seconds;
    const char* text;
};
constexpr KeepItem kKeepItems[] = {
    {0x0800, 30, "直前の 30 秒を書き出す(&3)"},
    {0x0810, 60, "直前の 1 分を書き出す(&1)"},
    {0x0820, 300, "直前の 5 分を書き出す(&5)"},
    {0x0830, 0, "録音中の音をすべて書き出す(&E)"},
};
constexpr UINT IDM_MARK = 0x0840;
constexpr const char* kMarkItem = "マークを付ける(&K)\tCtrl+M";
// The desktop's keys for the commands: its own settings where it has them, else how to bind.
constexpr UINT IDM_SHORTCUTS = 0x0850;
constexpr const char* kShortcutsItem = "ショートカットキーの設定…";
constexpr UINT IDM_VIEW = 0x0860;
constexpr const char* kViewItem = "録音中の音を見る・聴く(&V)...\tCtrl+L";
// The status icon's menu: each row posts what the window's own button or system-menu item
// sends. A null text is a separator; Record/Stop takes the button's current caption.
struct IconCommand {
    UINT message;
    UINT id;
    const char* text;
};
constexpr IconCommand kIconCommands[] = {
    {WM_COMMAND, IDOK, nullptr},
    {WM_COMMAND, IDC_NEW, "新規(&N)"},
    {0, 0, nullptr},
    {WM_SYSCOMMAND, kKeepItems[0].id, kKeepItems[0].text},
    {WM_SYSCOMMAND, kKeepItems[1].id, kKeepItems[1].text},
    {WM_SYSCOMMAND, kKeepItems[2].id, kKeepItems[2].text},
    {WM_SYSCOMMAND, kKeepItems[3].id, kKeepItems[3].text},
    {WM_SYSCOMMAND, IDM_MARK, "マークを付ける(&K)"},
    {WM_SYSCOMMAND, IDM_VIEW, "録音中の音を見る・聴く(&V)"},
    {0, 0, nullptr},
    {WM_COMMAND, IDCANCEL, "終了(&X)"},
};
// A ring length as the slider's labels say it: "5分", or "1分30秒".
CString RingLengthText(int seconds)
{
    CString text;
    if (seconds % 60)
        text.Format("%d分%d秒", seconds / 60, seconds % 60);
    else
        text.Format("%d分", seconds / 60);
    return text;
}
constexpr const char* kNotRecordingText = "録音していません。先に「録音」を押してください。";

// A name for a recording found after a crash that no file has yet: the time its ring file was
// last written, as Corvantis-YYYYMMDD-HHMMSS.wav, with -2, -3 ... when that is taken.
CString LeftoverName(LONGLONG mtime)
{
    const std::time_t t = static_cast<std::time_t>(mtime);
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&t, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    CString name;
    CFileStatus status;
    for (int n = 1;; ++n) {
        if (n == 1)
            name.Format("Corvantis-%s.wav", stamp);
        else
            name.Format("Corvantis-%s-%d.wav", stamp, n);
        if (!CFile::GetStatus(name, status))
            return name;
    }
}
// The file chooser's filter: each format that can be written here, WAVE first, then all of
// them together when there is more than one.
CString OutputFilter()
{
    CString filter;
    CString names;
    CString patterns;
    int count = 0;
    for (const OutputFormatInfo& info : kOutputFormats) {
        if (!IsOutputFormatAvailable(info.format))
            continue;
        const CString pattern = CString("*.") + info.extension;
        filter += CString(info.filter) + "|" + pattern + "|";
        names += (count ? " " : "") + pattern;
        patterns += (count ? ";" : "") + pattern;
        ++count;
    }
    if (count > 1)
        filter += "対応しているすべての形式 (" + names + ")|" + patterns + "|";
    return filter;
}
}  // namespace

const COLORREF g_crMeterColors[6] = {
    RGB(0, 96, 0),  RGB(0, 255, 0),    // green zone: unlit, lit
    RGB(96, 96, 0), RGB(255, 255, 0),  // yellow zone
    RGB(96, 0, 0),  RGB(255, 0, 0),    // red zone
};

CRecorderDlg::CRecorderDlg(CWnd* pParent)
    : CDialog(IDD_RECORDER_DIALOG, pParent), m_pRecorder(nullptr), m_nDuration(9), m_nTimer(0)
{
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : LoadIconResource(IDR_MAINFRAME);
}

CRecorderDlg::~CRecorderDlg()
{
    // The view reads the recorder: it goes first.
    m_pRingView.reset();
    // A recording still running when the dialog ends is not written out; its ring file stays
    // on disk. Releasing the recorder stops the capture device cleanly before the process ends.
    delete m_pRecorder;
}

const MessageMap& CRecorderDlg::GetMessageMap() const
{
    static const MessageMap map(&CDialog::GetMessageMap(), {
        OnSysCommandEntry(&CRecorderDlg::OnSysCommand),
        OnPaintEntry(&CRecorderDlg::OnPaint),
        OnQueryDragIconEntry(&CRecorderDlg::OnQueryDragIcon),
        OnClickedEntry(IDC_SELECT_FILE, &CRecorderDlg::OnSelectFile),
        OnClickedEntry(IDOK, &CRecorderDlg::OnRecord),
        OnClickedEntry(IDC_NEW, &CRecorderDlg::OnNew),
        OnTimerEntry(&CRecorderDlg::OnTimer),
        OnMessageEntry(WM_OFFER_LEFTOVER, &CRecorderDlg::OnOfferLeftover),
        OnMessageEntry(WM_INITMENUPOPUP, &CRecorderDlg::OnInitMenuPopup),
        OnMessageEntry(WM_REMOTESTATUS, &CRecorderDlg::OnRemoteStatus),
        OnMessageEntry(WM_REMOTECOMMAND, &CRecorderDlg::OnRemoteCommand),
    });
    return map;
}

void CRecorderDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FILENAME, m_strFileName);
    DDX_Slider(pDX, IDC_DURATION, m_nDuration);
}

BOOL CRecorderDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    BuildSystemMenu();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    if (CWnd* pSlider = GetDlgItem(IDC_DURATION)) {
        pSlider->SendMessage(TBM_SETRANGEMIN, TRUE, 1);
        pSlider->SendMessage(TBM_SETRANGEMAX, TRUE, 17);
    }
    m_statusIcon.Create(m_hWnd, m_hIcon);
    UpdateStatusIcon();
    // Asked once the dialog is on the screen, behind the question.
    if (m_bOfferLeftoverAtStart)
        PostMessage(WM_OFFER_LEFTOVER);
    return TRUE;
}

void CRecorderDlg::BuildSystemMenu()
{
    // Rebuilt whole each time: "閉じる", the inputs, then the About item last.
    GetSystemMenu(TRUE);
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (!pSysMenu)
        return;
    CMenu inputs;
    inputs.AppendMenu(MF_STRING | (m_strInput.IsEmpty() ? MF_CHECKED : MF_UNCHECKED), IDM_INPUT_FIRST, "既定の入力");
    for (std::size_t i = 0; i < m_inputs.size(); ++i)
        inputs.AppendMenu(MF_STRING | (m_inputs[i] == m_strInput ? MF_CHECKED : MF_UNCHECKED),
                          IDM_INPUT_FIRST + 16 * static_cast<UINT>(i + 1), m_inputs[i]);
    pSysMenu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&inputs), "録音する入力(&I)");
    // Written out while the recording goes on, into the name in the field.
    pSysMenu->AppendMenu(MF_SEPARATOR);
    for (const KeepItem& item : kKeepItems)
        pSysMenu->AppendMenu(MF_STRING, item.id, item.text);
    pSysMenu->AppendMenu(MF_STRING, IDM_MARK, kMarkItem);
    pSysMenu->AppendMenu(MF_STRING, IDM_VIEW, kViewItem);
    if (ui::HasShortcutSettings()) {
        pSysMenu->AppendMenu(MF_SEPARATOR);
        pSysMenu->AppendMenu(MF_STRING, IDM_SHORTCUTS, kShortcutsItem);
    }

    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (!strAboutMenu.IsEmpty()) {
        pSysMenu->AppendMenu(MF_SEPARATOR);
        pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
}

void CRecorderDlg::UpdateStatusIcon()
{
    CStatusIcon::State state = CStatusIcon::State::Idle;
    CString tip = "Corvantis: 待機中";
    if (m_bWritingOut) {
        state = CStatusIcon::State::WritingOut;
        tip = "Corvantis: 書き出し中";
    } else if (m_pRecorder) {
        state = CStatusIcon::State::Recording;
        const DWORD cbRing = m_pRecorder->m_dwRingSize;
        const DWORD cbFilled = std::min(m_pRecorder->m_cbSinceCut, cbRing);
        const unsigned percent = cbRing ? static_cast<unsigned>(100ULL * cbFilled / cbRing) : 0;
        tip.Format("Corvantis: 録音中 %s (%u%%)",
                   RingLengthText(static_cast<int>(cbRing / m_pRecorder->m_wfx.nAvgBytesPerSec)).GetString(), percent);
    }
    m_statusIcon.SetState(state, tip);

    std::vector<CStatusIcon::Command> commands;
    for (const IconCommand& row : kIconCommands) {
        CStatusIcon::Command command;
        command.message = row.message;
        command.wParam = row.message == WM_COMMAND ? MAKEWPARAM(static_cast<WORD>(row.id), static_cast<WORD>(BN_CLICKED)) : row.id;
        if (row.message == 0)
            command.text.Empty();
        else if (row.text)
            command.text = row.text;
        else
            command.text = m_pRecorder ? "停止(&S)" : "録音(&R)";
        // As the window's buttons: nothing but Exit reaches the recorder during a write-out.
        command.enabled = !m_bWritingOut || row.id == IDCANCEL;
        commands.push_back(command);
    }
    m_statusIcon.SetCommands(commands);
}

LRESULT CRecorderDlg::OnInitMenuPopup(WPARAM, LPARAM)
{
    // The inputs there are now; the chosen one stays chosen while it is listed.
    m_inputs.clear();
    const UINT count = std::min(waveInGetNumDevs(), kMaxInputs);
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPS caps;
        if (waveInGetDevCaps(i, &caps, sizeof caps) == 0)
            m_inputs.emplace_back(caps.szPname);
    }
    BuildSystemMenu();
    return 0;
}

LRESULT CRecorderDlg::OnOfferLeftover(WPARAM, LPARAM)
{
    if (!m_pRecorder && !m_bWritingOut)
        OfferLeftover();
    return 0;
}

BOOL CRecorderDlg::OfferLeftover()
{
    // A program killed during New's write-out leaves both ring files: the one being written out,
    // which names its output file, holds the older sound.
    CWaveRecorder::Leftover found[2];
    bool has[2];
    for (int i = 0; i < 2; ++i)
        has[i] = CWaveRecorder::FindLeftover(kRingFileNames[i], found[i]);
    const bool secondFirst = has[0] && has[1] &&
                             (found[1].bCutOff != found[0].bCutOff ? found[1].bCutOff != FALSE
                                                                   : found[1].mtime < found[0].mtime);
    for (int i : {secondFirst ? 1 : 0, secondFirst ? 0 : 1})
        if (has[i] && !OfferLeftover(kRingFileNames[i], found[i]))
            return FALSE;
    return TRUE;
}

BOOL CRecorderDlg::OfferLeftover(const char* pszRingFile, const CWaveRecorder::Leftover& leftover)
{
    const unsigned seconds = static_cast<unsigned>(leftover.cbLength / 176400);
    CString text;
    text.Format("前回の録音が一時ファイル \"%s\" に残っています（%u 分 %u 秒）。\n"
                "Corvantis が録音中に終了したか、強制終了されたようです。\n\n"
                "この録音を WAVE ファイルに書き出しますか？\n"
                "「いいえ」を選ぶと、この録音は削除されます。",
                pszRingFile, seconds / 60, seconds % 60);
    if (!leftover.bOrdered)
        text += "\n\n録音の位置が記録されていないため、書き出した音の順序が正しくない可能性があります。";
    if (MessageBox(text, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        try {
            CFile::Remove(pszRingFile);
        } catch (const CFileException& e) {
            MessageBox(CString("一時ファイルを削除できませんでした。\n") + e.GetErrorMessage(), nullptr,
                       MB_ICONEXCLAMATION);
            return FALSE;
        }
        return TRUE;
    }

    const CString name = LeftoverName(leftover.mtime);
    CWaveRecorder recorder(this);
    BOOL saved;
    {
        WritingOutScope scope(this);
        saved = recorder.SaveLeftover(pszRingFile, name);
    }
    if (!saved) {
        CString failed;
        failed.Format("前回の録音を \"%s\" に書き出せませんでした。\n%s\n\n"
                      "録音は一時ファイル \"%s\" に残っています。ディスクの空きなどを確かめてから、"
                      "Corvantis をもう一度起動してください。",
                      name.GetString(), recorder.m_strError.GetString(), pszRingFile);
        MessageBox(failed, nullptr, MB_ICONEXCLAMATION);
        return FALSE;
    }
    CString done;
    done.Format("前回の録音を \"%s\" に書き出しました。", ShortenPathMiddle(CFile::GetFinalPath(name)).GetString());
    if (!recorder.m_strError.IsEmpty())
        done += CString("\n\n") + recorder.m_strError;
    MessageBox(done, nullptr, MB_ICONINFORMATION);
    return TRUE;
}

LRESULT CRecorderDlg::OnRemoteStatus(WPARAM, LPARAM lParam)
{
    auto* pStatus = reinterpret_cast<REMOTESTATUS*>(lParam);
    pStatus->bRecording = m_pRecorder != nullptr;
    pStatus->bWritingOut = m_bWritingOut;
    // The name as Stop or New would take it from the field, blanks at either end dropped.
    GetDlgItemText(IDC_FILENAME, pStatus->strFileName);
    pStatus->strFileName.Trim();
    if (m_pRecorder) {
        const DWORD cbPerSecond = m_pRecorder->m_wfx.nAvgBytesPerSec;
        pStatus->nRingSeconds = static_cast<int>(m_pRecorder->m_dwRingSize / cbPerSecond);
        const DWORD cbFilled = std::min(m_pRecorder->m_cbSinceCut, m_pRecorder->m_dwRingSize);
        pStatus->nFilledSeconds = static_cast<int>(cbFilled / cbPerSecond);
        pStatus->bHasSound = cbFilled > 0;
    } else {
        CWnd* pSlider = GetDlgItem(IDC_DURATION);
        const int position = pSlider ? static_cast<int>(pSlider->SendMessage(TBM_GETPOS)) : m_nDuration;
        pStatus->nRingSeconds = 30 * (position + 1);
        pStatus->nFilledSeconds = 0;
    }
    return TRUE;
}

LRESULT CRecorderDlg::OnRemoteCommand(WPARAM wParam, LPARAM lParam)
{
    if (wParam == RCMD_KEEP || wParam == RCMD_MARK) {
        const auto* args = reinterpret_cast<const REMOTEARGS*>(lParam);
        if (!args)
            return 0;
        if (wParam == RCMD_KEEP)
            OnKeep(args->nSeconds);
        else
            OnMark(args->strText);
        return 0;
    }
    if (wParam == RCMD_VIEW) {
        OnView();
        return 0;
    }
    if (wParam != RCMD_RECORD && wParam != RCMD_STOP && wParam != RCMD_NEW)
        return 0;
    const WORD id = static_cast<WORD>(wParam == RCMD_NEW ? IDC_NEW : IDOK);
    CWnd* pButton = GetDlgItem(id);
    if (!pButton)
        return 0;
    if (lParam) {
        CString name;
        GetDlgItemText(IDC_FILENAME, name);
        if (name.Trim().IsEmpty())
            SetDlgItemText(IDC_FILENAME, kDefaultFileName);
    }
    // Exactly what the button sends when it is clicked.
    SendMessage(WM_COMMAND, MAKEWPARAM(id, static_cast<WORD>(BN_CLICKED)), reinterpret_cast<LPARAM>(pButton->GetSafeHwnd()));
    return 0;
}

void CRecorderDlg::OnSysCommand(UINT nID, LPARAM)
{
    const UINT cmd = nID & 0xFFF0;
    if (cmd >= IDM_INPUT_FIRST && cmd < IDM_INPUT_FIRST + 16 * (kMaxInputs + 1)) {
        // Applies from the next Record on, for the rest of the session.
        const std::size_t k = (cmd - IDM_INPUT_FIRST) / 16;
        if (k == 0)
            m_strInput.Empty();
        else if (k <= m_inputs.size())
            m_strInput = m_inputs[k - 1];
        BuildSystemMenu();
        return;
    }
    for (const KeepItem& item : kKeepItems) {
        if (cmd == item.id) {
            OnKeep(item.seconds);
            return;
        }
    }
    if (cmd == IDM_MARK) {
        OnMark(CString());
        return;
    }
    if (cmd == IDM_VIEW) {
        OnView();
        return;
    }
    if (cmd == IDM_SHORTCUTS) {
        if (m_bWritingOut)
            return;
        const CString text = ui::ConfigureGlobalShortcuts(m_hWnd);
        if (!text.IsEmpty())
            MessageBox(text, nullptr, MB_ICONINFORMATION);
        return;
    }
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        // No modal box may open inside a write-out: its loop would hold the copy up.
        if (m_bWritingOut)
            return;
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

void CRecorderDlg::OnPaint()
{
    if (!IsIconic()) {
        PaintMeter();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

void CRecorderDlg::PaintMeter()
{
    CPaintDC dc(this);
    CWnd* pFrame = GetDlgItem(IDC_METER);
    if (!pFrame)
        return;
    CRect frame;
    pFrame->GetWindowRect(&frame);
    ScreenToClient(&frame);
    const int inset = frame.Width() / 6;

    int lit = 0;
    if (m_pRecorder) {
        const int level = m_pRecorder->m_nPeakLevel;
        m_pRecorder->m_nPeakLevel = 0;
        lit = level * 20 / 127;
    }
    const int segmentHeight = frame.Height() / 24;
    // An 8-pixel step and a 10-pixel margin at 96 DPI, growing with the screen's DPI. The frame
    // grows with the dialog font, not quite in proportion: the step shrinks where twenty
    // segments would not fit, keeping as much room above the top one as below the bottom one.
    const int dpi = static_cast<int>(GetWindowDpi(m_hWnd));
    const int margin = dpi > 96 ? (10 * dpi + 48) / 96 : 10;
    const int fitting = static_cast<int>((frame.Height() - 2 * margin + segmentHeight) / 19);
    const int step = dpi > 96 ? std::min((8 * dpi + 48) / 96, fitting) : 8;

    for (int i = 0; i < 20; ++i) {
        const int zone = i < 10 ? 0 : (i < 17 ? 1 : 2);
        const COLORREF color = g_crMeterColors[2 * zone + (i < lit ? 1 : 0)];
        const int top = frame.bottom - step * i - margin;
        const CRect segment(frame.left + inset, top, frame.right - inset, top + segmentHeight);
        CBrush brush(color);
        dc.FillRect(&segment, &brush);
        brush.DeleteObject();
    }
}

HCURSOR CRecorderDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CRecorderDlg::OnSelectFile()
{
    if (m_bWritingOut)
        return;
    CFileDialog dlg(TRUE, "wav", "Corvantis", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, OutputFilter(), this);
    if (dlg.DoModal() == IDOK) {
        m_strFileName = dlg.GetPathName();
        SetDlgItemText(IDC_FILENAME, m_strFileName);
    }
}

void CRecorderDlg::OnRecord()
{
    if (m_bWritingOut)
        return;
    UpdateData(TRUE);
    TakeFileName();

    if (m_strFileName.IsEmpty()) {
        // The same answer whether or not a recording runs; a running one goes on.
        MessageBox("ファイルを指定してください");
    } else if (m_pRecorder) {
        if (SaveRecording())
            ReturnToIdle();
    } else {
        // A recording left over from a crash is not emptied by a new one without a word.
        if (!OfferLeftover())
            return;
        m_pRecorder = new CWaveRecorder(this);
        m_bToldNewGap = false;
        if (!StartRecording())
            return;
        SetDlgItemText(IDOK, kCaptionStop);
        if (m_nTimer == 0)
            m_nTimer = SetTimer(kRefreshTimerId, kRefreshMs, nullptr);
        UpdateStatusIcon();
    }
}

void CRecorderDlg::OnNew()
{
    if (!m_pRecorder || m_bWritingOut)
        return;
    UpdateData(TRUE);
    TakeFileName();
    if (m_strFileName.IsEmpty()) {
        MessageBox("ファイルを指定してください");
        return;
    }
    // A recording that could not be written stays the current one: nothing new starts over it.
    bool goesOn = false;
    const DWORD stopped = GetTickCount();
    if (!SaveRecording(&goesOn))
        return;
    // A failed restart has told the user and returned to idle; the file just written keeps its
    // name either way, so the name is counted up for the next one.
    if (!goesOn && StartRecording() && !m_strNoNextRing.IsEmpty())
        TellNewGap(GetTickCount() - stopped);
    m_strFileName = NextSequenceName(m_strFileName);
    UpdateData(FALSE);
}

void CRecorderDlg::OnView()
{
    if (!m_pRingView)
        m_pRingView = std::make_unique<CRingViewWnd>(this);
    m_pRingView->Open();
}

void CRecorderDlg::OnKeep(int nSeconds)
{
    KeepWith([this, nSeconds](LPCSTR pszPath, LPCSTR pszSpillRing) {
        return m_pRecorder->Keep(pszPath, pszSpillRing, nSeconds);
    });
}

void CRecorderDlg::OnKeepStretch(ULONGLONG first, ULONGLONG end)
{
    KeepWith([this, first, end](LPCSTR pszPath, LPCSTR pszSpillRing) {
        return m_pRecorder->KeepStretch(pszPath, pszSpillRing, first, end);
    });
}

void CRecorderDlg::KeepWith(const std::function<CWaveRecorder::KeepResult(LPCSTR, LPCSTR)>& keep)
{
    // Another write-out runs: its window's loop holds this one; the command is not taken.
    if (m_bWritingOut)
        return;
    if (!m_pRecorder) {
        MessageBox(kNotRecordingText);
        return;
    }
    UpdateData(TRUE);
    TakeFileName();
    if (m_strFileName.IsEmpty()) {
        MessageBox("ファイルを指定してください");
        return;
    }
    const CString fileName = m_strFileName;
    if (!MayWriteOutTo(fileName) || !MayWriteOver(fileName))
        return;
    auto result = CWaveRecorder::KeepResult::NoCapture;
    {
        WritingOutScope scope(this);
        result = keep(fileName, kRingFileNames[1 - m_nRing]);
    }
    if (result != CWaveRecorder::KeepResult::Kept) {
        TellNotWritten(fileName, m_pRecorder->m_strError.IsEmpty() ? CString("録音デバイスが止まっています。")
                                                                    : m_pRecorder->m_strError);
        return;
    }
    NotifyWritten(fileName);
    if (!m_pRecorder->m_strError.IsEmpty())
        MessageBox(m_pRecorder->m_strError, nullptr, MB_ICONEXCLAMATION);
    // As New: the next file under the next name.
    m_strFileName = NextSequenceName(m_strFileName);
    UpdateData(FALSE);
}

void CRecorderDlg::OnMark(const CString& text)
{
    if (m_bWritingOut)
        return;
    if (!m_pRecorder) {
        MessageBox(kNotRecordingText);
        return;
    }
    if (!m_pRecorder->Mark(text)) {
        MessageBox(m_pRecorder->m_strError, nullptr, MB_ICONEXCLAMATION);
        return;
    }
    CString told;
    told.Format("マーク %u を付けました。", m_pRecorder->m_nLastMark);
    AfxNotifyUser(told);
}

void CRecorderDlg::TellNewGap(DWORD ms)
{
    // Every New of this recording does the same while the cause lasts: told once, not each time.
    if (m_bToldNewGap)
        return;
    m_bToldNewGap = true;
    // The write-out lies in the gap, so on a slow disk it can last seconds.
    CString gap;
    if (ms == 0)
        gap = "1 ミリ秒足らず";
    else if (ms < 1000)
        gap.Format("約 %lu ミリ秒", static_cast<unsigned long>(ms));
    else
        gap.Format("約 %.1f 秒", ms / 1000.0);
    CString text;
    text.Format("「新規」の次の録音のための一時ファイルを用意できませんでした。\n%s\n\n"
                "そのため「新規」は、録音をいったん止めて書き出してから、録音を始め直しました。"
                "その間の%sの音は、どちらのファイルにも入っていません。\n"
                "（このお知らせは、この録音の間は一度だけ表示します。）",
                m_strNoNextRing.GetString(), gap.GetString());
    ShowNotice(kNoticeNewGap, text, MB_ICONEXCLAMATION);
}

void CRecorderDlg::TakeFileName()
{
    CString trimmed = m_strFileName;
    if (trimmed.Trim().GetLength() == m_strFileName.GetLength())
        return;
    m_strFileName = trimmed;
    SetDlgItemText(IDC_FILENAME, m_strFileName);
}

BOOL CRecorderDlg::MayWriteOver(const CString& fileName)
{
    // What cannot be written over anyway (a folder, a device, a read-only file, the ring file
    // itself) is not asked about: the write-out refuses it with the reason.
    CFileStatus status;
    if (!CFile::GetStatus(fileName, status) || status.m_attribute != CFile::normal ||
        (m_pRecorder && m_pRecorder->m_file.IsSameFile(fileName)))
        return TRUE;
    // Asked while capture goes on: nothing is lost however long the question stays open.
    CString text;
    text.Format("ファイル \"%s\" は既にあります。\n上書きしますか？\n\n"
                "「いいえ」を選ぶと、既存のファイルはそのまま残り、録音も続きます。"
                "別のファイル名を指定してから、もう一度「停止」または「新規」を押してください。",
                ShortenPathMiddle(fileName).GetString());
    return MessageBox(text, nullptr, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CRecorderDlg::InvalidateMeter()
{
    if (CWnd* pFrame = GetDlgItem(IDC_METER)) {
        CRect rect;
        pFrame->GetWindowRect(&rect);
        ScreenToClient(&rect);
        InvalidateRect(&rect, FALSE);
    }
}

void CRecorderDlg::OnTimer(UINT_PTR)
{
    if (m_pRecorder) {
        InvalidateMeter();
        UpdateStatusIcon();
    } else if (m_nTimer != 0) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
    Default();
}

CRecorderDlg::WritingOutScope::WritingOutScope(CRecorderDlg* dlg) : m_dlg(dlg)
{
    m_dlg->m_bWritingOut = true;
    Enable(FALSE);
    m_dlg->UpdateStatusIcon();
}

CRecorderDlg::WritingOutScope::~WritingOutScope()
{
    m_dlg->m_bWritingOut = false;
    Enable(TRUE);
    m_dlg->UpdateStatusIcon();
}

void CRecorderDlg::WritingOutScope::Enable(BOOL on)
{
    // Record/Stop and New reach no recorder meanwhile, and the file chooser, whose loop would
    // hold the copy up, cannot be opened.
    for (int id : {static_cast<int>(IDOK), IDC_NEW, IDC_SELECT_FILE})
        if (CWnd* button = m_dlg->GetDlgItem(id))
            button->EnableWindow(on);
}

BOOL CRecorderDlg::MayWriteOutTo(const CString& fileName)
{
    // A format this build cannot write is refused before anything is asked or stopped.
    CString why;
    if (!CWaveRecorder::IsWritableFormat(fileName, why)) {
        TellNotWritten(fileName, why);
        return FALSE;
    }
    // Nor is either ring file's name, the one recorded into or the one New records into next:
    // a file there would be taken for a recording left by a crash, and would keep New from
    // making its ring.
    for (const char* ring : kRingFileNames) {
        if (CFile::IsSameName(fileName, ring)) {
            why.Format("Corvantis が録音に使う一時ファイル \"%s\" と同じファイルには書き出せません。", ring);
            TellNotWritten(fileName, why);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CRecorderDlg::SaveRecording(bool* pGoesOn)
{
    const CString fileName = m_strFileName;
    if (!MayWriteOutTo(fileName) || !MayWriteOver(fileName))
        return FALSE;

    BOOL saved;
    {
        WritingOutScope scope(this);
        auto result = CWaveRecorder::CutResult::NoCapture;
        m_strNoNextRing.Empty();
        if (pGoesOn)
            result = m_pRecorder->Cut(fileName, kRingFileNames[1 - m_nRing], RingSeconds());
        if (result == CWaveRecorder::CutResult::NoNextRing)
            m_strNoNextRing = m_pRecorder->m_strError;
        if (result == CWaveRecorder::CutResult::NoCapture || result == CWaveRecorder::CutResult::NoNextRing) {
            // Stop; or New where the next ring cannot be made (a disk too full for two rings):
            // the write-out, then a new ring of the same name.
            saved = m_pRecorder->Save(fileName);
        } else {
            saved = result == CWaveRecorder::CutResult::Cut;
            if (saved) {
                m_nRing = 1 - m_nRing;
                *pGoesOn = true;
            }
        }
    }
    if (saved) {
        NotifyWritten(fileName);
        if (!m_pRecorder->m_strError.IsEmpty())
            MessageBox(m_pRecorder->m_strError, nullptr, MB_ICONEXCLAMATION);
        return TRUE;
    }

    TellNotWritten(fileName, m_pRecorder->m_strError);
    return FALSE;
}

void CRecorderDlg::TellNotWritten(const CString& fileName, const CString& why)
{
    CString text;
    text.Format("ファイル \"%s\" を書き出せませんでした。\n%s\n\n"
                "録音は続いています。ファイル名や保存先を確かめてから、"
                "もう一度「停止」または「新規」を押してください。",
                ShortenPathMiddle(fileName).GetString(), why.GetString());
    MessageBox(text, nullptr, MB_ICONEXCLAMATION);
}

void CRecorderDlg::NotifyWritten(const CString& fileName)
{
    // The length of the sound written, not of the file: a compressed file is smaller.
    const DWORD cbPerSecond = m_pRecorder->m_wfx.nAvgBytesPerSec;
    const unsigned seconds = static_cast<unsigned>((m_pRecorder->m_cbWritten + cbPerSecond / 2) / cbPerSecond);
    CString text;
    text.Format("録音を \"%s\" に書き出しました（%u 分 %u 秒）。", ShortenPathMiddle(CFile::GetFinalPath(fileName)).GetString(),
                seconds / 60, seconds % 60);
    AfxNotifyUser(text);
}

BOOL CRecorderDlg::StartRecording()
{
    m_pRecorder->m_strInput = m_strInput;
    if (m_pRecorder->Start(kRingFileNames[m_nRing], RingSeconds()))
        return TRUE;
    CString text("録音を開始できませんでした。\n\n");
    text += m_pRecorder->m_strError;
    ReturnToIdle();
    MessageBox(text, nullptr, MB_ICONEXCLAMATION);
    return FALSE;
}

void CRecorderDlg::ReturnToIdle()
{
    delete m_pRecorder;
    m_pRecorder = nullptr;
    SetDlgItemText(IDOK, kCaptionRecord);
    if (m_nTimer != 0) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
    // With no timer left, this repaint is what takes the last level off the meter.
    InvalidateMeter();
    UpdateStatusIcon();
}
