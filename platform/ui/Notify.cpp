/*
 * Sends a text to the desktop's notification service over the session bus, without blocking the
 * caller. How a body must be written depends on whether the server reads markup, so the first text
 * starts one asynchronous query and is queued with those that follow. When the reply arrives, the
 * queue is sent in order and later texts go out directly. The reply is delivered through Qt's
 * event loop, so queued texts stay queued until that loop runs.
 */
#include "platform/ui/Notify.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <vector>

#include "platform/ui/AppId.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/detail/QtText.h"
#include "platform/ui/detail/SessionBus.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Whether the server reads bodies as markup, asked once; texts wait for the answer meanwhile.
enum class Markup { Unknown, Asking, Yes, No };
Markup g_markup = Markup::Unknown;
std::vector<QString> g_waiting;

QDBusMessage Method(const char* member)
{
    // The service name doubles as the interface name, hence kService twice.
    return QDBusMessage::createMethodCall(kService, kPath, kService, QLatin1String(member));
}

void Send(const QDBusConnection& bus, const QString& text)
{
    // Where the body is markup, a file name must show as it is, never be read as markup.
    QString body = text;
    // The ampersand goes first; otherwise the one in a fresh "&lt;" would be escaped again into
    // "&amp;lt;". A name such as "a<b&c" becomes "a&lt;b&amp;c".
    if (g_markup == Markup::Yes)
        body.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    QDBusMessage notify = Method("Notify");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QLatin1String(ui::kAppId));
    notify << QStringLiteral("Corvantis") << 0u << QLatin1String(ui::kAppId) << ui::ToQString(AfxGetAppName()) << body
           << QStringList() << hints << -1;
    // Not waited for: a slow or missing server must not hold the program up.
    bus.send(notify);
}

}  // namespace

void AfxNotifyUser(LPCSTR text)
{
    if (!qApp || QApplication::activeWindow())
        return;
    const QDBusConnection bus = ui::SessionBus();
    if (!bus.isConnected())
        return;
    const QString body = ui::ToQString(text);
    if (g_markup == Markup::Yes || g_markup == Markup::No) {
        Send(bus, body);
        return;
    }
    g_waiting.push_back(body);
    // One query serves all waiting texts; its reply sends this one too.
    if (g_markup == Markup::Asking)
        return;
    g_markup = Markup::Asking;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(Method("GetCapabilities"), 5000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher] {
        const QDBusPendingReply<QStringList> capabilities = *watcher;
        // The watcher is still emitting its signal here, so it is deleted later from the event
        // loop, after its reply was copied.
        watcher->deleteLater();
        const bool markup = capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"));
        // An error or no reply within 5 seconds counts as No and is never asked again. It must be
        // set before the loop below, because Send reads it.
        g_markup = markup ? Markup::Yes : Markup::No;
        const std::vector<QString> waiting = std::move(g_waiting);
        g_waiting.clear();
        const QDBusConnection connection = ui::SessionBus();
        for (const QString& queued : waiting)
            Send(connection, queued);
    });
}
