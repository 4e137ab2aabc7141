// The Win32 back end of the ui layer on real windows (under Wine's null display driver in
// make test-windows): dialogs built from the program's templates, the message map in front of
// the system's default processing, the exception guard's one error box, the focus that waits
// on a dialog while a control is disabled, the system menu, icons and painting.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file/CFileException.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Icons.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/WinApp.h"
#include "res/resource.h"
#include "tests/platform/ui/GdiCases.h"

#include <shlobj.h>

namespace {

constexpr UINT WM_TEST_THROW = WM_APP + 7;

class TestApp : public CWinApp {
public:
    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(&CWinApp::GetMessageMap(), {
            OnCommandEntry(ID_HELP, &TestApp::OnHelpCommand),
        });
        return map;
    }
    void OnHelpCommand() { ++helps; }
    int helps = 0;
};
TestApp theApp;

// The main dialog's template with handlers of its own: what a test needs to see routed.
class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(IDD_RECORDER_DIALOG) {}

    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(&CDialog::GetMessageMap(), {
            OnClickedEntry(IDC_NEW, &TestDialog::OnNew),
            OnMessageEntry(WM_TEST_THROW, &TestDialog::OnThrow),
            OnTimerEntry(&TestDialog::OnTimer),
        });
        return map;
    }
    BOOL OnInitDialog() override
    {
        ++inits;
        if (onInit)
            onInit(this);
        return CDialog::OnInitDialog();
    }
    void OnNew() { ++news; }
    LRESULT OnThrow(WPARAM, LPARAM)
    {
        ++throws;
        if (whileThrowing)
            whileThrowing();
        CFileException::Throw(CFileException::diskFull, 28, "x.wav");
    }
    void OnTimer(UINT_PTR id)
    {
        lastTimer = id;
        Default();
    }

    int inits = 0;
    int news = 0;
    int throws = 0;
    UINT_PTR lastTimer = 0;
    std::function<void(TestDialog*)> onInit;
    std::function<void()> whileThrowing;
};

HWND Item(const CWnd& dlg, int id) { return GetDlgItem(dlg.m_hWnd, id); }

