// The main dialog as the program opens it: its state at start, its system menu and the About
// box, the keys and buttons that end it or do not, its icon and its layout in pixels.

#include <QFontInfo>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include "platform/ui/Icons.h"
#include "platform/ui/Menu.h"
#include "tests/app/MainDialogFixture.h"

namespace {

// The title has no space before の, while the menu text below has one, so neither string can be
// built from the other. The half-width katakana has to stay as typed for the comparisons to hold.
const QString kAboutTitle = QStringLiteral("Corvantisのﾊﾞｰｼﾞｮﾝ情報");
const char* const kAboutItem = "Corvantis のﾊﾞｰｼﾞｮﾝ情報(&A)...";

// Serves both as the finder handed to OnWindow and as a direct check that the box has gone. The
// title is what tells the box from the main dialog, which is also a QDialog on screen at that
// moment.
QWidget* ShownAbout() { return uitest::ShownWindow<QDialog>(kAboutTitle); }

// Centred within what the window's decoration can shift it by, which varies with the window manager.
void ExpectCentred(const QWidget* w, const QRect& area, const char* where)
{
    const QPoint off = w->frameGeometry().center() - area.center();
    // frameGeometry() includes the title bar and borders, size() does not, so half their
    // difference is how far off centre a window lands if its inside was centred instead of its
    // frame. The extra pixel takes up rounding. A frame 8 wider and 30 taller than its inside
    // allows 5 across and 16 down; with no decoration 1 pixel is left each way.
    const QSize slack = (w->frameGeometry().size() - w->size()) / 2 + QSize(1, 1);
    EXPECT_LE(std::abs(off.x()), slack.width()) << "not centred " << where;
    EXPECT_LE(std::abs(off.y()), slack.height()) << "not centred " << where;
}

int IdOf(QWidget* w)
{
    // A widget with no window record gives 0, so in the tab order below an unknown tab stop shows
    // up as a 0 in the failure message instead of a null dereference.
    ui::WindowRecord* rec = ui::LookupWidget(w);
    return rec ? rec->id : 0;
}

TEST_F(MainDialogTest, OpensIdleWithTheDefaultsAndTheFocusOnRecord)
{
    const INT_PTR result = Run([&] {
        QWidget* w = Dialog();
        EXPECT_EQ(w->windowTitle(), "Corvantis");

        auto* edit = Item<QLineEdit>(IDC_FILENAME);
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_TRUE(m_dlg.m_strFileName.IsEmpty());

        auto* slider = Item<QSlider>(IDC_DURATION);
        ASSERT_NE(slider, nullptr);
        // 9 is the middle of the range 1 to 17. The slider is checked as a Qt widget, through the
        // trackbar messages and in the dialog's own member, so the three views must agree.
        EXPECT_EQ(slider->value(), 9);
        EXPECT_EQ(slider->minimum(), 1);
        EXPECT_EQ(slider->maximum(), 17);
        EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        EXPECT_EQ(slider->tickInterval(), 1);
        EXPECT_EQ(slider->tickPosition(), QSlider::TicksAbove);
        CWnd* trackbar = m_dlg.GetDlgItem(IDC_DURATION);
        // Both ends of the range carry a tick: 17 - 1 + 1 = 17 at an interval of 1.
        EXPECT_EQ(trackbar->SendMessage(TBM_GETNUMTICS), 17);
        EXPECT_EQ(trackbar->SendMessage(TBM_GETPOS), 9);
        EXPECT_EQ(m_dlg.m_nDuration, 9);

        auto* record = Item<QPushButton>(IDOK);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->text(), "録音");
        EXPECT_TRUE(record->isDefault());
        // The dialog's own focusWidget() is asked, not the application's, because it names the
        // focused child even when the window manager has not made the window active.
        EXPECT_EQ(w->focusWidget(), record);

        EXPECT_EQ(m_dlg.m_pRecorder, nullptr);
        EXPECT_EQ(m_dlg.m_nTimer, 0u);
        // m_nTimer covers the timer the dialog knows of; the window record would also show one
        // started under another id.
        EXPECT_TRUE(ui::Lookup(m_dlg.m_hWnd)->timers.empty()) << "a timer runs at start";

        // Tab goes through the tab stops in template order and wraps.
        std::vector<int> order;
        QWidget* at = record;
        // The focus chain is a ring, so the walk starts at Record, which must be counted first,
        // and stops on coming back to it. Widgets nested inside a control, those that Tab does not
        // reach and hidden ones are passed over. The limit of 20 keeps a broken chain from filling
        // the list without end.
        do {
            if (at->parentWidget() == w && (at->focusPolicy() & Qt::TabFocus) && at->isVisible())
                order.push_back(IdOf(at));
            at = at->nextInFocusChain();
        } while (at != record && order.size() < 20);
        EXPECT_EQ(order, (std::vector<int>{IDOK, IDCANCEL, IDC_DURATION, IDC_FILENAME, IDC_SELECT_FILE, IDC_NEW}));

        // Fixed size, centred on the screen.
        EXPECT_EQ(w->minimumSize(), w->maximumSize());
        EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        ExpectCentred(w, w->screen()->availableGeometry(), "on the screen");

        m_dlg.EndDialog(IDCANCEL);
    });
    // The value given to EndDialog must come out of the modal run unchanged.
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(MainDialogTest, SystemMenuEndsWithTheAboutItemWhichOpensTheAboutBox)
{
    Run([&] {
        CMenu* menu = m_dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // The last two entries are indexed from the end below, and at least one ordinary system
        // command must stand before them.
        ASSERT_GE(menu->GetMenuItemCount(), 3);
        const auto& items = menu->Items();
        const CMenu::Item& separator = items[items.size() - 2];
        const CMenu::Item& about = items.back();
        EXPECT_TRUE(separator.flags & MF_SEPARATOR);
        EXPECT_EQ(separator.id, 0u);
        EXPECT_FALSE(about.flags & MF_SEPARATOR);
        EXPECT_EQ(about.id, 16u);
        EXPECT_EQ(about.text, kAboutItem);
        // Asking again does not append the item twice.
        EXPECT_EQ(m_dlg.GetSystemMenu(FALSE)->GetMenuItemCount(), menu->GetMenuItemCount());

        // A right click on the background pops the menu; its last item opens the About box.
        QStringList shownItems;
        // Set from inside the watcher, so the test can tell a box that opened and was closed again
        // from one that did not open.
        bool aboutShown = false;
        // Both watchers are in place before the right click is sent, because the menu and then the
        // box appear while that one event is still being handled.
        uitest::OnWindow closeAbout(ShownAbout, [&](QWidget* box) {
            aboutShown = true;
            static_cast<QDialog*>(box)->reject();
        });
        uitest::OnWindow pick([] { return static_cast<QWidget*>(uitest::ShownWindow<QMenu>()); },
                              [&](QWidget* w) {
                                  auto* popup = static_cast<QMenu*>(w);
                                  for (QAction* a : popup->actions())
                                      shownItems << (a->isSeparator() ? QStringLiteral("-") : a->text());
                                  QAction* last = popup->actions().last();
                                  // The click goes to the middle of the item's rectangle rather
                                  // than triggering the action, so the popup's own mouse handling
                                  // is part of the test.
                                  QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(last).center());
                              });
        // Five pixels in from the bottom left corner is clear of the controls listed in
        // ControlsSitWhereTheTemplatePutsThem, the leftmost of which start at 17 dialog units.
        const QPoint background(5, Dialog()->height() - 5);
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, background, Dialog()->mapToGlobal(background));
        // sendEvent delivers the event before it returns, and the expectations right after it
        // count on the menu and the About box having come and gone by then.
        QApplication::sendEvent(Dialog(), &rightClick);

        EXPECT_TRUE(pick.Fired()) << "no menu popped up";
        ASSERT_GE(shownItems.size(), 2);
        EXPECT_EQ(shownItems.first(), "閉じる");
        EXPECT_EQ(shownItems.mid(shownItems.size() - 2), (QStringList{"-", QString::fromUtf8(kAboutItem)}));
        EXPECT_TRUE(aboutShown) << "the About item did not open the About box";
        EXPECT_TRUE(IsWindow(m_dlg.m_hWnd));
        m_dlg.EndDialog(IDCANCEL);
    });
}

