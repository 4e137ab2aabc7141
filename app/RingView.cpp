/*
 * Shows the ring's sound as a strip ending at the present, and turns mouse, keys and buttons into
 * a selection to play or keep. Refresh copies the recorder's state into members; painting and
 * hit-testing work from that copy, with only the levels fetched while painting. FrameAt and XOf
 * convert between pixels and frames, measured back from m_heldEnd. Open creates the window and
 * OnSize starts the timer, whose ticks refresh and repaint; OnDestroy stops playback and the
 * timer, so the same object can be opened again.
 */
#include "app/RingView.h"

#include <algorithm>

#include "app/RecorderDlg.h"
#include "platform/ui/Menu.h"

namespace {

constexpr ULONGLONG kRate = CRingSelection::kFramesPerSecond;
constexpr const char* kTitle = "直前の音 - Corvantis";
constexpr const char* kFace = "ＭＳ Ｐゴシック";
constexpr const char* kIdleText = "録音していません。「録音」を押すと、ここに直前の音が表示されます。";
constexpr const char* kOverwrittenText = "選択していた音の始めは、録音が進んで上書きされたため、選択から外れました。";
constexpr const char* kHelpText =
    "← → 1 秒　Ctrl+← → 10 秒　Shift で選択　Home / End 端へ　クリックでカーソル、ドラッグで選択　Esc 閉じる";

struct ButtonSpec {
    const char* text;
    int key;  // its virtual-key code
};
// In the order of enum Button: the index of an entry is cast to Button when its key or rectangle
// is hit, and the loops run to kButtonCount, so a new button needs an entry here, in the enum and
// in the widths of Layout.
constexpr ButtonSpec kButtons[] = {
    {"直前 30 秒 [1]", '1'}, {"直前 1 分 [2]", '2'}, {"直前 5 分 [3]", '3'},
    {"すべて [A]", 'A'},     {"再生 [Space]", VK_SPACE}, {"書き出す [Enter]", VK_RETURN},
};
// Indexed by the first four Button values, kLast30 to kAll; the 0 makes SelectLast take everything
// held.
constexpr ULONGLONG kLastSeconds[] = {30, 60, 300, 0};

// Colours of the strip.
constexpr COLORREF kBackground = RGB(240, 240, 240);
constexpr COLORREF kStripHeld = RGB(24, 28, 36);
constexpr COLORREF kStripEmpty = RGB(60, 60, 64);
constexpr COLORREF kSelection = RGB(44, 74, 130);
constexpr COLORREF kLevel = RGB(40, 200, 90);
constexpr COLORREF kLevelSelected = RGB(150, 240, 180);
constexpr COLORREF kCursor = RGB(255, 255, 255);
constexpr COLORREF kPlayHead = RGB(255, 70, 70);
constexpr COLORREF kMark = RGB(255, 170, 0);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kButtonFace = RGB(225, 225, 225);
constexpr COLORREF kButtonEdge = RGB(120, 120, 120);

}  // namespace

CRingViewWnd::CRingViewWnd(CRecorderDlg* pDlg) : m_pDlg(pDlg) {}

CRingViewWnd::~CRingViewWnd()
{
    // Destroyed here, while this class's members still exist, because OnDestroy uses them. It also
    // reaches the recorder through m_pDlg, so the dialog has to outlive this window.
    if (m_hWnd)
        DestroyWindow();
}

const MessageMap& CRingViewWnd::GetMessageMap() const
{
    // Built once, on the first call, and chained to the map of CWnd for messages not listed here.
    static const MessageMap map(&CWnd::GetMessageMap(), {
        OnPaintEntry(&CRingViewWnd::OnPaint),
        OnTimerEntry(&CRingViewWnd::OnTimer),
        OnSizeEntry(&CRingViewWnd::OnSize),
        OnLButtonDownEntry(&CRingViewWnd::OnLButtonDown),
        OnMouseMoveEntry(&CRingViewWnd::OnMouseMove),
        OnLButtonUpEntry(&CRingViewWnd::OnLButtonUp),
        OnMessageEntry(WM_KEYDOWN, &CRingViewWnd::OnKeyDown),
        OnMessageEntry(WM_ERASEBKGND, &CRingViewWnd::OnEraseBkgnd),
        OnMessageEntry(WM_DESTROY, &CRingViewWnd::OnDestroy),
    });
    return map;
}