std::string ClassOf(HWND hwnd)
{
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// Dispatches what is waiting, as the program's loops do.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Counts the message boxes that open on this thread while it watches (dialogs other than
// `own`) and answers each with OK once `onOpen` has run in it.
class BoxWatch {
public:
    explicit BoxWatch(HWND own, std::function<void()> onOpen = nullptr) : m_own(own)
    {
        s_this = this;
        m_onOpen = std::move(onOpen);
        m_hook = SetWindowsHookExW(WH_CBT, &BoxWatch::Hook, nullptr, GetCurrentThreadId());
    }
    ~BoxWatch()
    {
        UnhookWindowsHookEx(m_hook);
        s_this = nullptr;
    }
    std::set<HWND> boxes;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        // At its making, not at its activation: a notice is shown without being activated,
        // and a window open before the watch can be activated meanwhile (when another
        // program's active window closes, the system hands the activation on to it).
        if (code == HCBT_CREATEWND && s_this) {
            const HWND hwnd = reinterpret_cast<HWND>(wParam);
            if (hwnd != s_this->m_own && ClassOf(hwnd) == "#32770" && s_this->boxes.insert(hwnd).second) {
                // Answered from inside the box's own loop, once it runs.
                SetTimer(hwnd, 1, 10, &BoxWatch::Answer);
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static void CALLBACK Answer(HWND box, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(box, id);
        if (s_this && s_this->m_onOpen) {
            auto onOpen = std::move(s_this->m_onOpen);
            s_this->m_onOpen = nullptr;
            onOpen();
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    static inline BoxWatch* s_this = nullptr;
    HWND m_own;
    HHOOK m_hook = nullptr;
    std::function<void()> m_onOpen;
};

TEST(Win32Dialog, IsBuiltFromTheTemplateWithItsTextsAndTabOrder)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    EXPECT_EQ(dlg.inits, 1);

    CString text;
    dlg.GetWindowText(text);
    EXPECT_EQ(text, "Corvantis");
    EXPECT_EQ(dlg.GetDlgItemText(IDOK, text), 6);
    EXPECT_EQ(text, "録音");
    dlg.GetDlgItemText(IDC_SELECT_FILE, text);
    EXPECT_EQ(text, "ファイル");

    EXPECT_EQ(ClassOf(Item(dlg, IDC_DURATION)), "msctls_trackbar32");
    EXPECT_EQ(ClassOf(Item(dlg, IDC_FILENAME)), "Edit");
    EXPECT_EQ(ClassOf(Item(dlg, IDC_METER)), "Static");

    // The meter paints 20 segments 8 px apart from 10 px above the frame's bottom: all of them
    // must lie inside the frame the refresh repaints.
    RECT meter;
    GetWindowRect(Item(dlg, IDC_METER), &meter);
    EXPECT_GE(meter.bottom - meter.top, 162);

    // Tab order is template order.
    const int order[] = {IDOK, IDCANCEL, IDC_DURATION, IDC_FILENAME, IDC_SELECT_FILE, IDC_NEW, IDOK};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(GetNextDlgTabItem(dlg.m_hWnd, Item(dlg, order[i]), FALSE), Item(dlg, order[i + 1])) << i;
}

TEST(Win32Dialog, TextsRoundTripInUtf8)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    const char* name = "録音 テスト ü €.wav";
    dlg.SetDlgItemText(IDC_FILENAME, name);
    CString back;
    dlg.GetDlgItemText(IDC_FILENAME, back);
    EXPECT_EQ(back, name);
    wchar_t wide[64] = L"";
    GetWindowTextW(Item(dlg, IDC_FILENAME), wide, 64);
    EXPECT_STREQ(wide, L"録音 テスト ü €.wav");
}

TEST(Win32Dialog, RoutesCommandsThroughTheMapTheBaseAndTheApplication)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    dlg.ShowWindow(SW_SHOW);

    // A click on a button reaches the map as BN_CLICKED from the dialog manager's control.
    SendMessageW(Item(dlg, IDC_NEW), BM_CLICK, 0, 0);
    EXPECT_EQ(dlg.news, 1);
    // What the dialog's map lacks goes to the application's.
    const int helps = theApp.helps;
    dlg.SendMessage(WM_HELP, 0, 0);
    EXPECT_EQ(theApp.helps, helps + 1);
    // A timer's handler that calls Default gets the system's default processing.
    ASSERT_EQ(dlg.SetTimer(5, 1, nullptr), 5u);
    for (int i = 0; i < 200 && dlg.lastTimer == 0; ++i) {
        Sleep(5);
        Pump();
    }
    EXPECT_EQ(dlg.lastTimer, 5u);
    EXPECT_TRUE(dlg.KillTimer(5));
    // The close box is Cancel: a modeless dialog hides.
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_TRUE(IsWindow(dlg.m_hWnd));
}

TEST(Win32Dialog, DoModalRunsTheDialogManagersLoopUntilEndDialog)
{
    TestDialog dlg;
    dlg.onInit = [](TestDialog* d) { d->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);  // the window is gone, and the object knows it
}

TEST(Win32Dialog, AnErrorLeavingAHandlerShowsOneBoxAtATime)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    // While the first box is open, its loop meets the same failure again.
    BoxWatch watch(dlg.m_hWnd, [&dlg] { dlg.SendMessage(WM_TEST_THROW); });
    EXPECT_EQ(dlg.SendMessage(WM_TEST_THROW), 0);
    EXPECT_EQ(dlg.throws, 2);
    EXPECT_EQ(watch.boxes.size(), 1u);
    // And the program goes on: the next failure is told again.
    dlg.SendMessage(WM_TEST_THROW);
    EXPECT_EQ(watch.boxes.size(), 2u);
}

TEST(Win32MessageBox, AsksInJapaneseAndAnswersAsClicked)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    std::wstring yes, no;
    int answer = 0;
    {
        BoxWatch watch(dlg.m_hWnd, [&] {
            const HWND box = *watch.boxes.begin();
            wchar_t text[32] = L"";
            GetDlgItemTextW(box, IDYES, text, 32);
            yes = text;
            GetDlgItemTextW(box, IDNO, text, 32);
            no = text;
            // Answered No: the watch's own OK does nothing in a Yes/No box.
            PostMessageW(box, WM_COMMAND, IDNO, 0);
        });
        answer = dlg.MessageBox("上書きしますか？", nullptr, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        EXPECT_EQ(watch.boxes.size(), 1u);
    }
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(yes, L"はい(&Y)");
    EXPECT_EQ(no, L"いいえ(&N)");

    // Esc (the dialog manager's Cancel) answers No, and Yes stays Yes.
    for (const auto& [command, expected] : {std::pair{IDCANCEL, IDNO}, std::pair{IDYES, IDYES}}) {
        BoxWatch watch(dlg.m_hWnd, [&watch, command = command] {
            PostMessageW(*watch.boxes.rbegin(), WM_COMMAND, static_cast<WPARAM>(command), 0);
        });
        EXPECT_EQ(dlg.MessageBox("上書きしますか？", nullptr, MB_YESNO | MB_ICONQUESTION), expected) << command;
    }
}

// The notices over a window: dialogs of this thread owned by it, other than message boxes
// that run their own loops.
std::vector<HWND> NoticesOver(HWND owner)
{
    std::vector<HWND> found;
    struct Search {
        HWND owner;
        std::vector<HWND>* found;
    } search{owner, &found};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (hwnd != s->owner && GetWindow(hwnd, GW_OWNER) == s->owner && ClassOf(hwnd) == "#32770" && IsWindowVisible(hwnd))
                s->found->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return found;
}

std::wstring NoticeText(HWND box)
{
    wchar_t text[256] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    return text;
}

// A notice returns at once and leaves its window enabled and its commands working; a newer
// notice of the same kind takes the open one's place and text, one of another kind opens
// beside it; the box closes with OK, and the watch that answers message boxes closes notices.
TEST(Win32Notice, LeavesTheDialogUsableOneBoxPerKind)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    dlg.ShowWindow(SW_SHOW);
    Pump();

    dlg.ShowNotice(1, "音が届いていません");
    auto open = NoticesOver(dlg.m_hWnd);
    ASSERT_EQ(open.size(), 1u);
    const HWND first = open[0];
    EXPECT_EQ(NoticeText(first), L"音が届いていません");
    EXPECT_TRUE(IsWindowEnabled(dlg.m_hWnd));
    SendMessageW(Item(dlg, IDC_NEW), BM_CLICK, 0, 0);
    EXPECT_EQ(dlg.news, 1);

    dlg.ShowNotice(1, "約 12.0 秒の音が失われました");
    open = NoticesOver(dlg.m_hWnd);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0], first);
    EXPECT_EQ(NoticeText(first), L"約 12.0 秒の音が失われました");

    dlg.ShowNotice(2, "入力が変わりました");
    EXPECT_EQ(NoticesOver(dlg.m_hWnd).size(), 2u);

    // OK closes it; the next notice of its kind opens afresh.
    PostMessageW(first, WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_FALSE(IsWindow(first));
    dlg.ShowNotice(1, "もう一度");
    ASSERT_EQ(NoticesOver(dlg.m_hWnd).size(), 2u);

    {
        BoxWatch watch(dlg.m_hWnd);
        dlg.ShowNotice(3, "ディスクがいっぱいです");
        for (int i = 0; i < 2000 && NoticesOver(dlg.m_hWnd).size() > 2; ++i) {  // up to 10 s on a busy machine
            Sleep(5);
            Pump();
        }
        EXPECT_EQ(watch.boxes.size(), 1u);
        EXPECT_EQ(NoticesOver(dlg.m_hWnd).size(), 2u);
    }
    // The notices go with their window.
    open = NoticesOver(dlg.m_hWnd);
    dlg.DestroyWindow();
    for (HWND box : open)
        EXPECT_FALSE(IsWindow(box));
}