TEST_F(MainDialogTest, OnlySystemCommandsSixteenToThirtyOneOpenTheAboutBox)
{
    struct Case {
        UINT id;
        bool opens;
    };
    // The low four bits of a system command are reserved for the system, so 16 to 31 are the same
    // command: 31 with those bits cleared is 16, while 15 gives 0 and 32 stays 32. 0x110 and
    // 0x1010 make sure that the higher bits still count, since a mask of 0xF0 would turn both into
    // 16.
    const Case cases[] = {{16, true},     {17, true},      {24, true},     {31, true},      {0, false},
                          {15, false},    {32, false},     {0x110, false}, {0x1010, false}, {SC_MOVE, false},
                          {SC_SIZE, false}};
    Run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "id " << c.id);
            // A new watcher for each case, since Fired() would otherwise carry over from an id
            // that opened the box to one that must not.
            uitest::OnWindow closeAbout(ShownAbout, [](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
            m_dlg.SendMessage(WM_SYSCOMMAND, c.id, 0);
            // Gives a box that opens late, where none is expected, time to appear before Fired()
            // is read.
            PumpMessages(30);
            EXPECT_EQ(closeAbout.Fired(), c.opens);
            EXPECT_TRUE(IsWindow(m_dlg.m_hWnd));
            EXPECT_TRUE(Dialog()->isVisible());
        }
        m_dlg.EndDialog(IDCANCEL);
    });
}