BOOL CRingViewWnd::Open()
{
    if (!m_hWnd) {
        // Beside the main dialog, wide enough for a column per second of a nine-minute ring.
        CRect at(0, 0, 0, 0);
        if (m_pDlg && m_pDlg->m_hWnd)
            m_pDlg->GetWindowRect(&at);
        const UINT dpi = m_pDlg && m_pDlg->m_hWnd ? GetWindowDpi(m_pDlg->m_hWnd) : 96;
        // Kept on the screen: below the dialog where there is room, else above its bottom edge.
        const LONG screenX = GetSystemMetrics(SM_CXSCREEN), screenY = GetSystemMetrics(SM_CYSCREEN);
        // Sizes are meant for 96 dpi and scaled up: at 144 dpi the window becomes 1140 by 450.
        LONG cx = static_cast<LONG>(760 * dpi / 96), cy = static_cast<LONG>(300 * dpi / 96);
        LONG x = at.left, y = at.bottom + 8;
        if (screenX > 0 && screenY > 0) {
            // The size is cut to the screen first, so that the upper bounds of the clamps below
            // cannot fall under 0. With a screen 1080 high at 96 dpi and the dialog's bottom at
            // 1000, y goes from 1008 to 780.
            cx = std::min(cx, screenX);
            cy = std::min(cy, screenY);
            x = std::clamp<LONG>(x, 0, screenX - cx);
            y = std::clamp<LONG>(y, 0, screenY - cy);
        }
        const CRect rect(x, y, x + cx, y + cy);
        if (!Create(nullptr, kTitle, WS_OVERLAPPEDWINDOW, rect, nullptr, 0))
            return FALSE;
        // Scaled depends on this, so it is set before the layout that OnSize does below.
        m_nDpi = GetWindowDpi(m_hWnd);
        MakeFonts();
        // Forgetting the id makes Refresh take a running recording as a new one, so a reopened
        // window starts with no selection and the cursor at the present.
        m_recordingId = 0;
        m_bToldOverwritten = false;
        m_strNotice.Empty();
        Refresh();
        CRect client;
        GetClientRect(&client);
        // Called by hand so that the layout uses the DPI just read; a size message that came
        // during Create was laid out with the earlier value.
        OnSize(SIZE_RESTORED, client.Width(), client.Height());
    }
    ShowWindow(SW_SHOWNORMAL);
    SetFocus();
    return TRUE;
}

void CRingViewWnd::MakeFonts()
{
    m_font.CreatePointFont(90, kFace, m_hWnd);
    m_smallFont.CreatePointFont(80, kFace, m_hWnd);
}

CWaveRecorder* CRingViewWnd::Recorder() const { return m_pDlg ? m_pDlg->m_pRecorder : nullptr; }

void CRingViewWnd::Refresh()
{
    CWaveRecorder* recorder = Recorder();
    // From here on m_bRecording means that a recorder existed at the latest refresh; the input and
    // paint code tests it instead of asking the dialog again.
    m_bRecording = recorder != nullptr;
    if (!recorder) {
        m_heldFirst = m_heldEnd = 0;
        m_marks.clear();
        m_bPlaying = false;
        // With the id cleared, the next recorder's id differs and the selection is reset for it.
        // Until then m_sel keeps its old frames, and m_ringFrames its old length.
        m_recordingId = 0;
        return;
    }
    const CWaveRecorder::HeldSpan held = recorder->GetHeldSpan();
    m_heldFirst = held.first;
    m_heldEnd = held.end;
    // Bytes divided by the bytes of one frame: 1,764,000 bytes at 4 bytes a frame are 441,000
    // frames, 10 seconds.
    m_ringFrames = recorder->m_dwRingSize / recorder->m_wfx.nBlockAlign;
    const ULONGLONG id = recorder->GetRecordingId();
    if (id != m_recordingId) {
        // Another recording: its frames are other sound.
        m_recordingId = id;
        m_sel.Reset(held.first, held.end);
        SelectionChanged();
    } else if (m_sel.SetHeld(held.first, held.end) && !m_bToldOverwritten) {
        // The user is told once per selection. Sound goes on being overwritten at later ticks, and
        // without the flag each of them would raise the notice again; SelectionChanged clears it.
        m_bToldOverwritten = true;
        m_strNotice = kOverwrittenText;
        ShowNotice(kNoticeOverwritten, kOverwrittenText, MB_ICONINFORMATION);
    }
    m_marks = recorder->GetMarks();
    CRingPlayer& player = recorder->Player();
    // The old value is kept to catch the moment when playback ends by itself. Stopping through
    // TogglePlay clears m_bPlaying beforehand, so that is not reported here.
    const bool wasPlaying = m_bPlaying;
    m_bPlaying = player.IsPlaying() != FALSE;
    m_playHead = player.GetPlayHead();
    // Stopped on its own before the end: the sound to play next was overwritten, or the output failed.
    if (wasPlaying && !m_bPlaying && !player.m_strStopped.IsEmpty())
        m_strNotice = player.m_strStopped;
}

