#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QStyleFactory>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTreeView>

#include "platform/ui/FileDialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/detail/Bridge.h"
#include "platform/ui/detail/PathLabel.h"

using namespace ui;

namespace {

// The event loop of each running modal dialog, by window.
std::map<HWND, std::pair<QEventLoop*, int*>>& ModalLoops()
{
    static std::map<HWND, std::pair<QEventLoop*, int*>> loops;
    return loops;
}

QFont DialogFont(const char* faceName, int pointSize)
{
    QFont font(ToQString(faceName));
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    return font;
}

QString LabelText(const char* text, bool noPrefix)
{
    QString s = ToQString(text);
    // Qt also takes '&' as the mnemonic marker; a label that shows '&' literally doubles it.
    if (noPrefix)
        s.replace("&", "&&");
    return s;
}

void SendCommand(HWND dialog, int id, HWND control)
{
    ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

QWidget* MakeControl(const DlgItemTemplate& item, QWidget* parent, Kind* kind)
{
    const QString cls = ToQString(item.className);
    if (cls == WC_BUTTON) {
        if ((item.style & BS_TYPEMASK) == BS_GROUPBOX) {
            *kind = Kind::GroupBox;
            auto* box = new QGroupBox(ToQString(item.text), parent);
            // A group box only frames: it must not take the clicks meant for what it frames.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            return box;
        }
        *kind = Kind::PushButton;
        auto* button = new QPushButton(ToQString(item.text), parent);
        button->setAutoDefault(true);
        button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        return button;
    }
    if (cls == WC_EDIT) {
        *kind = Kind::Edit;
        auto* edit = new QLineEdit(parent);
        edit->setFrame((item.style & WS_BORDER) != 0);
        edit->setText(ToQString(item.text));
        return edit;
    }
    if (cls == TRACKBAR_CLASS) {
        *kind = Kind::Trackbar;
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setRange(0, 100);
        if (item.style & TBS_AUTOTICKS) {
            slider->setTickInterval(1);
            slider->setTickPosition((item.style & TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow);
        }
        slider->setPageStep(1);
        return slider;
    }
    if (cls == PROGRESS_CLASS) {
        *kind = Kind::Progress;
        auto* bar = new QProgressBar(parent);
        // The classic block bar: the default style draws gradients and rounded shapes, which a
        // copy that moves the bar hundreds of times would pay for every time.
        static QStyle* blockStyle = QStyleFactory::create(QStringLiteral("Windows"));
        if (blockStyle)
            bar->setStyle(blockStyle);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    // Static controls.
    const DWORD type = item.style & SS_TYPEMASK;
    if (type == SS_ICON) {
        *kind = Kind::Icon;
        auto* label = new QLabel(parent);
        const QIcon icon = IconToQIcon(LoadIconResource(static_cast<UINT>(std::atoi(item.text ? item.text : "0"))));
        label->setPixmap(icon.pixmap(32, 32));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    if (type == SS_GRAYFRAME) {
        *kind = Kind::Frame;
        auto* frame = new QFrame(parent);
        // Only the border is drawn; the inside shows whatever the dialog paints there.
        frame->setFrameShape(QFrame::Panel);
        frame->setFrameShadow((item.style & SS_SUNKEN) ? QFrame::Sunken : QFrame::Plain);
        frame->setLineWidth(1);
        frame->setAutoFillBackground(false);
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        return frame;
    }
    *kind = Kind::Label;
    const QString text = LabelText(item.text, (item.style & SS_NOPREFIX) != 0);
    auto* label = (item.style & SS_PATHELLIPSIS) ? new PathLabel(text, parent) : new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

DialogBaseUnits GetDialogBaseUnits(const char* faceName, int pointSize)
{
    const QFontMetrics fm(DialogFont(faceName, pointSize));
    // The average width of the 52 letters, rounded as the dialog manager does.
    const int cx = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int x = (cx / 26 + 1) / 2;
    return DialogBaseUnits{x > 0 ? x : 1, std::max(fm.height(), 15)};
}

// ---- DialogWidget -----------------------------------------------------------------------------

namespace ui {

DialogWidget::DialogWidget(QWidget* parent, bool appWindow) : Bridge<QDialog>(parent)
{
    // No minimise or maximise box either way.
    setWindowFlags((appWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

namespace {

// Alt+Space opens the system menu wherever the focus is in a dialog; no control sees the key
// (a name field would type a space, a push button would be pressed). In other windows of the
// program (message boxes, the file chooser) it does nothing.
class SystemMenuKey : public QObject {
protected:
    bool eventFilter(QObject* target, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        auto* widget = qobject_cast<QWidget*>(target);
        if (key->key() != Qt::Key_Space || mods != Qt::AltModifier || !widget)
            return false;
        auto* dialog = dynamic_cast<DialogWidget*>(widget->window());
        if (dialog && e->type() == QEvent::KeyPress && !key->isAutoRepeat() && Lookup(dialog->hwnd)) {
            EventScope scope(dialog->hwnd);
            ShowSystemMenu(dialog->hwnd, dialog->mapToGlobal(QPoint(0, 0)));
        }
        return true;
    }
};

}  // namespace

void InstallDialogKeys()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    auto* filter = new SystemMenuKey;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

void DialogWidget::keyPressEvent(QKeyEvent* e)
{
    EventScope scope(hwnd);
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (e->key()) {
    case Qt::Key_Escape:
        if (mods == Qt::NoModifier)
            SendCommand(hwnd, IDCANCEL, nullptr);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter outside a push button clicks the default button (IDOK) when it can be clicked.
        CWnd* ok = CWnd::FromHandle(hwnd) ? CWnd::FromHandle(hwnd)->GetDlgItem(IDOK) : nullptr;
        if (!ok || ok->IsWindowEnabled())
            SendCommand(hwnd, IDOK, ok ? ok->m_hWnd : nullptr);
        return;
    }
    case Qt::Key_F1:
        if (mods == Qt::NoModifier)
            ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0), 0);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

void DialogWidget::closeEvent(QCloseEvent* e)
{
    // The close box is the system command Close; what it does is up to the handlers.
    e->ignore();
    if (Lookup(hwnd)) {
        EventScope scope(hwnd);
        ::SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* e)
{
    EventScope scope(hwnd);
    ShowSystemMenu(hwnd, e->globalPos());
}

void DialogWidget::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange)
        update();
    QDialog::changeEvent(e);
}

void DialogWidget::reject() { SendCommand(hwnd, IDCANCEL, nullptr); }
void DialogWidget::accept() { SendCommand(hwnd, IDOK, nullptr); }

}  // namespace ui

// ---- CDialog ----------------------------------------------------------------------------------

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog()
{
    if (m_hWnd)
        DestroyWindow();
}

const MessageMap& CDialog::GetMessageMap() const
{
    static const MessageMap map(&CWnd::GetMessageMap(), {
        OnCommandEntry(IDOK, &CDialog::OnOK),
        OnCommandEntry(IDCANCEL, &CDialog::OnCancel),
    });
    return map;
}

bool CDialog::BuildWindow(CWnd* parent, bool modal)
{
    const DlgTemplate* tmpl = FindDialogTemplate(m_nIDTemplate);
    if (!tmpl || m_hWnd)
        return false;
    // The program's main window (WS_EX_APPWINDOW) is a top-level window of its own, so that
    // desktops list it in their task bars; other dialogs belong to it.
    const bool appWindow = (tmpl->exStyle & WS_EX_APPWINDOW) != 0;
    QWidget* owner = parent ? WidgetOf(parent->m_hWnd) : nullptr;
    if (!owner && !appWindow) {
        // A dialog without a parent (or whose parent has no window) is owned by the main window.
        CWinApp* app = AfxGetApp();
        if (app && app->m_pMainWnd && app->m_pMainWnd != this)
            owner = WidgetOf(app->m_pMainWnd->m_hWnd);
    }
    auto* widget = new DialogWidget(owner, appWindow);
    widget->modal = modal;
    const QFont font = DialogFont(tmpl->faceName, tmpl->pointSize);
    widget->setFont(font);
    const DialogBaseUnits units = GetDialogBaseUnits(tmpl->faceName, tmpl->pointSize);
    widget->setWindowTitle(ToQString(tmpl->caption));
    widget->setFixedSize(DluToPixelsX(tmpl->cx, units), DluToPixelsY(tmpl->cy, units));

    HWND hwnd = Register(widget, Kind::Dialog, static_cast<int>(tmpl->id), parent ? parent->m_hWnd : nullptr);
    widget->hwnd = hwnd;
    Lookup(hwnd)->wnd = this;
    m_hWnd = hwnd;

    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (const DlgItemTemplate& item : tmpl->items) {
        Kind kind = Kind::Label;
        QWidget* control = MakeControl(item, widget, &kind);
        control->setFont(font);
        control->setGeometry(DluToPixelsX(item.x, units), DluToPixelsY(item.y, units), DluToPixelsX(item.cx, units),
                             DluToPixelsY(item.cy, units));
        HWND ch = Register(control, kind, item.id, hwnd);
        Lookup(ch)->defaultButton = kind == Kind::PushButton && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            const int id = item.id;
            QObject::connect(button, &QPushButton::clicked, [hwnd, id, ch] {
                EventScope scope(hwnd);
                SendCommand(hwnd, id, ch);
            });
        }
        if (item.style & WS_TABSTOP) {
            control->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, control);
            previousTabStop = control;
        } else {
            control->setFocusPolicy(Qt::NoFocus);
        }
        if (kind == Kind::GroupBox)
            groupBoxes.push_back(control);
        control->setVisible((item.style & WS_VISIBLE) != 0);
    }
    for (QWidget* box : groupBoxes)
        box->lower();

    ::SendMessage(hwnd, WM_INITDIALOG, 0, 0);
    if (!IsWindow(hwnd))
        return false;
    // Not moved here: a dialog shown for the first time is centred by Qt on its owner, else on
    // the screen, with the window frame taken into account.
    return true;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const BOOL setFocus = OnInitDialog();
        if (setFocus) {
            // The first tab stop gets the focus.
            if (QWidget* w = WidgetOf(m_hWnd)) {
                for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (child->focusPolicy() & Qt::TabFocus) {
                        child->setFocus(Qt::TabFocusReason);
                        break;
                    }
                }
            }
        }
        return setFocus;
    }
    case WM_CLOSE:
        // A dialog's close is its Cancel.
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

INT_PTR CDialog::DoModal()
{
    if (!BuildWindow(m_pParentWnd, true))
        return -1;
    HWND hwnd = m_hWnd;
    auto* widget = static_cast<DialogWidget*>(WidgetOf(hwnd));
    if (widget->parentWidget())
        widget->setWindowModality(Qt::WindowModal);
    int result = IDCANCEL;
    QEventLoop loop;
    ModalLoops()[hwnd] = {&loop, &result};
    widget->show();
    widget->raise();
    widget->activateWindow();
    loop.exec(QEventLoop::DialogExec);
    ModalLoops().erase(hwnd);
    if (m_hWnd == hwnd)
        DestroyWindow();
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    if (!BuildWindow(parent, false))
        return FALSE;
    const DlgTemplate* tmpl = FindDialogTemplate(templateId);
    if (tmpl && (tmpl->style & WS_VISIBLE))
        ShowWindow(SW_SHOW);
    return TRUE;
}

void CDialog::EndDialog(int result)
{
    QWidget* widget = WidgetOf(m_hWnd);
    if (widget)
        widget->hide();
    auto it = ModalLoops().find(m_hWnd);
    if (it != ModalLoops().end()) {
        *it->second.second = result;
        it->second.first->exit(result);
    }
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// ---- data exchange ----------------------------------------------------------------------------

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!item)
        return;
    if (pDX->m_bSaveAndValidate)
        item->GetWindowText(value);
    else
        item->SetWindowText(value);
}

void DDX_Slider(CDataExchange* pDX, int id, int& value)
{
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!item)
        return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(item->SendMessage(TBM_GETPOS, 0, 0));
    else
        item->SendMessage(TBM_SETPOS, TRUE, value);
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    if (!control.m_hWnd)
        control.SubclassDlgItem(static_cast<UINT>(id), pDX->m_pDlgWnd);
}

// ---- message box ------------------------------------------------------------------------------

namespace ui {

int ShowMessageBox(CWnd* owner, LPCSTR text, LPCSTR caption, UINT type)
{
    QWidget* parent = owner ? WidgetOf(owner->m_hWnd) : nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    default: break;
    }
    const bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
    QMessageBox box(icon, ToQString(caption ? caption : AfxGetAppName()), ToQString(text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        // Esc answers No, as the box's close box does.
        box.setDefaultButton((type & MB_DEFMASK) == MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    if (parent)
        box.setWindowModality(Qt::WindowModal);
    const int answer = box.exec();
    if (!yesNo)
        return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

}  // namespace ui

// ---- file chooser -----------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defExt, LPCSTR fileName, DWORD flags, LPCSTR filter, CWnd* parent)
    : m_open(openFileDialog), m_defExt(defExt), m_fileName(fileName), m_flags(flags), m_filter(filter), m_parent(parent)
{
}

INT_PTR CFileDialog::DoModal()
{
    QWidget* parent = m_parent ? WidgetOf(m_parent->m_hWnd) : nullptr;
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The program passes no title: the chooser gets a Japanese one, and room for its columns.
    dialog.setWindowTitle(m_open ? QStringLiteral("ファイルを開く") : QStringLiteral("名前を付けて保存"));
    dialog.resize(std::max(dialog.width(), 800), std::max(dialog.height(), 480));
    if (auto* view = dialog.findChild<QTreeView*>()) {
        // Name, size, type, date: all but the name as wide as what they show.
        for (int column = 1; column < view->header()->count(); ++column)
            view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        view->header()->setStretchLastSection(false);
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Neither "file must exist" nor "path must exist": a new name is accepted.
    dialog.setFileMode((m_flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!(m_flags & OFN_OVERWRITEPROMPT) || m_open)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!m_defExt.IsEmpty())
        dialog.setDefaultSuffix(ToQString(m_defExt));
    // "Name (*.ext)|*.ext|" pairs; the display text carries the pattern for Qt.
    QStringList filters;
    const QStringList parts = ToQString(m_filter).split('|', Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!m_fileName.IsEmpty())
        dialog.selectFile(ToQString(m_fileName));
    if (parent)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return IDCANCEL;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return IDCANCEL;
    m_pathName = CString(ToBytes(chosen.first()).toStdString());
    return IDOK;
}
