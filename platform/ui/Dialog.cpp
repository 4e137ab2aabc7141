#include "platform/ui/Dialog.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QPushButton>

#include "platform/ui/Resources.h"
#include "platform/ui/detail/Controls.h"
#include "platform/ui/detail/DialogWidget.h"
#include "platform/ui/detail/QtText.h"

using namespace ui;

namespace {

QFont DialogFont(const char* faceName, int pointSize)
{
    QFont font(ToQString(faceName));
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    return font;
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

// The nested loop of a running DoModal and the result that ends it.
struct CDialog::ModalLoop {
    QEventLoop loop;
    int result = IDCANCEL;
};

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

    HWND hwnd = Register(widget, Kind::Dialog, static_cast<int>(tmpl->id), parent ? parent->m_hWnd : nullptr, ControlProc);
    widget->hwnd = hwnd;
    Attach(hwnd);

    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (const DlgItemTemplate& item : tmpl->items) {
        Kind kind = Kind::Label;
        QWidget* control = MakeControl(item, widget, &kind);
        control->setFont(font);
        control->setGeometry(DluToPixelsX(item.x, units), DluToPixelsY(item.y, units), DluToPixelsX(item.cx, units),
                             DluToPixelsY(item.cy, units));
        HWND ch = Register(control, kind, item.id, hwnd, ControlProc);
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
    ModalLoop modal;
    m_modalLoop = &modal;
    widget->show();
    widget->raise();
    widget->activateWindow();
    modal.loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    if (m_hWnd == hwnd)
        DestroyWindow();
    return modal.result;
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
    if (m_modalLoop) {
        m_modalLoop->result = result;
        m_modalLoop->loop.exit(result);
    }
}