void CRingViewWnd::SelectionChanged()
{
    // A changed selection may be told of overwriting afresh, and an old notice must go, since
    // OnPaint shows it in place of the selection's times.
    m_bToldOverwritten = false;
    m_strNotice.Empty();
}

void CRingViewWnd::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kTimerId)
        return;
    Refresh();
    // The rate follows what Refresh just found, so the timer falls back to the slow rate by itself
    // when playback ends. Setting a timer with the same id replaces the running one.
    const UINT ms = m_bPlaying ? kPlayingMs : kIdleMs;
    if (ms != m_nTimerMs) {
        m_nTimerMs = ms;
        m_nTimer = SetTimer(kTimerId, ms, nullptr);
    }
    // What moves: the state line, the strip with its axis, and the line under them; the buttons
    // and the help change only with a key or a click.
    CRect moving(0, 0, m_rcStrip.right + Scaled(8), m_rcInfo.bottom + Scaled(2));
    InvalidateRect(&moving, FALSE);
}

void CRingViewWnd::OnSize(UINT nType, int, int)
{
    // A minimized window has no useful client area; the last geometry is kept until it is
    // restored.
    if (nType == SIZE_MINIMIZED)
        return;
    Layout();
    // Only the first sizing of a window starts the timer. OnDestroy zeroes m_nTimer, so a reopened
    // window gets a new one.
    if (!m_nTimer) {
        m_nTimerMs = kIdleMs;
        m_nTimer = SetTimer(kTimerId, kIdleMs, nullptr);
    }
    Invalidate(FALSE);
}

LRESULT CRingViewWnd::OnDestroy(WPARAM, LPARAM)
{
    // What the window played ends with it.
    if (CWaveRecorder* recorder = Recorder(); recorder && recorder->Player().IsPlaying())
        recorder->Player().Stop();
    // Cleared so that the first Refresh after reopening does not take this stop for one that
    // playback made on its own.
    m_bPlaying = false;
    if (m_nTimer)
        KillTimer(kTimerId);
    m_nTimer = 0;
    m_nTimerMs = 0;
    // A window closed in the middle of a drag still holds the mouse capture.
    if (GetCapture() == m_hWnd)
        ReleaseCapture();
    m_bDragging = false;
    return 0;
}

LRESULT CRingViewWnd::OnEraseBkgnd(WPARAM, LPARAM)
{
    return 1;  // the paint covers the whole window
}

