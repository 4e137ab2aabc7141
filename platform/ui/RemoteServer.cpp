/*
 * Turns D-Bus calls to the program's object, and keys of the desktop, into commands for the main
 * window. AppObject checks who is calling, then the call's signature and parameters, and passes a
 * request to Decide, where shortcut keys arrive too. Decide asks the window for its status and,
 * when the command is accepted, queues it for a later turn of the event loop, so the answer is
 * sent first. A start command takes another way: a timer polls until the window is ready and then
 * sends it directly. Both ways share g_pending, which lets only one command wait at a time.
 */
#include "platform/ui/RemoteServer.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <unistd.h>

#include "platform/file/SoundMark.h"
#include "platform/ui/AppId.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Notify.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/SessionBus.h"

namespace ui {
namespace {

// Two calm polls in a row are needed, so a start command goes out about 200 ms after
// StartRemoteServer at the earliest.
constexpr int kStartPollMs = 100;

// An accepted command not yet handed to the window: a second one waits for it.
bool g_pending = false;
// What that command takes (Keep, Mark).
REMOTEARGS g_args;

// Null until the application has a main window with a live handle, and null again once that window
// is destroyed. Callers must test it on each use and not keep the handle across event loop turns
// without checking it again.
HWND MainWindow()
{
    CWinApp* app = AfxGetApp();
    if (!app || !app->m_pMainWnd || !IsWindow(app->m_pMainWnd->m_hWnd))
        return nullptr;
    return app->m_pMainWnd->m_hWnd;
}

// A modal question, box or chooser of the program is open: its answer comes first.
bool QuestionOpen() { return QApplication::activeModalWidget() != nullptr; }

// Gives the decision for one request and, if it names a command to deliver, schedules the delivery
// as a side effect. The two refusals made here come before the window is asked anything; the rest
// of the judgement is DecideRemoteCommand's.
RemoteDecision Decide(const RemoteRequest& request)
{
    const RemoteCommand command = request.command;
    RemoteDecision refused;
    refused.exitCode = kRemoteRefused;
    // Also true while a start command waits in DeliverStartCommand, so commands from outside are
    // refused until that one has been handed over.
    if (g_pending) {
        refused.text = "前のコマンドをまだ処理しています / the command before is still being carried out";
        return refused;
    }
    const HWND hwnd = MainWindow();
    if (!hwnd) {
        refused.text = "Corvantis はまだ起動中です / Corvantis is still starting";
        return refused;
    }
    // SendMessage returns only after the window has handled the message, so a local variable can
    // be lent to it by pointer.
    REMOTESTATUS status;
    ::SendMessage(hwnd, WM_REMOTESTATUS, 0, reinterpret_cast<LPARAM>(&status));
    RemoteDecision d = DecideRemoteCommand(command, status, QuestionOpen());
    // With RCMD_NONE the decision is only an answer: nothing is queued and g_pending stays clear.
    if (d.deliver != RCMD_NONE) {
        // Handed over after the answer has gone out: the window's command may ask a question,
        // whose loop must not hold the sender's answer.
        g_pending = true;
        // Copied because the request belongs to the caller and may be gone when the timer fires.
        g_args = request.args;
        const WPARAM deliver = d.deliver;
        // A timer of 0 ms fires when control is back in the event loop, after Answer has sent its
        // reply. The window may be destroyed in between, hence the second IsWindow test inside.
        QTimer::singleShot(0, qApp, [hwnd, deliver] {
            // Cleared before the command is sent, not after: the command may run a question's own
            // loop, and requests arriving meanwhile should be judged by QuestionOpen rather than
            // refused as pending.
            g_pending = false;
            // lParam depends on the command: a pointer to the arguments for keep and mark, FALSE
            // for the others. The window has to look at wParam before it reads lParam.
            const bool takesArgs = deliver == RCMD_KEEP || deliver == RCMD_MARK;
            if (IsWindow(hwnd))
                ::SendMessage(hwnd, WM_REMOTECOMMAND, deliver, takesArgs ? reinterpret_cast<LPARAM>(&g_args) : FALSE);
        });
    }
    return d;
}

// Does nothing while there is no main window; the D-Bus callers get an empty success reply even
// then.
void Activate()
{
    if (const HWND hwnd = MainWindow())
        if (QWidget* w = WidgetOf(hwnd)) {
            // Only a minimised window is restored, because showNormal would also undo a maximised
            // one.
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
        }
}

// The desktop's actions (org.gtk.Actions, org.freedesktop.Application.ActivateAction) and the
// D-Bus type of the parameter each takes: empty for none; optional when none will do as well.
// "status" is not one (it answers nothing a desktop shows).
struct ActionSpec {
    const char* name;
    RemoteCommand command;
    const char* parameter;
    bool optional;
};
// List returns the names in this order, and ActivateAction accepts exactly these. A new entry that
// takes a parameter also needs a branch in Action that reads it.
constexpr ActionSpec kActions[] = {
    {"record", RCMD_RECORD, "", false},
    {"stop", RCMD_STOP, "", false},
    {"new", RCMD_NEW, "", false},
    {"toggle", RCMD_TOGGLE, "", false},
    // The seconds to keep (none: all the ring holds), and the mark's text.
    {"keep", RCMD_KEEP, "i", true},
    {"mark", RCMD_MARK, "s", true},
    {"view", RCMD_VIEW, "", false},
};

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid; null means there is no such action.
const ActionSpec* ActionNamed(const QString& name)
{
    for (const ActionSpec& a : kActions)
        if (name == QLatin1String(a.name))
            return &a;
    return nullptr;
}

// The D-Bus types of the values in an action's parameter array (av): at most one for GLib's
// actions, but a sender may put any number there.
QStringList ParameterTypes(const QVariant& av)
{
    // A value QtDBus has left undecoded, such as a structure, reports its own signature; a decoded
    // one is looked up by its Qt type, so an int gives "i" and a QString gives "s".
    const auto typeOf = [](const QVariant& value) {
        return value.metaType() == QMetaType::fromType<QDBusArgument>()
                   ? value.value<QDBusArgument>().currentSignature()
                   : QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
    };
    QStringList types;
    // The array can arrive decoded as a list or still as a raw argument, and both forms are read.
    // Any other type yields an empty list.
    if (av.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& value : av.toList())
            types << typeOf(value);
    } else if (av.metaType() == QMetaType::fromType<QDBusArgument>()) {
        // QtDBus hands an array of variants over unread.
        const QDBusArgument arg = av.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant element;
            arg >> element;
            types << typeOf(element.variant());
        }
        arg.endArray();
    }
    return types;
}