// Notices lie beside the dialog and clear of each other, and showing one, or a newer text in
// it, leaves the active window and the focus where they were.
TEST(Win32Notice, BesideTheDialogKeepingTheFocus)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    dlg.ShowWindow(SW_SHOW);
    SetForegroundWindow(dlg.m_hWnd);
    SetActiveWindow(dlg.m_hWnd);
    Pump();
    const HWND name = Item(dlg, IDC_FILENAME);
    SetFocus(name);
    ASSERT_EQ(GetFocus(), name);

    const char* const texts[] = {"音が届いていません", "入力が変わりました", "ディスクがいっぱいです", "約 12.0 秒の音が失われました"};
    UINT kind = 1;
    for (const char* text : texts)
        dlg.ShowNotice(kind++, text);
    dlg.ShowNotice(1, "音が届いていません。\n二行目の説明");
    Pump();
    EXPECT_EQ(GetActiveWindow(), dlg.m_hWnd);
    EXPECT_EQ(GetFocus(), name);

    RECT dialog{};
    GetWindowRect(dlg.m_hWnd, &dialog);
    std::vector<RECT> seen{dialog};
    const auto open = NoticesOver(dlg.m_hWnd);
    ASSERT_EQ(open.size(), 4u);
    for (HWND box : open) {
        RECT r{}, common{};
        GetWindowRect(box, &r);
        for (const RECT& other : seen)
            EXPECT_FALSE(IntersectRect(&common, &r, &other))
                << "notice " << r.left << "," << r.top << "-" << r.right << "," << r.bottom << " over "
                << other.left << "," << other.top << "-" << other.right << "," << other.bottom;
        seen.push_back(r);
    }
    dlg.DestroyWindow();
}

class FocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
        dlg.ShowWindow(SW_SHOW);
        SetForegroundWindow(dlg.m_hWnd);
        SetActiveWindow(dlg.m_hWnd);
        Pump();
        newButton = dlg.GetDlgItem(IDC_NEW);
        ASSERT_NE(newButton, nullptr);
        newButton->SetFocus();
        ASSERT_EQ(GetFocus(), newButton->m_hWnd);
    }
    TestDialog dlg;
    CWnd* newButton = nullptr;
};

TEST_F(FocusTest, WaitsOnTheDialogWhileItsControlIsDisabled)
{
    newButton->EnableWindow(FALSE);
    // Not on the next control that could take it ("終了" would take the next space bar).
    EXPECT_EQ(GetFocus(), dlg.m_hWnd);
    newButton->EnableWindow(TRUE);
    EXPECT_EQ(GetFocus(), newButton->m_hWnd);
}

TEST_F(FocusTest, ComesBackAfterAnotherWindowWasActiveMeanwhile)
{
    newButton->EnableWindow(FALSE);
    {
        // The progress window of a write-out, owned by the main window and active while shown.
        theApp.m_pMainWnd = &dlg;
        CDialog wait(IDD_WAIT_STATUS);
        ASSERT_TRUE(wait.Create(IDD_WAIT_STATUS));
        EXPECT_EQ(GetWindow(wait.m_hWnd, GW_OWNER), dlg.m_hWnd);
        wait.ShowWindow(SW_SHOW);
        Pump();
        EXPECT_EQ(GetActiveWindow(), wait.m_hWnd);
        theApp.m_pMainWnd = nullptr;
    }
    Pump();
    EXPECT_EQ(GetActiveWindow(), dlg.m_hWnd);
    EXPECT_NE(GetFocus(), Item(dlg, IDCANCEL));
    newButton->EnableWindow(TRUE);
    EXPECT_EQ(GetFocus(), newButton->m_hWnd);
}