void CRingViewWnd::Layout()
{
    CRect client;
    GetClientRect(&client);
    const int m = Scaled(8);
    const int line = Scaled(16);
    const int buttonH = Scaled(24);
    // Top down: the state line, the strip, the axis; bottom up: help, buttons, selection line.
    const int bottomHelp = client.bottom - m;
    const int buttonsBottom = bottomHelp - line - Scaled(4);
    const int buttonsTop = buttonsBottom - buttonH;
    m_rcInfo = CRect(m, buttonsTop - Scaled(6) - line, client.right - m, buttonsTop - Scaled(6));
    m_rcAxis = CRect(m, m_rcInfo.top - Scaled(6) - line, client.right - m, m_rcInfo.top - Scaled(6));
    m_rcStrip = CRect(m, m + line + Scaled(4), client.right - m, m_rcAxis.top);
    // In a very low window the strip keeps a least height and may then run over the rows below it.
    if (m_rcStrip.bottom < m_rcStrip.top + Scaled(20))
        m_rcStrip.bottom = m_rcStrip.top + Scaled(20);
    const int gap = Scaled(6);
    int x = m;
    int widths[kButtonCount] = {Scaled(100), Scaled(100), Scaled(100), Scaled(90), Scaled(110), Scaled(130)};
    // A narrow window narrows the buttons alike rather than cutting the last one off.
    int total = gap * (kButtonCount - 1);
    for (int w : widths)
        total += w;
    const int room = client.Width() - 2 * m;
    // Only the widths shrink, the gaps stay. At 96 dpi the row needs 660, of which 30 are gaps;
    // with room for 444, a button of 100 becomes 100 * 414 / 630 = 65.
    if (room > 0 && total > room)
        for (int& w : widths)
            w = static_cast<int>(static_cast<LONGLONG>(w) * (room - gap * (kButtonCount - 1)) / (total - gap * (kButtonCount - 1)));
    for (int i = 0; i < kButtonCount; ++i) {
        m_rcButtons[i] = CRect(x, buttonsTop, x + widths[i], buttonsBottom);
        x += widths[i] + gap;
    }
    const std::size_t columns = static_cast<std::size_t>(std::max<LONG>(m_rcStrip.Width(), 1));
    // PaintStrip writes peaks straight into these buffers, so they must be resized whenever the
    // strip's width changes.
    m_left.assign(columns, 0);
    m_right.assign(columns, 0);
}

ULONGLONG CRingViewWnd::FrameAt(int x) const
{
    const LONGLONG width = std::max<LONG>(m_rcStrip.Width(), 1);
    const LONGLONG fromRight = std::clamp<LONGLONG>(m_rcStrip.right - x, 0, width);
    // Multiplied before dividing to keep the precision. On a strip 700 wide for a ring of 540 s,
    // 70 pixels from the right edge are 2,381,400 frames, or 54 s back.
    const ULONGLONG back = static_cast<ULONGLONG>(fromRight) * m_ringFrames / static_cast<ULONGLONG>(width);
    // The result can lie before m_heldFirst while the ring is still filling; CRingSelection clamps
    // it.
    return back > m_heldEnd ? 0 : m_heldEnd - back;
}

int CRingViewWnd::XOf(ULONGLONG frame) const
{
    // Nothing was ever refreshed from a recorder yet; this avoids dividing by zero.
    if (m_ringFrames == 0)
        return m_rcStrip.right;
    const ULONGLONG back = frame >= m_heldEnd ? 0 : m_heldEnd - frame;
    const ULONGLONG px = back * static_cast<ULONGLONG>(m_rcStrip.Width()) / m_ringFrames;
    // Frames older than the ring's length land on the left edge and the present on
    // m_rcStrip.right, one past the last column.
    return static_cast<int>(m_rcStrip.right - static_cast<LONGLONG>(std::min<ULONGLONG>(px, m_rcStrip.Width())));
}

ULONGLONG CRingViewWnd::SnappedFrameAt(int x) const
{
    const int reach = Scaled(5);
    const CWaveRecorder::ViewMark* nearest = nullptr;
    // One more than the reach, because the test below is strict: at 96 dpi a mark 5 pixels away
    // still catches the pointer, one 6 away does not. Of two equally near marks the earlier in the
    // list wins.
    int best = reach + 1;
    for (const CWaveRecorder::ViewMark& mark : m_marks) {
        const int d = std::abs(XOf(mark.frame) - x);
        // A mark whose sound was overwritten is no longer drawn, so it must not catch the pointer
        // either.
        if (mark.frame >= m_heldFirst && d < best) {
            best = d;
            nearest = &mark;
        }
    }
    return nearest ? nearest->frame : FrameAt(x);
}

