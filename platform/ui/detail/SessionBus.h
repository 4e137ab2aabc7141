#pragma once
// The user's session bus, for the commands from outside and for notifications.

#include <QDBusConnection>

namespace ui {

// The connection to the session bus, made on first use; not connected when there is none.
// Only a bus the environment names or the one at $XDG_RUNTIME_DIR/bus is used: no bus is ever
// started for the program (libdbus would otherwise launch one on an X display).
QDBusConnection SessionBus();

// True when the peer that sent a message on `bus` runs as this process's user. Everything that
// comes over the bus is checked with it: a bus shared with other users must not drive us.
bool SenderIsThisUser(const QDBusConnection& bus, const QString& sender);

}  // namespace ui
