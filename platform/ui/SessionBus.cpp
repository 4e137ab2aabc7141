#include "platform/ui/detail/SessionBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusSignature>
#include <QDBusUnixFileDescriptor>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {
namespace {

// QtDBus registers its types with Qt's type system on first use, from whichever thread gets
// there first, and not safely against a second thread doing the same: the bus's own thread,
// reading a reply, and this one could both be at it, and one then met a type half registered
// (Qt's "Trying to construct an instance of an invalid type", seen from --new clients run many
// at once). Done here once, before the first connection starts that thread.
void RegisterBusTypes()
{
    qRegisterMetaType<QDBusMessage>();
    qRegisterMetaType<QDBusArgument>();
    qRegisterMetaType<QDBusError>();
    qRegisterMetaType<QDBusVariant>();
    qRegisterMetaType<QDBusObjectPath>();
    qRegisterMetaType<QDBusSignature>();
    qRegisterMetaType<QDBusUnixFileDescriptor>();
    // Asked for a type that is not a basic one, QtDBus registers the rest of its own (its lists,
    // and Qt's types it can send). Either step alone ended the warning in 300 clients; both
    // leave nothing to first use.
    QDBusMetaType::typeToSignature(QMetaType::fromType<QDBusVariant>());
}

}  // namespace

QDBusConnection SessionBus()
{
    static const bool registered = (RegisterBusTypes(), true);
    (void)registered;
    static const QString name = QStringLiteral("corvantis-session");
    QDBusConnection existing(name);
    if (existing.isConnected())
        return existing;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        const std::string path = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid())
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=") + QString::fromStdString(path), name);
    }
    return existing;
}

bool SenderIsThisUser(const QDBusConnection& bus, const QString& sender)
{
    // A unique name is never given to another connection while the bus runs: one question each.
    static std::map<QString, bool> known;
    if (sender.isEmpty())
        return false;
    const auto it = known.find(sender);
    if (it != known.end())
        return it->second;
    const QDBusReply<uint> uid = bus.interface()->serviceUid(sender);
    const bool same = uid.isValid() && uid.value() == ::getuid();
    known[sender] = same;
    return same;
}

}  // namespace ui
