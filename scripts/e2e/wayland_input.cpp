// Preloaded into the program by the Wayland stories (LD_PRELOAD). A headless compositor has no
// input devices and Wayland lets no client send input to another, so nothing outside the program
// can click or type as xdotool does over X: this library does it from inside. It hands the
// program's windows mouse and key events through the entry that Qt's platform plugins use for
// input from the window system, so each event goes the way a real one goes (hit-testing, focus on
// click, the dialog's key handling, nested event loops); only its source is synthetic.
//
// Commands, one a line "N VERB ARGS", are appended by the harness to the file named by
// CORV_E2E_DRIVE; each is answered by a line "N ok ..." or "N error ..." appended to that name
// with ".out". Input is answered before it is delivered, as a window system takes an event and
// returns before the program handles it; the commands that follow are run by whatever event
// loop the program is in meanwhile.
//   platform            the name of the Qt platform plugin in use
//   windows             the shown top-level windows: "ID WIDTH HEIGHT TITLE", separated by tabs
//   click ID X Y [B]    a click of button B (1 left, 3 right; 1 by default) at X,Y in window ID
//   key ID COMBO        a key pressed and released in window ID: Return, ctrl+a, shift+Tab, ...
//   type ID TEXT        the characters of TEXT (printable ASCII) typed into window ID
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <deque>

// Exported by QtGui for QtTest: deliver an event as if the platform plugin had received it.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);

namespace {

QByteArray g_commands;
qint64 g_offset = 0;
QByteArray g_partial;
std::deque<QByteArray> g_queue;
QElapsedTimer g_clock;

void Answer(const QByteArray& seq, const QByteArray& status, const QByteArray& text = {})
{
    const QByteArray line = seq + ' ' + status + (text.isEmpty() ? QByteArray() : ' ' + text) + '\n';
    if (FILE* f = std::fopen((g_commands + ".out").constData(), "a")) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), f);
        std::fclose(f);
    }
}

QByteArray IdOf(const QWidget* w) { return QByteArray::number(reinterpret_cast<quintptr>(w)); }

QWidget* Window(const QByteArray& id)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && IdOf(w) == id && w->windowHandle())
            return w;
    return nullptr;
}

int Timestamp() { return static_cast<int>(g_clock.elapsed()); }

void Click(QWindow* window, QPointF at, Qt::MouseButton button)
{
    const QPointF global = window->mapToGlobal(at);
    qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier,
                        Timestamp());
    qt_handleMouseEvent(window, at, global, button, button, QEvent::MouseButtonPress, Qt::NoModifier, Timestamp());
    qt_handleMouseEvent(window, at, global, Qt::NoButton, button, QEvent::MouseButtonRelease, Qt::NoModifier,
                        Timestamp());
}

void Key(QWindow* window, int key, Qt::KeyboardModifiers mods, const QString& text)
{
    qt_handleKeyEvent(window, QEvent::KeyPress, key, mods, text, false, 1);
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, mods, text, false, 1);
}