TEST_F(FocusTest, StaysWhereTheUserMovedItMeanwhile)
{
    newButton->EnableWindow(FALSE);
    dlg.GetDlgItem(IDC_FILENAME)->SetFocus();
    newButton->EnableWindow(TRUE);
    EXPECT_EQ(GetFocus(), Item(dlg, IDC_FILENAME));
}

class WaitDialog : public CDialog {
public:
    WaitDialog() : CDialog(IDD_WAIT_STATUS) {}
    CProgressCtrl progress;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_PROGRESS, progress); }
};

TEST(Win32Progress, KeepsEveryPositionWhileTheBarIsToldOnlyThoseThatMoveTheFill)
{
    WaitDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_WAIT_STATUS));
    ASSERT_NE(dlg.progress.m_hWnd, nullptr);
    const int range = 52920000;  // five minutes of ring: far more positions than pixels
    dlg.progress.SetRange32(0, range);
    int previous = 0;
    for (int pos = 16384; pos <= range + 16384; pos += 16384) {
        EXPECT_EQ(dlg.progress.SetPos(pos), previous);
        previous = std::min(pos, range);  // past the end shows as the end
        ASSERT_EQ(dlg.progress.GetPos(), previous);
    }
    // The end itself reaches the bar, so it shows full.
    EXPECT_EQ(dlg.progress.GetPos(), range);
    dlg.progress.SetRange32(0, 100);
    EXPECT_EQ(dlg.progress.GetPos(), 100);
    dlg.progress.SetPos(-5);
    EXPECT_EQ(dlg.progress.GetPos(), 0);
}

TEST(Win32SystemMenu, CarriesTheProgramsItemsWhenItOpens)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_RECORDER_DIALOG));
    HMENU system = GetSystemMenu(dlg.m_hWnd, FALSE);
    ASSERT_NE(system, nullptr);
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const int base = GetMenuItemCount(system);

    CMenu inputs;
    inputs.AppendMenu(MF_STRING | MF_CHECKED, 0x100, "既定の入力");
    inputs.AppendMenu(MF_STRING, 0x110, "Mic");
    menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&inputs), "録音する入力(&I)");
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x10, "About");
    dlg.SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(system), 0);

    ASSERT_EQ(GetMenuItemCount(system), base + 3);
    wchar_t text[64] = L"";
    GetMenuStringW(system, 0x10, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"About");
    HMENU sub = GetSubMenu(system, base);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(GetMenuState(sub, 0x100, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(sub, 0x110, MF_BYCOMMAND) & MF_CHECKED, 0u);

    // Rebuilt whole each time, as the program does: no item is there twice.
    dlg.GetSystemMenu(TRUE);
    dlg.GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 0x10, "About");
    dlg.SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(system), 0);
    EXPECT_EQ(GetMenuItemCount(system), base + 1);
}

TEST(Win32Icons, HaveTheTemplatesImagesLargeAndSmall)
{
    const HICON icon = LoadIconResource(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconResource(IDR_MAINFRAME), icon);  // made once
    EXPECT_EQ(LoadIconResource(9999), nullptr);
    for (const auto& [handle, size] : {std::pair{icon, 32L}, std::pair{SmallIconOf(icon), 16L}}) {
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(handle, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

TEST(Win32Gdi, FillRectLeavesTheRightAndBottomEdges)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, 8, 8, WHITENESS);
    CDC cdc;
    cdc.m_hDC = dc;
    CBrush brush(RGB(255, 0, 0));
    const CRect rect(1, 1, 5, 5);
    cdc.FillRect(&rect, &brush);
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 5, 4), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 4, 5), RGB(255, 255, 255));
    // A brush that was deleted paints nothing.
    brush.DeleteObject();
    const CRect all(0, 0, 8, 8);
    cdc.FillRect(&all, &brush);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// A white bitmap of 60 x 40 in a memory device context, for CDC to draw on.