void CRingViewWnd::OnLButtonDown(UINT nFlags, POINT point)
{
    SetFocus();
    for (int i = 0; i < kButtonCount; ++i) {
        const CRect& r = m_rcButtons[i];
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
            Press(static_cast<Button>(i));
            return;
        }
    }
    // The strip has moved since the last tick; x has to be measured against the present as it is
    // now.
    Refresh();
    // The axis counts as part of the strip, so a click on the time labels also places the cursor.
    if (!m_bRecording || point.y < m_rcStrip.top || point.y >= m_rcAxis.bottom)
        return;
    m_sel.Click(SnappedFrameAt(point.x), (nFlags & MK_SHIFT) != 0);
    SelectionChanged();
    m_bDragging = true;
    // With the capture, the drag goes on when the pointer leaves the window; FrameAt holds such
    // positions to the strip's ends.
    SetCapture(m_hWnd);
    Invalidate(FALSE);
}

void CRingViewWnd::OnMouseMove(UINT nFlags, POINT point)
{
    if (!m_bDragging || !(nFlags & MK_LBUTTON))
        return;
    m_sel.DragTo(SnappedFrameAt(point.x));
    SelectionChanged();
    Invalidate(FALSE);
}

void CRingViewWnd::OnLButtonUp(UINT, POINT point)
{
    if (!m_bDragging)
        return;
    m_sel.DragTo(SnappedFrameAt(point.x));
    m_bDragging = false;
    ReleaseCapture();
    Invalidate(FALSE);
}

LRESULT CRingViewWnd::OnKeyDown(WPARAM wParam, LPARAM)
{
    // GetKeyState sets the high bit for a key that is down, which makes the value negative.
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    const int vk = static_cast<int>(wParam);
    if (vk == VK_ESCAPE) {
        DestroyWindow();
        return 0;
    }
    // The dialog's keys (Ctrl+M marks the moment) work here too, as its system menu names them.
    if (ctrl && !shift && vk >= 'A' && vk <= 'Z' && m_pDlg && m_pDlg->m_hWnd) {
        const char name[] = {'C', 't', 'r', 'l', '+', static_cast<char>(vk), '\0'};
        const CMenu* menu = m_pDlg->GetSystemMenu(FALSE);
        if (const UINT_PTR id = menu ? menu->FindShortcut(name) : 0) {
            m_pDlg->SendMessage(WM_SYSCOMMAND, id);
            // The command runs inside SendMessage and may have closed this view.
            if (m_hWnd)
                Invalidate(FALSE);
            return 0;
        }
    }
    for (int i = 0; i < kButtonCount; ++i) {
        if (kButtons[i].key == vk && !ctrl) {
            Press(static_cast<Button>(i));
            return 0;
        }
    }
    // The present as it is now, not as at the latest tick.
    Refresh();
    if (!m_bRecording)
        return 0;
    const LONGLONG step = static_cast<LONGLONG>(kRate) * (ctrl ? 10 : 1);
    switch (vk) {
    case VK_LEFT: m_sel.MoveBy(-step, shift); break;
    case VK_RIGHT: m_sel.MoveBy(step, shift); break;
    // 0 and the largest value are only requests: Clamped turns them into the oldest frame held and
    // the present.
    case VK_HOME: m_sel.MoveTo(0, shift); break;
    case VK_END: m_sel.MoveTo(~0ULL, shift); break;
    default: return 0;
    }
    SelectionChanged();
    Invalidate(FALSE);
    return 0;
}

void CRingViewWnd::Press(Button button)
{
    switch (button) {
    case kLast30:
    case kLast60:
    case kLast300:
    case kAll:
        if (!m_bRecording)
            return;
        // The last seconds are counted from the end of what is held, so that end has to be
        // current.
        Refresh();
        m_sel.SelectLast(kLastSeconds[button]);
        SelectionChanged();
        break;
    case kPlay: TogglePlay(); break;
    case kKeep: KeepSelection(); break;
    default: break;
    }
    Invalidate(FALSE);
}

