// The dialog as keyboard users meet it: where the focus goes while its control is disabled or
// hidden, Alt+Space from any control, the system menu opened inside a loop that peeks, and the
// windows around the main dialog (its own top-level window, Japanese file chooser, Wait
// Status's path).

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeView>
#include <vector>

#include "platform/ui/FileDialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/detail/PathLabel.h"
#include "res/resource.h"
#include "tests/platform/ui/UiDriver.h"

namespace {

// The main dialog's template shown modeless, with every command and system command that
// reaches it recorded.
class DialogKeyboardTest : public ::testing::Test {
protected:
    struct Sent {
        UINT message;
        WPARAM wParam;
    };

    // The hook goes in last, after the dialog has been created and is active, so nothing sent
    // while it opens is recorded and a test starts with m_sent empty. Activation comes from the
    // window system and may lag behind the call, hence the pumping until it has arrived.
    void SetUp() override
    {
        InitUiForTests();
        ASSERT_TRUE(m_dlg.Create(IDD_RECORDER_DIALOG));
        Window()->activateWindow();
        ASSERT_TRUE(uitest::PumpUntil([&] { return Window()->isActiveWindow(); }));
        const HWND hwnd = m_dlg.m_hWnd;
        // The hook sees messages to every window, so the handle is compared: commands sent to
        // other dialogs are not counted. It writes through this, which is why it must not outlive
        // the fixture.
        SetSendMessageHook([this, hwnd](HWND h, UINT message, WPARAM wParam, LPARAM) {
            if (h == hwnd && (message == WM_COMMAND || message == WM_SYSCOMMAND))
                m_sent.push_back({message, wParam});
        });
    }

    void TearDown() override
    {
        // First of all, so that closing the dialog no longer records anything and no hook is left
        // pointing at a fixture that is gone.
        SetSendMessageHook({});
        m_dlg.DestroyWindow();
        PumpMessages();
        EXPECT_EQ(uitest::ShownWindow<QWidget>(), nullptr) << "a window was left open";
    }

    QWidget* Window() { return uitest::WidgetOf(m_dlg); }
    QWidget* Item(int id) { return uitest::ItemWidget(m_dlg, id); }
    // The control that keys reach: the window's focus child (the window itself when parked).
    QWidget* KeyTarget() { return Window()->focusWidget(); }