class MemoryDC {
public:
    MemoryDC()
    {
        HDC screen = GetDC(nullptr);
        m_dc = CreateCompatibleDC(screen);
        m_bitmap = CreateCompatibleBitmap(screen, 60, 40);
        ReleaseDC(nullptr, screen);
        m_old = SelectObject(m_dc, m_bitmap);
        PatBlt(m_dc, 0, 0, 60, 40, WHITENESS);
        cdc.m_hDC = m_dc;
    }
    ~MemoryDC()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    COLORREF Pixel(int x, int y) const { return GetPixel(m_dc, x, y); }
    CDC cdc;

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

TEST(Win32Gdi, LinesLeaveOutTheirEndPoint)
{
    for (const gdicases::LineCase& c : gdicases::Lines()) {
        SCOPED_TRACE(c.name);
        MemoryDC mem;
        CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
        if (c.pen)
            mem.cdc.SelectObject(&pen);
        mem.cdc.MoveTo(c.points[0].x, c.points[0].y);
        for (std::size_t i = 1; i < c.points.size(); ++i)
            mem.cdc.LineTo(c.points[i].x, c.points[i].y);
        std::set<std::pair<int, int>> lit;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                if (mem.Pixel(x, y) != RGB(255, 255, 255)) {
                    EXPECT_EQ(mem.Pixel(x, y), RGB(255, 0, 0)) << x << ", " << y;
                    lit.insert({x, y});
                }
        EXPECT_EQ(lit, c.lit);
    }
}

TEST(Win32Gdi, TextIsDrawnInItsCellWithOrWithoutItsBackground)
{
    for (const int mode : {OPAQUE, TRANSPARENT}) {
        SCOPED_TRACE(mode);
        MemoryDC mem;
        CBrush green(RGB(0, 255, 0));
        const CRect back(0, 0, 60, 40);
        mem.cdc.FillRect(&back, &green);
        mem.cdc.SetTextColor(RGB(0, 0, 255));
        mem.cdc.SetBkColor(RGB(255, 255, 255));
        mem.cdc.SetBkMode(mode);
        ASSERT_TRUE(mem.cdc.TextOut(10, 8, "Ab 0:05", 7));
        int text = 0, background = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const COLORREF c = mem.Pixel(x, y);
                if (GetBValue(c) > 128 && GetGValue(c) < 128) {
                    ++text;
                    EXPECT_GE(x, 10);
                    EXPECT_GE(y, 8);
                }
                background += c == RGB(255, 255, 255);
            }
        EXPECT_GT(text, 10) << "no text drawn";
        if (mode == OPAQUE)
            EXPECT_GT(background, 10) << "the cell was not filled";
        else
            EXPECT_EQ(background, 0);
    }
}