// The values in an action's parameter array, as ParameterTypes finds them.
QVariantList ParameterValues(const QVariant& av)
{
    // Strips one variant wrapper, so both branches return bare values.
    const auto plain = [](const QVariant& value) {
        return value.metaType() == QMetaType::fromType<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
    };
    QVariantList values;
    if (av.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& value : av.toList())
            values << plain(value);
    } else if (av.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument arg = av.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant element;
            arg >> element;
            values << element.variant();
        }
        arg.endArray();
    }
    // The order is that of ParameterTypes, so a type checked at index 0 there belongs to the value
    // at index 0 here.
    return values;
}

// Holds the interfaces without a surrounding node element, which handleMessage adds for its own
// Introspect reply. The argument types must agree with the signatures tested there: "s", "av" and
// "a{sv}" in a row are what it compares as "sava{sv}".
const char kIntrospection[] =
    "<interface name=\"org.freedesktop.Application\">"
    "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
    "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
    "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
    "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
    "</interface>"
    "<interface name=\"org.gtk.Actions\">"
    "<method name=\"List\"><arg type=\"as\" name=\"list\" direction=\"out\"/></method>"
    "<method name=\"Activate\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
    "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
    "</interface>"
    "<interface name=\"io.github.corvantis.Corvantis.Remote\">"
    "<method name=\"Command\"><arg type=\"s\" name=\"command\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"answer\" direction=\"out\"/></method>"
    "<method name=\"Folder\"><arg type=\"s\" name=\"folder\" direction=\"out\"/></method>"
    "</interface>";

// Keeps no state of its own: each call is judged from its message alone. Returning false from
// handleMessage leaves the message to QtDBus; returning true means that a reply has been sent
// here.
class AppObject : public QDBusVirtualObject {
public:
    QString introspect(const QString& path) const override
    {
        return path == QLatin1String(kAppObjectPath) ? QString::fromLatin1(kIntrospection) : QString();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage || message.path() != QLatin1String(kAppObjectPath))
            return false;
        // Comes before the arguments are looked at, so a stranger gets the same refusal for any
        // method, Introspect included.
        if (!SenderIsThisUser(connection, message.service())) {
            Reply(connection, message.createErrorReply(QDBusError::AccessDenied,
                                                       QStringLiteral("Corvantis takes commands from its own user only")));
            return true;
        }
        const QString iface = message.interface();
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        // Compares the whole signature, which is what guarantees that args.at(0), and at(1) in
        // Action, exist and have the expected type.
        const auto typed = [&](const char* signature) { return message.signature() == QLatin1String(signature); };

