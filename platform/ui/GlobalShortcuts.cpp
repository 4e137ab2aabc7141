// The desktop's global shortcuts through its portal (org.freedesktop.portal.GlobalShortcuts).
// Each portal request answers by a Response signal on a request object whose path follows from
// the handle_token given: the signal is subscribed to before the call, so an answer that comes
// before the call's own reply is not missed.

#include "platform/ui/GlobalShortcuts.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <map>

#include "platform/ui/AppId.h"
#include "platform/ui/RemoteServer.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/QtText.h"
#include "platform/ui/detail/SessionBus.h"

namespace {

// One shortcut as the portal takes and gives it: an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcuts)

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// A line on standard error: the desktop's failures are not the user's to answer.
void Say(const QString& what)
{
    std::fprintf(stderr, "corvantis: グローバルショートカットを使えません / no global shortcuts: %s\n",
                 what.toLocal8Bit().constData());
}

// The window a desktop's dialog about the shortcuts is to stand over, as the portal names windows:
// on X11 by its id; elsewhere none (a Wayland window would need a handle exported for it).
QString ParentWindow(HWND hwnd)
{
    if (!hwnd) {
        CWinApp* app = AfxGetApp();
        hwnd = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    }
    QWidget* w = hwnd && IsWindow(hwnd) ? ui::WidgetOf(hwnd) : nullptr;
    if (!w || QGuiApplication::platformName() != QLatin1String("xcb"))
        return QString();
    return QStringLiteral("x11:%1").arg(static_cast<qulonglong>(w->window()->winId()), 0, 16);
}

class PortalClient : public QObject {
    Q_OBJECT
public:
    explicit PortalClient(const QDBusConnection& bus) : QObject(qApp), m_bus(bus) {}

    void Start()
    {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
        // A program outside a sandbox names its application id before any other call of the
        // portal; a portal without the registry has no id for it, and goes on without.
        QDBusMessage reg = QDBusMessage::createMethodCall(kPortal, kPortalPath, QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                          QStringLiteral("Register"));
        reg << QLatin1String(ui::kAppId) << QVariantMap();
        Call(reg, [this](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
                return;  // no portal at all
            AskVersion();
        });
    }

    // 0 while the portal has not said it has the interface.
    uint m_version = 0;
    QString m_session;
    PortalShortcuts m_bound;  // what the desktop said it bound, with the keys it chose

    void Configure(HWND hwndOwner)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kInterface, QStringLiteral("ConfigureShortcuts"));
        call << QVariant::fromValue(QDBusObjectPath(m_session)) << ParentWindow(hwndOwner) << QVariantMap();
        Call(call, [](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage)
                Say(reply.errorMessage());
        });
    }

private slots:
    void OnResponse(const QDBusMessage& message)
    {
        const auto it = m_requests.find(message.path());
        if (it == m_requests.end())
            return;
        const std::function<void(uint, const QVariantMap&)> then = std::move(it->second);
        Unsubscribe(message.path());
        const QList<QVariant> args = message.arguments();
        if (args.size() != 2)
            return;
        then(args.at(0).toUInt(), qdbus_cast<QVariantMap>(args.at(1)));
    }

    void OnActivated(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() < 2 || m_session.isEmpty() || args.at(0).value<QDBusObjectPath>().path() != m_session)
            return;
        const ui::GlobalShortcut* shortcut = ui::GlobalShortcutNamed(args.at(1).toString().toUtf8().constData());
        if (!shortcut)
            return;
        ui::RemoteRequest request;
        request.command = shortcut->command;
        request.args.nSeconds = shortcut->nKeepSeconds;
        ui::RunShortcutCommand(request);
    }

    // The user gave the keys others in the desktop's settings.
    void OnShortcutsChanged(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() == 2 && !m_session.isEmpty() && args.at(0).value<QDBusObjectPath>().path() == m_session)
            m_bound = qdbus_cast<PortalShortcuts>(args.at(1).value<QDBusArgument>());
    }