// A font is its points at the window's DPI: twice the points, about twice the extent; selecting
// none goes back to the font the device context had.
TEST(Win32Gdi, FontsMeasureTheirTextAtTheWindowsDpi)
{
    MemoryDC mem;
    CFont smallFont, largeFont;
    ASSERT_TRUE(smallFont.CreatePointFont(90, "Tahoma", nullptr));
    ASSERT_TRUE(largeFont.CreatePointFont(180, "Tahoma", nullptr));
    EXPECT_FALSE(CFont().CreatePointFont(0, "Tahoma", nullptr));
    const SIZE before = mem.cdc.GetTextExtent("Ab -9:00", 8);
    EXPECT_EQ(mem.cdc.SelectObject(&smallFont), nullptr);
    const SIZE small = mem.cdc.GetTextExtent("Ab -9:00", 8);
    EXPECT_EQ(mem.cdc.SelectObject(&largeFont), &smallFont);
    const SIZE large = mem.cdc.GetTextExtent("Ab -9:00", 8);
    mem.cdc.SelectObject(static_cast<CFont*>(nullptr));
    const SIZE after = mem.cdc.GetTextExtent("Ab -9:00", 8);
    const double dpi = GetWindowDpi(nullptr);
    EXPECT_NEAR(small.cy, 9 * dpi / 72, 4);  // the cell is the em and a little
    EXPECT_NEAR(static_cast<double>(large.cx) / small.cx, 2.0, 0.25);
    EXPECT_NEAR(static_cast<double>(large.cy) / small.cy, 2.0, 0.25);
    EXPECT_EQ(before.cx, after.cx);
    CBrush red(RGB(255, 0, 0));
    const CRect frame(5, 5, 15, 12);
    mem.cdc.FrameRect(&frame, &red);
    EXPECT_EQ(mem.Pixel(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(mem.Pixel(14, 11), RGB(255, 0, 0));
    EXPECT_EQ(mem.Pixel(15, 11), RGB(255, 255, 255));
    EXPECT_EQ(mem.Pixel(8, 8), RGB(255, 255, 255));
}

// The left button's messages reach the message map with the keys held and signed positions
// (a captured drag that left the window), and the capture is the system's.
class MouseWindow : public CWnd {
public:
    std::vector<std::tuple<UINT, UINT, int, int>> seen;  // message, flags, x, y

    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(&CWnd::GetMessageMap(), {
            OnLButtonDownEntry(&MouseWindow::OnLButtonDown),
            OnMouseMoveEntry(&MouseWindow::OnMouseMove),
            OnLButtonUpEntry(&MouseWindow::OnLButtonUp),
        });
        return map;
    }
    void OnLButtonDown(UINT flags, POINT p) { seen.emplace_back(WM_LBUTTONDOWN, flags, p.x, p.y); }
    void OnMouseMove(UINT flags, POINT p) { seen.emplace_back(WM_MOUSEMOVE, flags, p.x, p.y); }
    void OnLButtonUp(UINT flags, POINT p) { seen.emplace_back(WM_LBUTTONUP, flags, p.x, p.y); }
};

TEST(Win32Mouse, TheLeftButtonsMessagesReachTheMapWithSignedPositions)
{
    MouseWindow window;
    ASSERT_TRUE(window.Create(nullptr, "mouse", WS_POPUP | WS_VISIBLE, CRect(0, 0, 80, 60), nullptr, 0));
    auto at = [](int x, int y) {
        return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
    };
    window.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(5, 6));
    SetCapture(window.m_hWnd);
    EXPECT_EQ(GetCapture(), window.m_hWnd);
    window.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(-3, 70));
    window.SendMessage(WM_LBUTTONUP, MK_CONTROL, at(-3, 70));
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    using S = std::tuple<UINT, UINT, int, int>;
    std::vector<S> drag;
    for (const S& s : window.seen)  // the system's own moves (a capture change) left out
        if (std::get<0>(s) != WM_MOUSEMOVE || std::get<2>(s) == -3)
            drag.push_back(s);
    const std::vector<S> expected = {
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 5, 6},
        {WM_MOUSEMOVE, MK_LBUTTON, -3, 70},
        {WM_LBUTTONUP, MK_CONTROL, -3, 70},
    };
    EXPECT_EQ(drag, expected);
    window.DestroyWindow();
}

// A top-level window of the application's own: resized, its handler hears the new client size;
// the system command Close destroys it by default.
class TopWindow : public CWnd {
public:
    std::vector<std::tuple<UINT, int, int>> sizes;

    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(&CWnd::GetMessageMap(), {OnSizeEntry(&TopWindow::OnSize)});
        return map;
    }
    void OnSize(UINT type, int cx, int cy) { sizes.emplace_back(type, cx, cy); }
};