    CDialog m_dlg{IDD_RECORDER_DIALOG};
    std::vector<Sent> m_sent;
};

// ---- the focus of a control that goes away ------------------------------------------------------

struct GoneCase {
    const char* name;
    int id;
    bool hide;  // hidden instead of disabled
};

// DialogKeyboardTest already brings ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FocusKeptTest : public DialogKeyboardTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(FocusKeptTest, WaitsOnTheDialogAndReturnsToTheControl)
{
    const GoneCase& c = GetParam();
    CWnd* control = m_dlg.GetDlgItem(c.id);
    ASSERT_NE(control, nullptr);
    control->SetFocus();
    ASSERT_EQ(KeyTarget(), Item(c.id));

    // Gone the way a write-out takes its buttons away: no other control is handed the focus,
    // so a key meant for this one presses nothing.
    auto away = [&] { c.hide ? control->ShowWindow(SW_HIDE) : control->EnableWindow(FALSE); };
    auto back = [&] { c.hide ? control->ShowWindow(SW_SHOW) : control->EnableWindow(TRUE); };
    away();
    EXPECT_EQ(KeyTarget(), Window());
    // Sent to the native window rather than to a widget, so Qt itself picks the receiver by focus.
    // Sent straight to the control, the key would say nothing about where the focus is.
    QTest::keyClick(Window()->windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(m_sent.empty()) << "the space bar reached a command";
    back();
    EXPECT_EQ(KeyTarget(), Item(c.id));
    EXPECT_TRUE(IsWindow(m_dlg.m_hWnd));

    // Moved on by the user meanwhile: the focus stays where the user put it.
    away();
    // The focus moves while the control is still away, so the dialog has to forget the control it
    // was waiting for; otherwise back() would pull the focus away again. In the NameFieldHidden
    // case both are the same control, and the check holds either way.
    m_dlg.GetDlgItem(IDC_FILENAME)->SetFocus();
    back();
    EXPECT_EQ(KeyTarget(), Item(IDC_FILENAME));
}

// The row's name becomes part of the test's name, for which googletest takes only letters, digits
// and underscores, without repeats.
INSTANTIATE_TEST_SUITE_P(Controls, FocusKeptTest,
                         ::testing::Values(GoneCase{"NewDisabled", IDC_NEW, false},
                                           GoneCase{"RecordDisabled", IDOK, false},
                                           GoneCase{"FileDisabled", IDC_SELECT_FILE, false},
                                           GoneCase{"NameFieldHidden", IDC_FILENAME, true},
                                           GoneCase{"NewHidden", IDC_NEW, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Parking applies only to the control that has the focus: taking others away must not move it, and
// bringing them back must not draw it to them.
TEST_F(DialogKeyboardTest, ControlsWithoutTheFocusChangeNothingAboutIt)
{
    m_dlg.GetDlgItem(IDC_NEW)->SetFocus();
    m_dlg.GetDlgItem(IDOK)->EnableWindow(FALSE);
    m_dlg.GetDlgItem(IDC_SELECT_FILE)->ShowWindow(SW_HIDE);
    EXPECT_EQ(KeyTarget(), Item(IDC_NEW));
    m_dlg.GetDlgItem(IDOK)->EnableWindow(TRUE);
    m_dlg.GetDlgItem(IDC_SELECT_FILE)->ShowWindow(SW_SHOW);
    EXPECT_EQ(KeyTarget(), Item(IDC_NEW));
}

// ---- Alt+Space ------------------------------------------------------------------------------------

TEST_F(DialogKeyboardTest, AltSpaceOpensTheSystemMenuFromEveryControlAndNothingElseSeesIt)
{
    // The text and the slider's position are the witnesses for the whole loop: an Alt+Space that
    // also reached the control could type a space or move the slider. The position is read, not
    // assumed, since it comes from the dialog.
    auto* name = static_cast<QLineEdit*>(Item(IDC_FILENAME));
    name->setText("as.wav");
    auto* slider = static_cast<QSlider*>(Item(IDC_DURATION));
    const int position = slider->value();
    // The casts give the braced list a single element type, without which the loop does not
    // compile.
    for (int id : {IDC_FILENAME, IDC_DURATION, static_cast<int>(IDOK), static_cast<int>(IDCANCEL), IDC_NEW,
                   IDC_SELECT_FILE}) {
        SCOPED_TRACE(id);
        m_dlg.GetDlgItem(id)->SetFocus();
        ASSERT_EQ(KeyTarget(), Item(id));
        QStringList items;
        // Set up before the key is pressed, because the menu may run its own loop inside keyClick
        // and has to be closed from there. The entries are copied out while it is open, as they
        // cannot be read later.
        uitest::OnWindow close([] { return static_cast<QWidget*>(uitest::ShownWindow<QMenu>()); },
                               [&](QWidget* w) {
                                   for (QAction* a : static_cast<QMenu*>(w)->actions())
                                       items << a->text();
                                   // Closed without choosing, so no system command is sent and
                                   // m_sent stays empty for the next control.
                                   static_cast<QMenu*>(w)->close();
                               });
        QTest::keyClick(Window()->windowHandle(), Qt::Key_Space, Qt::AltModifier);
        EXPECT_TRUE(close.Fired()) << "no system menu";
        EXPECT_EQ(items, QStringList{"閉じる"});
        EXPECT_TRUE(m_sent.empty()) << "a command reached the dialog";
        EXPECT_EQ(name->text(), "as.wav");
        EXPECT_EQ(slider->value(), position);
        EXPECT_TRUE(Window()->isVisible());
    }
}

TEST_F(DialogKeyboardTest, ASystemMenuItemThatNamesCtrlAndALetterIsChosenByItFromEveryControl)
{
    CMenu* menu = CMenu::SystemMenuOf(m_dlg.m_hWnd, FALSE);
    ASSERT_NE(menu, nullptr);
    // The part after the tab names the shortcut, while &M is only the mnemonic inside the open
    // menu. Windows uses the low four bits of a system command itself, so an item's number leaves
    // them zero, as 0x0420 does.
    menu->AppendMenu(MF_STRING, 0x0420, "マーク(&M)\tCtrl+M");
    auto* name = static_cast<QLineEdit*>(Item(IDC_FILENAME));
    name->setText("as.wav");
    for (int id : {IDC_FILENAME, IDC_DURATION, static_cast<int>(IDOK), IDC_NEW}) {
        SCOPED_TRACE(id);
        m_sent.clear();
        m_dlg.GetDlgItem(id)->SetFocus();
        QTest::keyClick(Window()->windowHandle(), Qt::Key_M, Qt::ControlModifier);
        // Exactly one: a shortcut handled both by the control's path and by the window's would
        // show up here as two.
        ASSERT_EQ(m_sent.size(), 1u);
        EXPECT_EQ(m_sent[0].message, static_cast<UINT>(WM_SYSCOMMAND));
        EXPECT_EQ(m_sent[0].wParam, 0x0420u);
        // A key that no item names reaches the control as before.
        m_sent.clear();
        QTest::keyClick(Window()->windowHandle(), Qt::Key_K, Qt::ControlModifier);
        EXPECT_TRUE(m_sent.empty());
    }
    EXPECT_EQ(name->text(), "as.wav");
    // Ctrl+Shift+M is another key.
    m_sent.clear();
    // The modifiers have to match exactly; a test for Ctrl being held among others would wrongly
    // choose the item.
    QTest::keyClick(Window()->windowHandle(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(DialogKeyboardTest, TheSystemMenuOpenedInsideAPeekingLoopLetsTheLoopRun)
{
    // A write-out's copy loop: it must go on while the menu is open, and an item chosen then
    // still reaches the window.
    m_dlg.GetDlgItem(IDC_FILENAME)->SetFocus();
    // Posted, not sent, so that the key is handled only once the loop below dispatches it and the
    // menu opens from inside that loop. Qt deletes a posted event itself, hence the new.
    QApplication::postEvent(Item(IDC_FILENAME), new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier));
    // If the menu blocked in a loop of its own, the while below would never get to look at its
    // deadline. The timer still fires in there after 5 s, well before the 10 s limit, and closes
    // the menu, so the test fails instead of hanging.
    QTimer watchdog;  // fires inside a menu's own loop, should one block this one
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QMenu* menu = uitest::ShownWindow<QMenu>())
            menu->close();
    });
    watchdog.start(5000);
    QMenu* seenFromLoop = nullptr;
    bool chosen = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && !chosen) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        // Set only here, so a non-null value proves that the loop ran with the menu open, and the
        // click happens just once. Afterwards the pointer is only compared with null, since the
        // menu may be gone by then.
        if (!seenFromLoop && (seenFromLoop = uitest::ShownWindow<QMenu>())) {
            QAction* close = seenFromLoop->actions().first();
            QTest::mouseClick(seenFromLoop, Qt::LeftButton, {}, seenFromLoop->actionGeometry(close).center());
        }
        chosen = !m_sent.empty();
    }
    EXPECT_NE(seenFromLoop, nullptr) << "the loop did not run while the menu was open";
    // At least one, with only the first examined: the dialog's own answer to SC_CLOSE may add
    // further messages.
    ASSERT_GE(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(m_sent[0].wParam, static_cast<WPARAM>(SC_CLOSE));
    PumpMessages();
    EXPECT_EQ(uitest::ShownWindow<QMenu>(), nullptr);
}

// ---- the windows ------------------------------------------------------------------------------------

TEST_F(DialogKeyboardTest, TheMainWindowIsATopLevelWindowAndOwnsTheOtherDialogs)
{
    // Its template says WS_EX_APPWINDOW: a normal window, still fixed and without min/max box.
    EXPECT_EQ(Window()->windowType(), Qt::Window);
    EXPECT_EQ(Window()->parentWidget(), nullptr);
    EXPECT_FALSE(Window()->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes are how a Qt window is kept from being resized.
    EXPECT_EQ(Window()->minimumSize(), Window()->maximumSize());

    CWinApp app;
    // The wait dialog is created with a null parent below, so its owner can only come from the
    // application's main window.
    app.m_pMainWnd = &m_dlg;
    CDialog wait(IDD_WAIT_STATUS);
    ASSERT_TRUE(wait.Create(IDD_WAIT_STATUS, nullptr));
    QWidget* w = uitest::WidgetOf(wait);
    EXPECT_EQ(w->windowType(), Qt::Dialog);
    EXPECT_EQ(w->parentWidget(), Window());
    wait.DestroyWindow();
}

TEST_F(DialogKeyboardTest, TheFileChooserIsJapaneseAndWideEnoughForItsColumns)
{
    bool seen = false;
    // Has to exist before DoModal, which returns only after the chooser has closed; the reject()
    // at the end of the handler is what closes it and gives IDCANCEL.
    uitest::OnWindow look([] { return static_cast<QWidget*>(uitest::ShownWindow<QFileDialog>()); }, [&](QWidget* w) {
        auto* chooser = static_cast<QFileDialog*>(w);
        seen = true;
        EXPECT_EQ(chooser->windowTitle(), "ファイルを開く");
        EXPECT_GE(chooser->width(), 800);
        QStringList buttons;
        for (QPushButton* b : chooser->findChildren<QPushButton*>())
            buttons << b->text();
        EXPECT_TRUE(buttons.contains("開く") || buttons.contains("開く(&O)")) << buttons.join(", ").toStdString();
        EXPECT_FALSE(buttons.contains("Cancel") || buttons.contains("&Cancel")) << buttons.join(", ").toStdString();
        auto* view = chooser->findChild<QTreeView*>();
        ASSERT_NE(view, nullptr);
        // Column 1 of Qt's file list is the size.
        EXPECT_EQ(view->header()->sectionResizeMode(1), QHeaderView::ResizeToContents);
        chooser->reject();
    });
    CFileDialog dlg(TRUE, "wav", "Corvantis", OFN_HIDEREADONLY, "Wave File (*.wav)|*.wav|", &m_dlg);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(seen);
}

// ---- Wait Status's path ------------------------------------------------------------------------------

TEST(PathEllipsisTest, ALongPathLosesTheMiddleOfItsFolderAndKeepsItsName)
{
    InitUiForTests();
    // Text widths differ with the installed fonts, so the test measures with the same metrics it
    // hands to Elide instead of fixing the shortened strings. Font metrics need the application,
    // so InitUiForTests comes first.
    const QFontMetrics fm(QApplication::font());
    const QString folder = "/home/someone/recordings/a folder with a rather long name/and another one/2024";
    struct Case {
        const char* name;
        QString path;
        int width;
        QString mustEndWith;
    };
    // In the last row the name alone is 64 characters, under 2 pixels each at width 120, so the
    // name itself must be cut too and only its extension is sure to stay.
    const Case cases[] = {
        {"fits", "/tmp/take.wav", 400, "/tmp/take.wav"},
        {"long folder", folder + "/take001.wav", 200, "/take001.wav"},
        {"name only", "take001.wav", 400, "take001.wav"},
        {"name longer than the width", folder + "/" + QString(60, 'x') + ".wav", 120, ".wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = ui::PathLabel::Elide(c.path, fm, c.width);
        EXPECT_LE(fm.horizontalAdvance(shown), c.width) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.mustEndWith)) << shown.toStdString();
        if (fm.horizontalAdvance(c.path) <= c.width)
            EXPECT_EQ(shown, c.path);
        else
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    }
    // The folder keeps its beginning too.
    EXPECT_TRUE(ui::PathLabel::Elide(folder + "/take001.wav", fm, 200).startsWith("/ho"));
}

TEST(PathEllipsisTest, WaitStatusShowsTheNameOfALongPathAndKeepsTheWholeText)
{
    InitUiForTests();
    CDialog wait(IDD_WAIT_STATUS);
    ASSERT_TRUE(wait.Create(IDD_WAIT_STATUS, nullptr));
    const CString path("/home/someone/recordings/a folder with a rather long name/and another one/2024/take001.wav");
    wait.SetDlgItemText(IDC_STATUS, path);
    // The cast gives null for an ordinary label, so this also checks that the template's path
    // style produced a PathLabel.
    auto* label = dynamic_cast<ui::PathLabel*>(uitest::ItemWidget(wait, IDC_STATUS));
    ASSERT_NE(label, nullptr) << "the path control has no path ellipsis";
    EXPECT_TRUE(label->ShownText().endsWith("/take001.wav")) << label->ShownText().toStdString();
    // Only the drawn text is shortened; text() and GetDlgItemText still give the full path, so
    // code that reads the control back never gets an ellipsis.
    EXPECT_NE(label->ShownText(), label->text());
    CString text;
    wait.GetDlgItemText(IDC_STATUS, text);
    EXPECT_EQ(text, path);
    wait.DestroyWindow();
}

}  // namespace