enum class AboutClose { OkButton, Enter, Escape, CloseBox };

// GoogleTest finds this overload through the enum's namespace when it prints the parameter of a
// failing test. The number is the position in the enum: OkButton is 0, CloseBox is 3.
void PrintTo(AboutClose c, std::ostream* os) { *os << static_cast<int>(c); }

// The parameter interface is added beside the fixture because MainDialogTest already derives from
// Test; TestWithParam would bring in a second Test base.
class AboutBoxTest : public MainDialogTest, public ::testing::WithParamInterface<AboutClose> {};

TEST_P(AboutBoxTest, ShowsTheVersionModallyOverTheMainDialogAndCloses)
{
    Run([&] {
        // The checks on the box run inside the watcher, so without this flag a box that did not
        // show would let the test pass unchecked.
        bool shown = false;
        uitest::OnWindow act(ShownAbout, [&](QWidget* box) {
            shown = true;
            // The main dialog is modal too, so the box being the active modal widget shows that it
            // stands above it.
            EXPECT_EQ(QApplication::activeModalWidget(), box) << "the About box is not modal";
            ExpectCentred(box, Dialog()->frameGeometry(), "over the main dialog");
            QStringList texts;
            bool hasIcon = false;
            // Text and picture are gathered from whichever labels hold them. A label without text
            // adds nothing to the list, which must then hold the version line and no second text.
            for (auto* label : box->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    texts << label->text();
                if (!label->pixmap().isNull())
                    hasIcon = true;
            }
            EXPECT_EQ(texts, QStringList{"Corvantis Version 1.0"});
            EXPECT_TRUE(hasIcon);
            auto* ok = box->findChild<QPushButton*>();
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->text(), "OK");
            EXPECT_EQ(box->focusWidget(), ok);

            switch (GetParam()) {
            case AboutClose::OkButton: QTest::mouseClick(ok, Qt::LeftButton); break;
            case AboutClose::Enter: QTest::keyClick(ok, Qt::Key_Return); break;
            // A push button has no use for Escape, so the key travels up to the box, which handles
            // it as a dialog.
            case AboutClose::Escape: QTest::keyClick(ok, Qt::Key_Escape); break;
            case AboutClose::CloseBox: box->close(); break;
            }
        });
        // The box is modal, so this call comes back after the watcher has closed it, and the lines
        // below can look at the result at once.
        m_dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        EXPECT_TRUE(shown);
        EXPECT_EQ(ShownAbout(), nullptr) << "the About box stayed open";
        EXPECT_TRUE(Dialog()->isVisible());
        m_dlg.EndDialog(IDCANCEL);
    });
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutBoxTest,
                         ::testing::Values(AboutClose::OkButton, AboutClose::Enter, AboutClose::Escape,
                                           AboutClose::CloseBox),
                         [](const auto& info) {
                             // The returned word becomes the end of the test's name, so it must be
                             // unique and free of spaces. A way added to the enum needs its own
                             // case: default would name it CloseBox as well, and GoogleTest
                             // refuses duplicate names.
                             switch (info.param) {
                             case AboutClose::OkButton: return "OkButton";
                             case AboutClose::Enter: return "Enter";
                             case AboutClose::Escape: return "Escape";
                             default: return "CloseBox";
                             }
                         });