void CRingViewWnd::TogglePlay()
{
    CWaveRecorder* recorder = Recorder();
    if (!recorder) {
        m_strNotice = "録音していないので、再生できる音はありません。";
        return;
    }
    CRingPlayer& player = recorder->Player();
    if (player.IsPlaying()) {
        player.Stop();
        // Set here and not left to Refresh, which would otherwise see a playback that ended by
        // itself.
        m_bPlaying = false;
        return;
    }
    Refresh();
    // The selection, or from the cursor to the present.
    const ULONGLONG first = m_sel.HasSelection() ? m_sel.First() : m_sel.Cursor();
    const ULONGLONG end = m_sel.HasSelection() ? m_sel.End() : m_heldEnd;
    // True with nothing selected and the cursor at the present, as it stands after a new recording
    // was found.
    if (first >= end) {
        m_strNotice = "カーソルが今の位置にあります。再生する所をクリックするか、← で戻してください。";
        return;
    }
    if (!player.Play(first, end)) {
        m_strNotice = player.m_strError;
        return;
    }
    m_strNotice.Empty();
    m_bPlaying = true;
    m_playHead = first;
    // Switched at once; waiting for the next idle tick could leave the play head still for up to
    // half a second.
    m_nTimerMs = kPlayingMs;
    m_nTimer = SetTimer(kTimerId, kPlayingMs, nullptr);
}

void CRingViewWnd::KeepSelection()
{
    if (!m_pDlg)
        return;
    // Asked only while recording. Without a recorder the call goes on to the dialog, whatever the
    // selection is.
    if (m_bRecording && !m_sel.HasSelection()) {
        m_strNotice = "書き出す音を選択してください（ドラッグ、Shift+← →、または 1 / 2 / 3 / A）。";
        Invalidate(FALSE);
        return;
    }
    // The dialog's own keep: the same questions, refusals, progress and notifications.
    m_pDlg->OnKeepStretch(m_sel.First(), m_sel.End());
    // The dialog's keep may have closed this window; if it is still there, it takes the keyboard
    // back.
    if (m_hWnd)
        SetFocus();
}

CString CRingViewWnd::TimeText(ULONGLONG frame) const
{
    const ULONGLONG back = frame >= m_heldEnd ? 0 : m_heldEnd - frame;
    // Rounded to the nearest tenth: 3,677,940 frames back give 834 tenths, shown as -1:23.4. Less
    // than 2,205 frames back rounds to 0 and is shown without the minus sign.
    const ULONGLONG tenths = (back * 10 + kRate / 2) / kRate;
    CString text;
    text.Format("%s%u:%02u.%u", tenths ? "-" : "", static_cast<unsigned>(tenths / 600),
                static_cast<unsigned>(tenths / 10 % 60), static_cast<unsigned>(tenths % 10));
    return text;
}

void CRingViewWnd::OnPaint()
{
    CPaintDC dc(this, true);
    CRect client;
    GetClientRect(&client);
    CBrush back(kBackground);
    dc.FillRect(&client, &back);
    dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kText);

    CString state;
    if (!m_bRecording)
        state = "録音していません";
    else
    {
        const auto ring = static_cast<unsigned>(m_ringFrames / kRate);
        const auto held = static_cast<unsigned>((m_heldEnd - m_heldFirst) / kRate);
        state.Format("録音中　リング %u 分 %02u 秒のうち %u 分 %02u 秒を保持%s", ring / 60, ring % 60, held / 60, held % 60,
                     m_bPlaying ? "　再生中" : "");
    }
    dc.TextOut(Scaled(8), Scaled(8), state, state.GetLength());

    PaintStrip(dc);
    PaintAxis(dc);

    // A notice takes the place of the cursor or selection text until it is cleared.
    CString info = m_strNotice;
    if (info.IsEmpty() && m_bRecording) {
        if (m_sel.HasSelection()) {
            const ULONGLONG n = m_sel.End() - m_sel.First();
            // The length is cut to tenths, not rounded as in TimeText: 66,150 frames give 1.5.
            info.Format("選択 %s 〜 %s（%u.%u 秒）", TimeText(m_sel.First()).GetString(),
                        TimeText(m_sel.End()).GetString(), static_cast<unsigned>(n / kRate),
                        static_cast<unsigned>(n * 10 / kRate % 10));
        } else {
            info.Format("カーソル %s", TimeText(m_sel.Cursor()).GetString());
        }
    }
    dc.TextOut(m_rcInfo.left, m_rcInfo.top, info, info.GetLength());
    PaintButtons(dc);
    dc.SelectObject(&m_smallFont);
    const int helpY = m_rcButtons[0].bottom + Scaled(4);
    dc.TextOut(Scaled(8), helpY, kHelpText, static_cast<int>(std::char_traits<char>::length(kHelpText)));
    dc.SelectObject(static_cast<CFont*>(nullptr));
}