private:
    void Call(const QDBusMessage& call, std::function<void(const QDBusMessage&)> then)
    {
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
            watcher->deleteLater();
            then(watcher->reply());
        });
    }

    void AskVersion()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << kInterface << QStringLiteral("version");
        Call(get, [this](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
                return;  // a portal without the interface
            m_version = reply.arguments().at(0).value<QDBusVariant>().variant().toUInt();
            if (m_version == 0)
                return;
            m_bus.connect(kPortal, kPortalPath, kInterface, QStringLiteral("Activated"), this,
                          SLOT(OnActivated(QDBusMessage)));
            m_bus.connect(kPortal, kPortalPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                          SLOT(OnShortcutsChanged(QDBusMessage)));
            CreateSession();
        });
    }

    void CreateSession()
    {
        QVariantMap options;
        options.insert(QStringLiteral("session_handle_token"), QStringLiteral("corvantis"));
        Request(QStringLiteral("CreateSession"), {}, options, [this](uint response, const QVariantMap& results) {
            if (response != 0) {
                Say(QStringLiteral("CreateSession: response %1").arg(response));
                return;
            }
            // A string in the portal's documentation; an object path in some versions.
            const QVariant handle = results.value(QStringLiteral("session_handle"));
            m_session = handle.metaType() == QMetaType::fromType<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                                    : handle.toString();
            if (m_session.isEmpty())
                return;
            ListShortcuts();
        });
    }

    // A desktop that keeps the keys of an application gives them to its next session: they are
    // bound again only when the set changed, as binding may ask the user each time.
    void ListShortcuts()
    {
        Request(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
                [this](uint response, const QVariantMap& results) {
                    const PortalShortcuts listed = Shortcuts(results);
                    if (response == 0 && Covers(listed))
                        m_bound = listed;
                    else
                        Bind();
                });
    }

    void Bind()
    {
        std::size_t count = 0;
        const ui::GlobalShortcut* table = ui::GlobalShortcutTable(count);
        PortalShortcuts shortcuts;
        for (std::size_t i = 0; i < count; ++i) {
            PortalShortcut s;
            s.id = QLatin1String(table[i].id);
            s.properties.insert(QStringLiteral("description"), ui::ToQString(table[i].description));
            s.properties.insert(QStringLiteral("preferred_trigger"), QLatin1String(table[i].trigger));
            shortcuts << s;
        }
        Request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), ParentWindow(nullptr)}, {},
                [this](uint response, const QVariantMap& results) {
                    // 1: the user declined; nothing to say.
                    if (response == 0)
                        m_bound = Shortcuts(results);
                    else if (response != 1)
                        Say(QStringLiteral("BindShortcuts: response %1").arg(response));
                });
    }

    static PortalShortcuts Shortcuts(const QVariantMap& results)
    {
        const QVariant value = results.value(QStringLiteral("shortcuts"));
        if (value.metaType() != QMetaType::fromType<QDBusArgument>())
            return {};
        return qdbus_cast<PortalShortcuts>(value.value<QDBusArgument>());
    }

    // Every shortcut of the table is there under its description.
    static bool Covers(const PortalShortcuts& listed)
    {
        std::size_t count = 0;
        const ui::GlobalShortcut* table = ui::GlobalShortcutTable(count);
        for (std::size_t i = 0; i < count; ++i) {
            bool found = false;
            for (const PortalShortcut& s : listed)
                found = found || (s.id == QLatin1String(table[i].id) &&
                                  s.properties.value(QStringLiteral("description")).toString() ==
                                      ui::ToQString(table[i].description));
            if (!found)
                return false;
        }
        return true;
    }

    // A portal request: subscribed to its Response at the path the token gives, then called
    // with the token added to its options.
    void Request(const QString& method, QList<QVariant> args, QVariantMap options,
                 std::function<void(uint, const QVariantMap&)> then)
    {
        const QString token = QStringLiteral("corvantis%1").arg(++m_serial);
        options.insert(QStringLiteral("handle_token"), token);
        QString sender = m_bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString predicted = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
        Subscribe(predicted, then);
        QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kInterface, method);
        args << options;
        call.setArguments(args);
        Call(call, [this, predicted, method, then](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
                Unsubscribe(predicted);
                Say(method + QStringLiteral(": ") + reply.errorMessage());
                return;
            }
            // A portal older than the token rule answers on a path of its own choosing.
            const QString handle = reply.arguments().at(0).value<QDBusObjectPath>().path();
            if (handle != predicted && m_requests.count(predicted)) {
                Unsubscribe(predicted);
                Subscribe(handle, then);
            }
        });
    }

    void Subscribe(const QString& path, std::function<void(uint, const QVariantMap&)> then)
    {
        m_requests[path] = std::move(then);
        m_bus.connect(kPortal, path, kRequest, QStringLiteral("Response"), this, SLOT(OnResponse(QDBusMessage)));
    }

    void Unsubscribe(const QString& path)
    {
        m_requests.erase(path);
        m_bus.disconnect(kPortal, path, kRequest, QStringLiteral("Response"), this, SLOT(OnResponse(QDBusMessage)));
    }

    QDBusConnection m_bus;
    int m_serial = 0;
    std::map<QString, std::function<void(uint, const QVariantMap&)>> m_requests;
};

PortalClient* g_client = nullptr;

}  // namespace

namespace ui {

void StartGlobalShortcuts()
{
    const QDBusConnection bus = SessionBus();
    if (g_client || !bus.isConnected())
        return;
    g_client = new PortalClient(bus);
    g_client->Start();
}

bool HasShortcutSettings() { return true; }

CString ConfigureGlobalShortcuts(HWND hwndOwner)
{
    if (g_client && !g_client->m_session.isEmpty() && g_client->m_version >= 2) {
        g_client->Configure(hwndOwner);
        return CString();
    }
    if (!g_client || g_client->m_session.isEmpty() || g_client->m_bound.isEmpty())
        return ShortcutsByHandText();
    // A portal without its own settings: the keys are changed in the desktop's settings.
    CString text = "デスクトップに次のショートカットキーを登録しました。キーはデスクトップの設定で変えられます。\n";
    for (const auto& s : g_client->m_bound) {
        const QString trigger = s.properties.value(QStringLiteral("trigger_description")).toString();
        const GlobalShortcut* shortcut = GlobalShortcutNamed(s.id.toUtf8().constData());
        if (!shortcut)
            continue;
        const QByteArray key = (trigger.isEmpty() ? QStringLiteral("（キーなし）") : trigger).toUtf8();
        CString line;
        line.Format("\n%s:  %s", shortcut->description, key.constData());
        text += line;
    }
    return text;
}

}  // namespace ui

#include "GlobalShortcuts.moc"
