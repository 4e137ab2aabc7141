/*
 * Shows the program's icon in the desktop's tray, with a menu whose items post messages to an
 * owner window. Create does not make the icon itself: it asks the bus whether a tray host is
 * registered, and Show builds icon and menu once the answer is yes. Until then SetState and
 * SetCommands only store their values, which Show picks up. Before Create and after Destroy both
 * do nothing.
 */
#include "platform/ui/StatusIcon.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QIcon>
#include <QMenu>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "platform/msg/MessageQueue.h"
#include "platform/ui/Icons.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/QtText.h"

namespace {

// Serves as both the service's name and its interface's name, in the signal match as well as in
// the property request.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// Receives the watcher's signal that a host has come, which QtDBus delivers only to a slot.
class HostListener : public QObject {
    Q_OBJECT
public:
    std::function<void()> onHost;
public Q_SLOTS:
    void hostRegistered()
    {
        if (onHost)
            onHost();
    }
};

// The program's icon ends in a red dot, as a recorder's does: idle, the whole icon is grey;
// writing out, the dot turns amber.
QIcon StateIcon(const QIcon& base, CStatusIcon::State state)
{
    // Recording is the look of the unchanged icon. A null icon has no sizes to recolour and is
    // returned as it is.
    if (state == CStatusIcon::State::Recording || base.isNull())
        return base;
    QIcon changed;
    for (const QSize& size : base.availableSizes()) {
        // ARGB32 holds colours not multiplied by alpha, one QRgb per pixel, so the channels can be
        // compared and written directly.
        QImage image = base.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = line[x];
                const int r = qRed(p), g = qGreen(p), b = qBlue(p);
                if (state == CStatusIcon::State::Idle) {
                    const int grey = qGray(p);
                    line[x] = qRgba(grey, grey, grey, qAlpha(p));
                } else if (r > 2 * g && r > 2 * b) {
                    // Only clearly red pixels get here. For example, (200, 40, 40) becomes (200,
                    // 125, 10), while (200, 120, 40) stays as it is because 200 is not above 240.
                    // Alpha is kept, so soft edges stay soft.
                    line[x] = qRgba(r, r * 5 / 8, b / 4, qAlpha(p));
                }
            }
        }
        changed.addPixmap(QPixmap::fromImage(image));
    }
    return changed;
}

}  // namespace

// Qt decides once, when the first tray icon is made, whether a host is there, and keeps that
// answer: no tray icon is made until a panel's watcher says a host is registered, so a panel
// that starts after the program still gets the icon.
struct CStatusIcon::Impl {
    HWND owner = nullptr;
    QIcon base;
    State state = State::Idle;
    QString tip;
    std::vector<Command> commands;
    // Every connection whose lambda captures this Impl has this object as its receiver, and the
    // watcher and pending calls are its children. Its destruction therefore ends them all, and a
    // late reply cannot reach a deleted Impl.
    HostListener context;
    QSystemTrayIcon* tray = nullptr;
    QMenu* menu = nullptr;
    QDBusServiceWatcher* watcher = nullptr;
    // True while a property request is under way, so signals that come close together cause only
    // one.
    bool asking = false;

    ~Impl()
    {
        // The tray icon goes first because it refers to the menu without owning it.
        delete tray;
        delete menu;
    }

