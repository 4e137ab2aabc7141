#include "platform/ui/detail/Handles.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <unordered_map>
#include <vector>

#include "platform/HandleTable.h"

namespace ui {
namespace {

HandleTable<HWND, WindowRecord>& Table()
{
    static HandleTable<HWND, WindowRecord> table(0x10000, 4);
    return table;
}

std::unordered_map<const QWidget*, HWND>& WidgetIndex()
{
    static std::unordered_map<const QWidget*, HWND> index;
    return index;
}

}  // namespace

HWND Register(QWidget* widget, Kind kind, int id, HWND parent, WindowProc classProc)
{
    auto rec = std::make_shared<WindowRecord>();
    const HWND hwnd = Table().NewHandle();
    rec->hwnd = hwnd;
    rec->widget = widget;
    rec->kind = kind;
    rec->id = id;
    rec->parent = parent;
    rec->classProc = classProc;
    rec->proc = classProc;
    Table().Insert(hwnd, std::move(rec));
    if (widget) {
        WidgetIndex()[widget] = hwnd;
        QObject::connect(widget, &QObject::destroyed, [hwnd] { Unregister(hwnd); });
    }
    return hwnd;
}

WindowRecord* Lookup(HWND hwnd)
{
    // The table keeps the record alive until the window is unregistered.
    return hwnd ? Table().Find(hwnd).get() : nullptr;
}

WindowRecord* LookupWidget(const QWidget* widget)
{
    auto it = WidgetIndex().find(widget);
    return it == WidgetIndex().end() ? nullptr : Lookup(it->second);
}

QWidget* WidgetOf(HWND hwnd)
{
    WindowRecord* rec = Lookup(hwnd);
    return rec ? rec->widget.data() : nullptr;
}

HWND FindChild(HWND parent, int id)
{
    if (!parent)
        return nullptr;
    const auto found = Table().Select([&](const WindowRecord& r) { return r.parent == parent && r.id == id; });
    return found.empty() ? nullptr : found.front();
}

HWND HandleOf(const CWnd* object)
{
    if (!object)
        return nullptr;
    const auto found = Table().Select([&](const WindowRecord& r) { return r.wnd == object; });
    return found.empty() ? nullptr : found.front();
}

void Unregister(HWND hwnd)
{
    std::shared_ptr<WindowRecord> rec = Table().Remove(hwnd);
    if (!rec)
        return;
    // Children first, so that nothing below a destroyed window keeps a handle.
    for (HWND child : Table().Select([&](const WindowRecord& r) { return r.parent == hwnd; }))
        Unregister(child);
    if (rec->widget)
        WidgetIndex().erase(rec->widget.data());
    else
        for (auto i = WidgetIndex().begin(); i != WidgetIndex().end();)
            i = (i->second == hwnd) ? WidgetIndex().erase(i) : std::next(i);
    if (rec->wndHandle && *rec->wndHandle == hwnd)
        *rec->wndHandle = nullptr;
    if (rec->widget)
        for (const auto& [id, qtId] : rec->timers)
            rec->widget->killTimer(qtId);
}

void Destroy(HWND hwnd)
{
    WindowRecord* rec = Lookup(hwnd);
    if (!rec)
        return;
    QPointer<QWidget> widget = rec->widget;
    const bool busy = rec->eventDepth > 0;
    Unregister(hwnd);
    if (!widget)
        return;
    // Windows gives the keyboard back to the owner of the active window that goes away. Qt over
    // X does not by itself: until the X server's focus events come, it delivers keys to the
    // window that is gone, and a key pressed in the dialog at once (the space bar on 新規 after
    // a write-out) would be lost. Unless another window of the program has the keyboard.
    QWidget* owner = nullptr;
    if (widget->isWindow() && widget->isVisible() && widget->parentWidget()) {
        QWidget* top = widget->parentWidget()->window();
        const QWindow* focus = QGuiApplication::focusWindow();
        if (top->isVisible() && (!focus || focus == widget->windowHandle() || focus == top->windowHandle()))
            owner = top;
    }
    widget->hide();
    if (owner)
        owner->activateWindow();
    if (busy)
        widget->deleteLater();
    else
        delete widget.data();
}

EventScope::EventScope(HWND h) : hwnd(h)
{
    if (WindowRecord* rec = Lookup(hwnd))
        ++rec->eventDepth;
}

EventScope::~EventScope()
{
    if (WindowRecord* rec = Lookup(hwnd))
        --rec->eventDepth;
}

}  // namespace ui
