// The sender's side of a command to the running copy, over the session bus.

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/ui/AppId.h"
#include "platform/ui/RemoteServer.h"
#include "platform/ui/detail/SessionBus.h"

namespace ui {
namespace {

// A copy answers at once (it only looks at its window's state), also while it writes out or
// asks a question; this long only on a machine that has no core to spare.
constexpr int kAnswerTimeoutMs = 20000;

void Say(const std::string& text) { std::fprintf(stderr, "corvantis: %s\n", text.c_str()); }

QDBusMessage Call(const QDBusConnection& bus, const QString& peer, const char* member, const QList<QVariant>& args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(peer, QLatin1String(kAppObjectPath),
                                                       QLatin1String(kRemoteInterface), QLatin1String(member));
    call.setArguments(args);
    call.setAutoStartService(false);
    return bus.call(call, QDBus::Block, kAnswerTimeoutMs);
}

std::string CurrentFolder()
{
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// The copies, by their connections on the bus: the id's owner (the first started still running)
// first, then those queued behind it in the order they came. Only this user's.
QStringList Copies(const QDBusConnection& bus)
{
    QDBusMessage list = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
    list << QLatin1String(kAppId);
    const QDBusReply<QStringList> owners = bus.call(list, QDBus::Block, kAnswerTimeoutMs);
    QStringList mine;
    if (!owners.isValid())
        return mine;
    for (const QString& owner : owners.value())
        if (SenderIsThisUser(bus, owner))
            mine << owner;
    return mine;
}

}  // namespace

int SendRemoteCommand(const RemoteRequest& request, int argc, char** argv)
{
    const RemoteCommand command = request.command;
    QCoreApplication core(argc, argv);
    const bool starts = command == RCMD_RECORD || command == RCMD_TOGGLE || command == RCMD_VIEW;
    const QDBusConnection bus = SessionBus();
    const QStringList copies = bus.isConnected() ? Copies(bus) : QStringList();
    if (copies.isEmpty()) {
        if (starts)
            return -1;
        Say(NoCopyRunningText());
        return kRemoteNoCopy;
    }

    QString target = copies.first();
    if (copies.size() > 1) {
        const QString here = QString::fromStdString(CurrentFolder());
        for (const QString& copy : copies) {
            const QDBusReply<QString> folder = Call(bus, copy, "Folder");
            if (folder.isValid() && folder.value() == here) {
                target = copy;
                break;
            }
        }
    }

    const QDBusMessage answer = Call(bus, target, "Command", {QString::fromUtf8(RemoteRequestText(request).c_str())});
    if (answer.type() == QDBusMessage::ReplyMessage) {
        const QString text = answer.arguments().value(0).toString();
        if (!text.isEmpty())
            std::fputs(text.toUtf8().constData(), stdout);
        return kRemoteDone;
    }
    if (answer.errorName() == QLatin1String(kRefusedError)) {
        Say(answer.errorMessage().toStdString());
        return kRemoteRefused;
    }
    // The copy went away between the question and the command, or does not answer.
    if (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        if (starts)
            return -1;
        Say(NoCopyRunningText());
        return kRemoteNoCopy;
    }
    Say(NoAnswerText() + " (" + answer.errorMessage().toStdString() + ")");
    return kRemoteRefused;
}

}  // namespace ui
