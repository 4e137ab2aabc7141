#include "platform/ui/detail/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

QDBusConnection SessionBus()
{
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