void CRingViewWnd::PaintStrip(CDC& dc)
{
    CBrush empty(kStripEmpty);
    dc.FillRect(&m_rcStrip, &empty);
    if (!m_bRecording) {
        dc.SetTextColor(RGB(255, 255, 255));
        const SIZE size = dc.GetTextExtent(kIdleText, static_cast<int>(std::char_traits<char>::length(kIdleText)));
        // A text wider than the strip starts at its left edge, so that its beginning stays
        // readable.
        const int x = std::max<int>(m_rcStrip.left + Scaled(4), m_rcStrip.left + (m_rcStrip.Width() - size.cx) / 2);
        dc.TextOut(x, m_rcStrip.top + (m_rcStrip.Height() - size.cy) / 2, kIdleText,
                   static_cast<int>(std::char_traits<char>::length(kIdleText)));
        dc.SetTextColor(kText);
        return;
    }
    const int width = m_rcStrip.Width();
    // GetLevels below gets bare pointers into m_left and m_right, so their size must match the
    // strip's width exactly.
    if (width <= 0 || m_ringFrames == 0 || m_left.size() != static_cast<std::size_t>(width))
        return;
    // The columns that hold sound: from the first frame held to the present.
    const int heldLeft = std::max<int>(XOf(m_heldFirst), m_rcStrip.left);
    CRect held(heldLeft, m_rcStrip.top, m_rcStrip.right, m_rcStrip.bottom);
    CBrush heldBrush(kStripHeld);
    dc.FillRect(&held, &heldBrush);
    const int selLeft = m_sel.HasSelection() ? XOf(m_sel.First()) : 0;
    // At least one column wide, so a very short selection can be seen. With nothing selected both
    // ends are 0, and the colour test in the bar loop never holds.
    const int selRight = m_sel.HasSelection() ? std::max(XOf(m_sel.End()), selLeft + 1) : 0;
    if (m_sel.HasSelection()) {
        CBrush sel(kSelection);
        const CRect r(selLeft, m_rcStrip.top, selRight, m_rcStrip.bottom);
        dc.FillRect(&r, &sel);
    }

    // One peak per column over the ring's length, ending at the present.
    const ULONGLONG viewFirst = m_heldEnd > m_ringFrames ? m_heldEnd - m_ringFrames : 0;
    const ULONGLONG viewFrames = m_heldEnd - viewFirst;
    // The columns left empty while the recording is shorter than the ring: with 135 s of a 540 s
    // ring on 700 pixels, 175 columns are used and lead is 525. Once the ring's length is reached,
    // lead is 0.
    const int lead = static_cast<int>(width - static_cast<LONGLONG>(viewFrames * width / m_ringFrames));
    std::fill(m_left.begin(), m_left.end(), 0);
    std::fill(m_right.begin(), m_right.end(), 0);
    if (width - lead > 0 && viewFrames > 0)
        Recorder()->GetLevels(viewFirst, m_heldEnd, width - lead, m_left.data() + lead, m_right.data() + lead);
    const int mid = m_rcStrip.top + m_rcStrip.Height() / 2;
    const int half = m_rcStrip.Height() / 2 - Scaled(2);
    CBrush level(kLevel), levelSelected(kLevelSelected);
    for (int c = lead; c < width; ++c) {
        const int x = m_rcStrip.left + c;
        // A peak of 128 reaches the full half height: with half at 86, a peak of 64 gives 43
        // pixels. Very low peaks come out as 0 and draw nothing.
        const int up = m_left[c] * half / 128, down = m_right[c] * half / 128;
        if (!up && !down)
            continue;
        // The left channel above the middle, the right one below.
        const CRect bar(x, mid - up, x + 1, mid + down + 1);
        dc.FillRect(&bar, x >= selLeft && x < selRight ? &levelSelected : &level);
    }
    // The marks, with their numbers and texts.
    CPen markPen(PS_SOLID, Scaled(1), kMark);
    dc.SelectObject(&m_smallFont);
    dc.SetTextColor(kMark);
    for (const CWaveRecorder::ViewMark& mark : m_marks) {
        if (mark.frame < m_heldFirst || mark.frame > m_heldEnd)
            continue;
        const int x = XOf(mark.frame);
        dc.SelectObject(&markPen);
        dc.MoveTo(x, m_rcStrip.top);
        dc.LineTo(x, m_rcStrip.bottom);
        CString label;
        label.Format("%u%s%s", mark.nNumber, mark.strText.empty() ? "" : " ", mark.strText.c_str());
        dc.TextOut(x + Scaled(3), m_rcStrip.top + Scaled(2), label, label.GetLength());
    }
    // Put back for OnPaint, which goes on to draw the axis and the lower lines with this dc.
    dc.SetTextColor(kText);
    dc.SelectObject(&m_font);
    // The cursor, and the play head while playing.
    CPen cursor(PS_SOLID, Scaled(1), kCursor), head(PS_SOLID, Scaled(2), kPlayHead);
    dc.SelectObject(&cursor);
    // XOf gives the strip's right edge for the present, which is one past its last column; there
    // the cursor would be drawn outside the strip.
    const int cx = std::min<int>(XOf(m_sel.Cursor()), m_rcStrip.right - 1);
    dc.MoveTo(cx, m_rcStrip.top);
    dc.LineTo(cx, m_rcStrip.bottom);
    if (m_bPlaying) {
        dc.SelectObject(&head);
        const int hx = std::min<int>(XOf(m_playHead), m_rcStrip.right - 1);
        dc.MoveTo(hx, m_rcStrip.top);
        dc.LineTo(hx, m_rcStrip.bottom);
    }
    // The pens are locals that end with this function, so the dc should not keep one. The cast
    // picks the pen overload.
    dc.SelectObject(static_cast<CPen*>(nullptr));
}