TEST(Win32TopLevelWindow, ResizesTellsItsSizeAndClosesByTheSystemCommand)
{
    TopWindow window;
    ASSERT_TRUE(window.Create(nullptr, "ビュー", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(10, 10, 330, 250), nullptr, 0));
    EXPECT_EQ(GetParent(window.m_hWnd), nullptr);
    EXPECT_TRUE(GetWindowLongW(window.m_hWnd, GWL_STYLE) & WS_THICKFRAME);
    window.sizes.clear();
    ASSERT_TRUE(SetWindowPos(window.m_hWnd, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER));
    CRect client;
    window.GetClientRect(&client);
    ASSERT_FALSE(window.sizes.empty());
    EXPECT_EQ(window.sizes.back(), std::make_tuple(UINT(SIZE_RESTORED), int(client.Width()), int(client.Height())));
    EXPECT_GT(client.Width(), 400);
    const HWND hwnd = window.m_hWnd;
    window.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Win32Dialog, BaseUnitsGiveAtLeast15PixelsPer8Units)
{
    const DialogBaseUnits units = GetDialogBaseUnits("ＭＳ Ｐゴシック", 9);
    EXPECT_GE(units.y, 15);
    EXPECT_GT(units.x, 0);
}

// What the program writes to a standard handle while `run` runs, through a pipe.
std::string Captured(DWORD which, const std::function<void()>& run)
{
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, nullptr, 1 << 16);
    const HANDLE saved = GetStdHandle(which);
    SetStdHandle(which, write);
    run();
    SetStdHandle(which, saved);
    CloseHandle(write);
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
        out.append(buffer, got);
    CloseHandle(read);
    return out;
}

TEST(Win32CommandLine, PrintsHelpAndVersionAndRefusesTheRest)
{
    struct Case {
        std::vector<std::string> args;
        bool handled;
        int exitCode;
        DWORD stream;
        const char* says;
    };
    const Case cases[] = {
        {{"Corvantis.exe"}, false, 0, STD_OUTPUT_HANDLE, ""},
        {{"Corvantis.exe", "--help"}, true, 0, STD_OUTPUT_HANDLE, "Usage: Corvantis.exe [--help | --version | --record"},
        {{"Corvantis.exe", "--version"}, true, 0, STD_OUTPUT_HANDLE, "Corvantis 1.0.0.1\r\n"},
        {{"Corvantis.exe", "--bogus"}, true, 2, STD_ERROR_HANDLE, "\"--bogus\" は使えません"},
        {{"Corvantis.exe", "--help", "x"}, true, 2, STD_ERROR_HANDLE, "\"--help\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int exitCode = -1;
        bool handled = false;
        const std::string out = Captured(c.stream, [&] {
            handled = ui::HandleCommandLine(static_cast<int>(args.size()), argv.data(), exitCode);
        });
        const std::string what = args.size() > 1 ? args[1] : "(none)";
        EXPECT_EQ(handled, c.handled) << what;
        if (!c.handled)
            continue;
        EXPECT_EQ(exitCode, c.exitCode) << what;
        EXPECT_NE(out.find(c.says), std::string::npos) << what << ": " << out;
    }
}

TEST(Win32CommandLine, AStartFromTheMenuRecordsInTheMusicFolder)
{
    wchar_t before[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, before);
    PWSTR music = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Music, KF_FLAG_CREATE, nullptr, &music)));
    const std::wstring expected = music;
    CoTaskMemFree(music);

    SetEnvironmentVariableW(L"CORVANTIS_START", L"shell");
    ui::EnterStartFolder();
    wchar_t now[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, now);
    EXPECT_STREQ(now, before);  // any other start stays where it is

    SetEnvironmentVariableW(L"CORVANTIS_START", L"menu");
    ui::EnterStartFolder();
    GetCurrentDirectoryW(MAX_PATH, now);
    EXPECT_EQ(lstrcmpiW(now, expected.c_str()), 0);
    // Not handed on to what the program starts.
    EXPECT_EQ(GetEnvironmentVariableW(L"CORVANTIS_START", nullptr, 0), 0u);
    SetCurrentDirectoryW(before);
}

}  // namespace