// "ctrl+a", "shift+Tab", "BackSpace": xdotool's names for the keys the harness presses.
bool ParseCombo(const QByteArray& combo, int* key, Qt::KeyboardModifiers* mods, QString* text)
{
    static const struct {
        const char* name;
        int key;
    } named[] = {
        {"Return", Qt::Key_Return}, {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab},
        {"BackSpace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete}, {"Home", Qt::Key_Home},
        {"End", Qt::Key_End}, {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right},
        {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down}, {"space", Qt::Key_Space}, {"F1", Qt::Key_F1},
    };
    *mods = Qt::NoModifier;
    QList<QByteArray> parts = combo.split('+');
    const QByteArray last = parts.takeLast();
    for (const QByteArray& m : parts) {
        if (m == "ctrl")
            *mods |= Qt::ControlModifier;
        else if (m == "shift")
            *mods |= Qt::ShiftModifier;
        else if (m == "alt")
            *mods |= Qt::AltModifier;
        else
            return false;
    }
    for (const auto& n : named) {
        if (last == n.name) {
            *key = n.key;
            *text = n.key == Qt::Key_Space ? QStringLiteral(" ") : QString();
            return true;
        }
    }
    if (last.size() == 1 && last[0] > ' ' && last[0] < 0x7f) {
        *key = QChar(last[0]).toUpper().unicode();
        *text = (*mods & (Qt::ControlModifier | Qt::AltModifier)) ? QString() : QString(QChar(last[0]));
        return true;
    }
    return false;
}

void Run(const QByteArray& line)
{
    const int sp = line.indexOf(' ');
    const QByteArray seq = line.left(sp);
    const QList<QByteArray> words = line.mid(sp + 1).split(' ');
    const QByteArray verb = words.value(0);
    if (sp < 0 || verb.isEmpty())
        return Answer(seq.isEmpty() ? "?" : seq, "error", "no command");
    if (verb == "platform")
        return Answer(seq, "ok", QGuiApplication::platformName().toUtf8());
    if (verb == "windows") {
        QByteArrayList shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowHandle())
                shown << IdOf(w) + ' ' + QByteArray::number(w->width()) + ' ' + QByteArray::number(w->height()) + ' ' +
                             w->windowTitle().toUtf8();
        return Answer(seq, "ok", shown.join('\t'));
    }
    QWidget* target = Window(words.value(1));
    if (!target)
        return Answer(seq, "error", "no shown window " + words.value(1));
    QWindow* window = target->windowHandle();
    if (verb == "click" && words.size() >= 4) {
        const int b = words.size() > 4 ? words[4].toInt() : 1;
        const Qt::MouseButton button = b == 3 ? Qt::RightButton : b == 2 ? Qt::MiddleButton : Qt::LeftButton;
        Answer(seq, "ok");
        return Click(window, QPointF(words[2].toDouble(), words[3].toDouble()), button);
    }
    if (verb == "key" && words.size() == 3) {
        int key = 0;
        Qt::KeyboardModifiers mods;
        QString text;
        if (!ParseCombo(words[2], &key, &mods, &text))
            return Answer(seq, "error", "unknown key " + words[2]);
        Answer(seq, "ok");
        return Key(window, key, mods, text);
    }
    if (verb == "type" && words.size() >= 3) {
        const QByteArray text = line.mid(sp + 1).split(' ').mid(2).join(' ');
        for (char c : text)
            if (c < ' ' || c >= 0x7f)
                return Answer(seq, "error", "only printable ASCII can be typed");
        Answer(seq, "ok");
        for (char c : text)
            Key(window, QChar(c).toUpper().unicode(), Qt::NoModifier, QString(QChar(c)));
        return;
    }
    Answer(seq, "error", "unknown command " + verb);
}

// Reads what the harness appended since the last look; a command whose input starts a nested
// event loop (Stop's write-out, a message box) lets the ones after it run inside that loop, in order.
void Poll()
{
    QFile f(QString::fromLocal8Bit(g_commands));
    if (f.open(QIODevice::ReadOnly) && f.seek(g_offset)) {
        const QByteArray more = f.readAll();
        g_offset += more.size();
        g_partial += more;
        int nl;
        while ((nl = g_partial.indexOf('\n')) >= 0) {
            g_queue.push_back(g_partial.left(nl));
            g_partial.remove(0, nl + 1);
        }
    }
    while (!g_queue.empty()) {
        const QByteArray line = g_queue.front();
        g_queue.pop_front();
        Run(line);
    }
}

void Start()
{
    const char* path = std::getenv("CORV_E2E_DRIVE");
    if (!path)
        return;
    g_commands = path;
    g_clock.start();
    // Queued: the timer starts once the program's own event loop runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
                return;
            auto* timer = new QTimer(QCoreApplication::instance());
            QObject::connect(timer, &QTimer::timeout, &Poll);
            timer->start(20);
        },
        Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