// Enter from a control that is not a button reaches Record, whose empty-name message shows,
// and the dialog stays open.
TEST_F(MainDialogTest, EnterRecordsAndNeverClosesTheDialog)
{
    struct Case {
        int control;
        Qt::Key key;
    };
    // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so both
    // are tried.
    const Case cases[] = {{IDC_FILENAME, Qt::Key_Return}, {IDC_FILENAME, Qt::Key_Enter}, {IDC_DURATION, Qt::Key_Return}};
    const INT_PTR result = Run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "control " << c.control << " key " << c.key);
            QWidget* target = Item(c.control);
            target->setFocus();
            // Must exist before the key press, since the message comes up while the key is being
            // handled. Living for one round, it counts the boxes of that case alone.
            testsupport::BoxAnswerer boxes;
            QTest::keyClick(target, c.key);
            EXPECT_EQ(boxes.boxes.size(), 1u) << "Enter did not reach Record: " << testsupport::Describe(boxes.boxes);
            // With no box shown, an empty one stands in, so the comparisons below fail with a
            // message instead of reading past the end of the list.
            const testsupport::Box seen = boxes.boxes.empty() ? testsupport::Box{} : boxes.boxes[0];
            EXPECT_EQ(seen.text, "ファイルを指定してください");
            EXPECT_EQ(seen.title, "Corvantis");
            EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
            EXPECT_EQ(seen.buttons, 1);
            EXPECT_TRUE(Dialog()->isVisible()) << "Enter closed the dialog";
            // The unchanged caption and the null recorder together show that the refused Record
            // left the dialog idle.
            EXPECT_EQ(ItemText(IDOK), "録音");
            EXPECT_EQ(m_dlg.m_pRecorder, nullptr);
        }
        m_dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

enum class Ending { EscapeInEdit, EscapeOnButton, ExitButton, CloseBox, SysClose, CloseMessage };

void PrintTo(Ending e, std::ostream* os) { *os << static_cast<int>(e); }