void CRingViewWnd::PaintAxis(CDC& dc)
{
    // Whole seconds; a ring shorter than one second gets no axis, which also keeps the division
    // below from dividing by zero.
    const ULONGLONG seconds = m_ringFrames ? m_ringFrames / kRate : 0;
    if (!m_bRecording || seconds == 0)
        return;
    // A tick each minute (each ten seconds for a ring of a minute), counted back from now.
    const ULONGLONG step = seconds <= 60 ? 10 : seconds <= 180 ? 30 : 60;
    CPen tick(PS_SOLID, 1, kText);
    dc.SelectObject(&tick);
    dc.SelectObject(&m_smallFont);
    for (ULONGLONG back = 0; back <= seconds; back += step) {
        const int x = m_rcStrip.right - static_cast<int>(back * m_rcStrip.Width() / seconds);
        dc.MoveTo(x, m_rcAxis.top);
        dc.LineTo(x, m_rcAxis.top + Scaled(4));
        CString label;
        label.Format("%s%u:%02u", back ? "-" : "", static_cast<unsigned>(back / 60), static_cast<unsigned>(back % 60));
        const SIZE size = dc.GetTextExtent(label, label.GetLength());
        // The labels at both ends would be cut if centred on their ticks, so they are pushed
        // inside the axis.
        const int lx = std::clamp<int>(x - size.cx / 2, m_rcAxis.left, m_rcAxis.right - size.cx);
        dc.TextOut(lx, m_rcAxis.top + Scaled(4), label, label.GetLength());
    }
    dc.SelectObject(&m_font);
    dc.SelectObject(static_cast<CPen*>(nullptr));
}

void CRingViewWnd::PaintButtons(CDC& dc)
{
    CBrush face(kButtonFace), edge(kButtonEdge);
    for (int i = 0; i < kButtonCount; ++i) {
        const CRect& r = m_rcButtons[i];
        dc.FillRect(&r, &face);
        dc.FrameRect(&r, &edge);
        // The play button also stops, so its text follows m_bPlaying while its key stays the same.
        const char* text = i == kPlay && m_bPlaying ? "停止 [Space]" : kButtons[i].text;
        const int n = static_cast<int>(std::char_traits<char>::length(text));
        const SIZE size = dc.GetTextExtent(text, n);
        dc.TextOut(r.left + (r.Width() - size.cx) / 2, r.top + (r.Height() - size.cy) / 2, text, n);
    }
}