        if (iface == QLatin1String("org.freedesktop.DBus.Introspectable") && member == QLatin1String("Introspect")) {
            const QString xml = QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                                               "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>") +
                                QString::fromLatin1(kIntrospection) + QStringLiteral("</node>\n");
            Reply(connection, message.createReply(xml));
            return true;
        }
        // D-Bus allows a call without an interface, so an empty one is tried against each block in
        // turn. Activate then goes by signature: "a{sv}" matches here and raises the window, while
        // "sava{sv}" falls through to org.gtk.Actions and runs an action.
        if (iface == QLatin1String("org.freedesktop.Application") || iface.isEmpty()) {
            if ((member == QLatin1String("Activate") && typed("a{sv}")) ||
                (member == QLatin1String("Open") && typed("asa{sv}"))) {
                // Open only brings the window forward, like Activate; its list of URIs is not
                // read.
                Activate();
                Reply(connection, message.createReply());
                return true;
            }
            if (member == QLatin1String("ActivateAction") && typed("sava{sv}")) {
                Action(connection, message, args.at(0).toString());
                return true;
            }
        }
        if (iface == QLatin1String("org.gtk.Actions") || iface.isEmpty()) {
            if (member == QLatin1String("List") && typed("")) {
                QStringList names;
                for (const ActionSpec& a : kActions)
                    names << QLatin1String(a.name);
                Reply(connection, message.createReply(names));
                return true;
            }
            if (member == QLatin1String("Activate") && typed("sava{sv}")) {
                Action(connection, message, args.at(0).toString());
                return true;
            }
        }
        if (iface == QLatin1String(kRemoteInterface) || iface.isEmpty()) {
            if (member == QLatin1String("Command") && typed("s")) {
                const RemoteRequest request = RemoteRequestNamed(args.at(0).toString().toStdString());
                Answer(connection, message, request, true);
                return true;
            }
            if (member == QLatin1String("Folder") && typed("")) {
                char buf[4096];
                // The folder is asked for at each call, so the reply follows a change of working
                // folder. If getcwd fails, the reply is an empty string, not an error.
                const QString folder = ::getcwd(buf, sizeof buf) ? QString::fromLocal8Bit(buf) : QString();
                Reply(connection, message.createReply(folder));
                return true;
            }
        }
        // Reached for an unknown interface, an unknown member or a wrong signature. Replying at
        // once spares the caller from waiting for its timeout.
        Reply(connection, message.createErrorReply(QDBusError::UnknownMethod,
                                                   QStringLiteral("no method %1.%2 with signature \"%3\"")
                                                       .arg(iface, member, message.signature())));
        return true;
    }

private:
    static void Reply(const QDBusConnection& connection, const QDBusMessage& reply)
    {
        QDBusConnection(connection).send(reply);
    }

    // An action is carried out only with what its entry in kActions takes: no parameter, or
    // exactly one of that type. Anything else is refused as an unknown action is, whatever it
    // holds (a megabyte of string included); seconds to keep must be above 0, and a mark's
    // text is made safe.
    static void Action(const QDBusConnection& connection, const QDBusMessage& message, const QString& name)
    {
        const ActionSpec* action = ActionNamed(name);
        if (!action) {
            // The name comes from the sender and can be of any length, so only its first 100
            // characters are echoed.
            Reply(connection, message.createErrorReply(QDBusError::InvalidArgs,
                                                       QStringLiteral("no action \"%1\"").arg(name.left(100))));
            return;
        }
        const QStringList types = ParameterTypes(message.arguments().at(1));
        const QString wanted = QLatin1String(action->parameter);
        // For example, "keep" with an empty array is accepted as none, and with one "i" it passes
        // the type comparison below. "keep" with two values is refused, and so is "record" with
        // any value at all.
        const bool none = types.isEmpty() && (wanted.isEmpty() || action->optional);
        if (!none && (wanted.isEmpty() || types != QStringList{wanted})) {
            const QString takes = wanted.isEmpty() ? QStringLiteral("no parameter")
                                  : action->optional
                                      ? QStringLiteral("no parameter or one of type \"%1\"").arg(wanted)
                                      : QStringLiteral("one parameter of type \"%1\"").arg(wanted);
            Reply(connection, message.createErrorReply(
                                  QDBusError::InvalidArgs, QStringLiteral("the action \"%1\" takes %2, not (%3)")
                                                               .arg(name, takes, types.join(QLatin1String(", ")))));
            return;
        }
        RemoteRequest request;
        request.command = action->command;
        if (!none) {
            // The type check above has left exactly one value, so index 0 is present.
            const QVariant value = ParameterValues(message.arguments().at(1)).value(0);
            if (action->command == RCMD_KEEP) {
                // Too large a number is cut to kKeepMostSeconds, not refused, while 0 and negative
                // numbers get the error below. Without a parameter this block is skipped and
                // nSeconds keeps its default.
                request.args.nSeconds = std::min(value.toInt(), kKeepMostSeconds);
                if (request.args.nSeconds <= 0) {
                    Reply(connection, message.createErrorReply(
                                          QDBusError::InvalidArgs,
                                          QStringLiteral("the action \"keep\" takes a number of seconds above 0, not %1")
                                              .arg(value.toInt())));
                    return;
                }
            } else if (action->command == RCMD_MARK) {
                const QByteArray text = value.toString().toUtf8();
                request.args.strText = SafeMarkText(text.constData(), static_cast<std::size_t>(text.size())).c_str();
            }
        }
        // The actions declare no output, so on success the decision's text is dropped; a refusal
        // still carries it as the error's message.
        Answer(connection, message, request, false);
    }

    static void Answer(const QDBusConnection& connection, const QDBusMessage& message, const RemoteRequest& request,
                       bool withText)
    {
        // Decide has only queued the command at this point, so the reply below goes out before the
        // window acts on it.
        const RemoteDecision d = Decide(request);
        // Any exit code but kRemoteDone becomes a D-Bus error under one name, with the reason in
        // its text.
        if (d.exitCode != kRemoteDone) {
            Reply(connection, message.createErrorReply(QLatin1String(kRefusedError), QString::fromStdString(d.text)));
            return;
        }
        Reply(connection, withText ? message.createReply(QString::fromStdString(d.text)) : message.createReply());
    }
};