class DialogEndTest : public MainDialogTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(DialogEndTest, EndsWithCancel)
{
    // A QPointer turns null when its widget is destroyed. It is filled inside the loop, while the
    // dialog's widget exists, and read after the loop has ended.
    QPointer<QWidget> widget;
    // Unlike the other bodies, this one makes no call to EndDialog: the way under test has to end
    // the loop by itself.
    const INT_PTR result = Run([&] {
        widget = Dialog();
        switch (GetParam()) {
        case Ending::EscapeInEdit:
            // The edit holds text here, so Escape is shown to end the dialog even then, not just
            // to act on the edit.
            m_dlg.SetDlgItemText(IDC_FILENAME, "take.wav");
            QTest::keyClick(Item(IDC_FILENAME), Qt::Key_Escape);
            break;
        case Ending::EscapeOnButton: QTest::keyClick(Item(IDC_NEW), Qt::Key_Escape); break;
        case Ending::ExitButton: QTest::mouseClick(Item(IDCANCEL), Qt::LeftButton); break;
        case Ending::CloseBox: Dialog()->close(); break;
        case Ending::SysClose: m_dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case Ending::CloseMessage: m_dlg.SendMessage(WM_CLOSE); break;
        }
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(m_dlg.m_hWnd, nullptr);
    // A widget handed to deleteLater is destroyed when events are processed, so they are run
    // before the check that it has gone.
    PumpMessages();
    EXPECT_TRUE(widget.isNull()) << "the dialog's widget outlived it";
}

INSTANTIATE_TEST_SUITE_P(Ways, DialogEndTest,
                         ::testing::Values(Ending::EscapeInEdit, Ending::EscapeOnButton, Ending::ExitButton,
                                           Ending::CloseBox, Ending::SysClose, Ending::CloseMessage),
                         [](const auto& info) {
                             // As with the About box, a new enumerator needs its own case, or it
                             // would share the name CloseMessage.
                             switch (info.param) {
                             case Ending::EscapeInEdit: return "EscapeInEdit";
                             case Ending::EscapeOnButton: return "EscapeOnButton";
                             case Ending::ExitButton: return "ExitButton";
                             case Ending::CloseBox: return "CloseBox";
                             case Ending::SysClose: return "SysClose";
                             default: return "CloseMessage";
                             }
                         });

TEST_F(MainDialogTest, TheIconIsSetDraggedAndDrawnCentredWhileMinimised)
{
    Run([&] {
        ASSERT_NE(m_dlg.m_hIcon, nullptr);
        const ui::WindowRecord* rec = ui::Lookup(m_dlg.m_hWnd);
        // Both icon slots of the window must hold the same handle that the dialog keeps in
        // m_hIcon.
        EXPECT_EQ(rec->icons[0], m_dlg.m_hIcon);
        EXPECT_EQ(rec->icons[1], m_dlg.m_hIcon);
        EXPECT_FALSE(Dialog()->windowIcon().isNull());
        EXPECT_EQ(m_dlg.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(m_dlg.m_hIcon));

        Dialog()->showMinimized();
        PumpMessages();
        EXPECT_TRUE(m_dlg.IsIconic());
        // The dialog's own painting, without its controls: a minimised window shows nothing else.
        QImage shot(Dialog()->size(), QImage::Format_RGB32);
        Dialog()->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // ARGB32 keeps colours not multiplied by alpha, so opaque pixels can be compared directly
        // and alpha can be read for the rest.
        const QImage icon = ui::IconToQIcon(m_dlg.m_hIcon).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(32, 32));
        // The added 1 rounds an odd gap up: a width of 291 leaves 259, and 260 / 2 puts the icon
        // at 130, while 290 gives 259 / 2 = 129. The painting must round the same way, or the
        // comparison is off by one pixel.
        const int x0 = (shot.width() - 32 + 1) / 2;
        const int y0 = (shot.height() - 32 + 1) / 2;
        int opaque = 0, wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QRgb want = icon.pixel(x, y);
                // A partly transparent pixel is blended with the background, so its colour in the
                // shot is not the icon's.
                if (qAlpha(want) < 255)
                    continue;
                ++opaque;
                // The mask leaves the alpha byte out of the comparison. wrong goes up on each
                // mismatch, because && skips the increment otherwise, but just the first one is
                // reported with its place.
                if ((shot.pixel(x0 + x, y0 + y) & 0xFFFFFF) != (want & 0xFFFFFF) && wrong++ == 0)
                    ADD_FAILURE() << "icon pixel " << x << "," << y << " not at " << x0 + x << "," << y0 + y;
            }
        // Guards against an empty pass: an icon that came out nearly transparent would have hardly
        // a pixel to get wrong. A full icon has 32 * 32 = 1024.
        EXPECT_GT(opaque, 100);
        EXPECT_EQ(wrong, 0) << "of " << opaque << " icon pixels";
        // The meter is not drawn while minimised.
        int meter = 0;
        // No recording is needed for this check, since an idle meter still paints its unlit
        // segments. Each comparison adds 0 or 1, so meter is a pixel count.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                meter += (shot.pixel(x, y) & 0xFFFFFF) == 0x006000u;
        EXPECT_EQ(meter, 0) << "meter pixels drawn while minimised";

        Dialog()->showNormal();
        PumpMessages();
        EXPECT_FALSE(m_dlg.IsIconic());
        m_dlg.EndDialog(IDCANCEL);
    });
}