    void WaitForHost()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        watcher = new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForRegistration, &context);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, &context, [this] { AskForHost(); });
        // The watcher may come before its panel's host does.
        context.onHost = [this] { AskForHost(); };
        // The empty service name accepts the signal from whichever connection sends it.
        bus.connect(QString(), QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                    QStringLiteral("StatusNotifierHostRegistered"), &context, SLOT(hostRegistered()));
        // A host that is already there sends no new signal, so the first question is asked without
        // waiting for one. The subscriptions come before it, so that a host arriving just now is
        // noticed.
        AskForHost();
    }

    void AskForHost()
    {
        if (tray || asking)
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
        asking = true;
        // Asynchronous, so a slow panel does not hold up the user interface. After 5 seconds or an
        // error the reply is invalid, no icon is made, and a later signal may ask again.
        auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get, 5000), &context);
        QObject::connect(call, &QDBusPendingCallWatcher::finished, &context, [this, call] {
            call->deleteLater();
            asking = false;
            const QDBusPendingReply<QDBusVariant> reply = *call;
            if (reply.isValid() && reply.value().variant().toBool())
                Show();
        });
    }

    void Show()
    {
        if (tray)
            return;
        tray = new QSystemTrayIcon();
        menu = new QMenu();
        // Uses the commands stored so far; BuildMenu returned early for them while there was no
        // menu.
        BuildMenu();
        tray->setContextMenu(menu);
        tray->setIcon(StateIcon(base, state));
        tray->setToolTip(tip);
        QObject::connect(tray, &QSystemTrayIcon::activated, &context, [this](QSystemTrayIcon::ActivationReason reason) {
            // A request for the context menu is left to the tray icon, which opens the menu set
            // above.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                RaiseOwner();
        });
        tray->show();
    }

    void RaiseOwner()
    {
        QWidget* w = ui::WidgetOf(owner);
        if (!w)
            return;
        // The owner may be a child widget, and only its top-level window can be restored and
        // raised.
        w = w->window();
        if (w->isMinimized())
            w->showNormal();
        w->show();
        w->raise();
        w->activateWindow();
    }

    // Items keep their actions (and so their ids on the bus) while the menu keeps its shape: a
    // host with the menu open sees only texts and states change.
    void BuildMenu()
    {
        if (!menu)
            return;
        const QList<QAction*> actions = menu->actions();
        // The shape is the number of items and the places of the separators, which are the
        // commands with empty text. Changing "Stop" to "Record" keeps the actions; adding an item
        // rebuilds them all.
        bool sameShape = actions.size() == static_cast<qsizetype>(commands.size());
        for (std::size_t i = 0; sameShape && i < commands.size(); ++i)
            sameShape = actions[static_cast<qsizetype>(i)]->isSeparator() == commands[i].text.IsEmpty();
        if (!sameShape) {
            menu->clear();
            for (std::size_t i = 0; i < commands.size(); ++i) {
                if (commands[i].text.IsEmpty()) {
                    menu->addSeparator();
                    continue;
                }
                QAction* action = menu->addAction(QString());
                // Captures the index, not the command, so an action that survives a change of text
                // posts the message stored at that place now.
                QObject::connect(action, &QAction::triggered, &context, [this, i] {
                    // Posted, not sent: the menu has closed before the command opens any box.
                    if (i < commands.size())
                        ::PostMessage(owner, commands[i].message, commands[i].wParam, 0);
                });
            }
        }
        // Fetched again, because a rebuild has replaced the actions listed above.
        const QList<QAction*> items = menu->actions();
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].text.IsEmpty())
                continue;
            QAction* action = items[static_cast<qsizetype>(i)];
            action->setText(ui::ToQString(commands[i].text));
            action->setEnabled(commands[i].enabled);
        }
    }
};

CStatusIcon::CStatusIcon() = default;
// Defined here, where Impl is complete, as destroying m_impl requires.
CStatusIcon::~CStatusIcon() = default;

void CStatusIcon::Create(HWND hOwner, HICON hIcon)
{
    // A second Create drops the earlier icon, with its stored state and commands, and begins anew.
    m_impl = std::make_unique<Impl>();
    m_impl->owner = hOwner;
    m_impl->base = ui::IconToQIcon(hIcon);
    m_impl->WaitForHost();
}

void CStatusIcon::Destroy() { m_impl.reset(); }

void CStatusIcon::SetState(State state, const CString& tip)
{
    if (!m_impl)
        return;
    const QString text = ui::ToQString(tip);
    // Compared with the stored value before that is overwritten below, so the icon is recoloured
    // only when the state changes. Without a tray the new values are just kept for Show.
    if (state != m_impl->state && m_impl->tray)
        m_impl->tray->setIcon(StateIcon(m_impl->base, state));
    if (text != m_impl->tip && m_impl->tray)
        m_impl->tray->setToolTip(text);
    m_impl->state = state;
    m_impl->tip = text;
}

void CStatusIcon::SetCommands(const std::vector<Command>& commands)
{
    if (!m_impl)
        return;
    const auto same = [](const Command& a, const Command& b) {
        return a.message == b.message && a.wParam == b.wParam && a.text == b.text && a.enabled == b.enabled;
    };
    // With both end iterators given, lists of different lengths count as unequal. An unchanged
    // list leaves the menu untouched.
    if (std::equal(commands.begin(), commands.end(), m_impl->commands.begin(), m_impl->commands.end(), same))
        return;
    // Stored first, since BuildMenu and the menu's actions read the commands from here.
    m_impl->commands = commands;
    m_impl->BuildMenu();
}

#include "StatusIcon.moc"