// The command a copy was started for: handed to the main window once it shows and no question
// (the offer of a recording left by a crash) is open, twice in a row so that a question posted
// at its start has come up.
void DeliverStartCommand(RemoteCommand command)
{
    // Set before the first poll, so that no command from outside can overtake the start command.
    g_pending = true;
    auto* timer = new QTimer(qApp);
    // Shared, because the count must outlive this function and last from one tick to the next; it
    // is freed along with the connection.
    auto calm = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, calm, command] {
        const HWND hwnd = MainWindow();
        QWidget* w = hwnd ? WidgetOf(hwnd) : nullptr;
        // Any of these starts the count again. Polls that go calm, busy, calm, calm count 1, 0, 1,
        // 2, so the command is sent at the fourth.
        if (!w || !w->isVisible() || QuestionOpen() || InsidePeekMessage()) {
            *calm = 0;
            return;
        }
        if (++*calm < 2)
            return;
        // Stopped before the command is sent: the command may run a loop of its own, in which
        // further ticks would send it again. The timer is deleted later because this code runs
        // inside its own signal.
        timer->stop();
        timer->deleteLater();
        // The message after this passes TRUE, where Decide passes FALSE or a pointer, so the
        // window can tell a start command from one sent to a running copy.
        g_pending = false;
        ::SendMessage(hwnd, WM_REMOTECOMMAND, command, TRUE);
    });
    timer->start(kStartPollMs);
}

}  // namespace

void RunShortcutCommand(const RemoteRequest& request)
{
    const RemoteDecision d = Decide(request);
    if (d.exitCode == kRemoteDone)
        return;
    // The Japanese half of "日本語 / English".
    const std::size_t half = d.text.find(" / ");
    // When the separator is absent, find gives npos and substr keeps the whole text.
    AfxNotifyUser(d.text.substr(0, half).c_str());
}

void StartRemoteServer(RemoteCommand startCommand)
{
    // A copy that is just starting has no recording to stop, so toggling can only mean to record.
    if (startCommand == RCMD_TOGGLE)
        startCommand = RCMD_RECORD;
    if (startCommand == RCMD_RECORD || startCommand == RCMD_VIEW)
        DeliverStartCommand(startCommand);
    // Comes after the start command has been scheduled, so that command is carried out even when
    // there is no bus.
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected())
        return;
    // Static because the bus connection keeps a plain pointer to it for the rest of the run.
    static AppObject object;
    // The object is registered before the name is requested, so whoever sees the name appear finds
    // something that answers. If this fails, the name is not claimed.
    if (!bus.registerVirtualObject(QLatin1String(kAppObjectPath), &object))
        return;
    // Queued: while the first copy runs it keeps the id; the next in line gets it when it ends.
    bus.interface()->registerService(QLatin1String(kAppId), QDBusConnectionInterface::QueueService,
                                     QDBusConnectionInterface::DontAllowReplacement);
}

}  // namespace ui