// Dialog units become pixels from the dialog font; the vertical unit is raised so that Linux
// controls fit and the meter frame holds all twenty segments.
TEST_F(MainDialogTest, ControlsSitWhereTheTemplatePutsThem)
{
    const DialogBaseUnits units = GetDialogBaseUnits("ＭＳ Ｐゴシック", 9);
    EXPECT_GE(units.y, 15);
    // The topmost of the twenty segments starts 8 * 19 + 10 = 162 pixels above the bottom of the
    // frame. A vertical unit is an eighth of units.y, so 88 of them make 165 pixels at 15 but just
    // 154 at 14, which is why 15 is the least allowed.
    EXPECT_GE(DluToPixelsY(88, units), 162);
    // Position and size are converted separately, not as two corners, so rounding can differ by a
    // pixel from converting the right and bottom edges. Expected values have to be made the same
    // way as the layout's.
    auto px = [&](int x, int y, int cx, int cy) {
        return QRect(DluToPixelsX(x, units), DluToPixelsY(y, units), DluToPixelsX(cx, units), DluToPixelsY(cy, units));
    };
    struct Placed {
        int id;
        QRect dlu;
    };
    const Placed placed[] = {
        {IDOK, {234, 58, 50, 14}},          {IDCANCEL, {234, 82, 50, 14}},     {IDC_DURATION, {17, 63, 181, 27}},
        {IDC_FILENAME, {17, 16, 181, 12}},  {IDC_SELECT_FILE, {234, 10, 50, 14}}, {IDC_NEW, {234, 34, 50, 14}},
        {IDC_METER, {214, 10, 12, 88}},
    };
    Run([&] {
        EXPECT_EQ(Dialog()->size(), px(0, 0, 291, 106).size());
        for (const Placed& p : placed) {
            SCOPED_TRACE(testing::Message() << "control " << p.id);
            QWidget* w = Item(p.id);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->geometry(), px(p.dlu.x(), p.dlu.y(), p.dlu.width(), p.dlu.height()));
        }
        EXPECT_GE(Item(IDC_METER)->height(), 162);

        // The dialog font is the Japanese face the template names, through its substitute.
        const QString family = QFontInfo(Dialog()->font()).family();
        // QFontInfo gives the family really in use, not the one asked for. Either the Latin or the
        // Japanese spelling of its name is accepted.
        EXPECT_TRUE(family.contains("IPAPGothic") || family.contains(QStringLiteral("IPA Pゴシック")))
            << family.toStdString();

        // No caption is cut off: every label and button has room for its text.
        for (QWidget* child : Dialog()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(child))
                text = label->text();
            else if (auto* button = qobject_cast<QPushButton*>(child))
                text = button->text();
            // A child that is neither a label nor a push button leaves text empty and is skipped
            // here, as is a label without a caption.
            if (text.isEmpty())
                continue;
            EXPECT_LE(child->fontMetrics().horizontalAdvance(text), child->width())
                << text.toStdString() << " is wider than its control";
            EXPECT_LE(child->fontMetrics().height(), child->height()) << text.toStdString() << " is cut off";
        }
        m_dlg.EndDialog(IDCANCEL);
    });
}

// The program's start: the main dialog runs modally as the main window; the help key reaches
// the application; the program ends when the dialog ends.
TEST_F(MainDialogTest, InitInstanceRunsTheDialogAndEndsWithIt)
{
    CRecorderApp& app = CurrentRecorderApp();
    bool ran = false;
    std::vector<testsupport::Box> help;
    uitest::OnWindow act([] { return static_cast<QWidget*>(uitest::ShownWindow<QDialog>("Corvantis")); },
                         [&](QWidget* w) {
                             // This test does not open m_dlg. SetUp pointed m_pMainWnd at it, so
                             // the checks below show that InitInstance has put the dialog on
                             // screen there instead.
                             ran = true;
                             ASSERT_NE(app.m_pMainWnd, nullptr);
                             EXPECT_EQ(uitest::WidgetOf(*app.m_pMainWnd), w);
                             EXPECT_NE(dynamic_cast<CRecorderDlg*>(app.m_pMainWnd), nullptr);
                             {
                                 // The block ends the answerer before Escape is pressed; its boxes
                                 // are copied out first, since they are judged after InitInstance
                                 // returns.
                                 testsupport::BoxAnswerer boxes;
                                 QTest::keyClick(w->focusWidget(), Qt::Key_F1);
                                 help = boxes.boxes;
                             }
                             QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
                         });
    // InitInstance runs its own modal loop outside the fixture's Run, so a dialog that stayed open
    // would hang the test. The timer fires inside that loop and rejects the dialogs after 15
    // seconds.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { uitest::RejectAllDialogs(); });
    watchdog.start(15000);
    // FALSE tells the framework to end the program rather than enter the main message loop.
    EXPECT_EQ(app.InitInstance(), FALSE);
    // A single-shot timer goes inactive once it has fired, so being still active means that Escape
    // ended the dialog.
    EXPECT_TRUE(watchdog.isActive()) << "the dialog had to be closed by the watchdog";
    EXPECT_TRUE(ran);
    EXPECT_EQ(help.size(), 1u) << "F1 showed " << testsupport::Describe(help);
    const testsupport::Box shown = help.empty() ? testsupport::Box{} : help[0];
    EXPECT_EQ(shown.title, "Corvantis");
    EXPECT_TRUE(shown.text.starts_with("使い方")) << shown.text;
    // Puts back the pointer that SetUp had set, in place of the dialog that InitInstance ran.
    app.m_pMainWnd = &m_dlg;
}

}  // namespace
