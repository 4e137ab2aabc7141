#pragma once
// Message maps: a table per class that routes a message (or a command from a control) to a
// member function. A class's table names its base class's table; what no table in the chain
// handles falls to the window's default processing.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/ui/Messages.h"

class CCmdTarget;

struct MessageMapEntry {
    UINT message = 0;       // the window message; WM_COMMAND for commands
    UINT code = 0;          // for WM_COMMAND: the notification code (BN_CLICKED)
    UINT id = 0;            // for WM_COMMAND: the control or command id
    std::function<LRESULT(CCmdTarget*, WPARAM, LPARAM)> call;
};

class MessageMap {
public:
    MessageMap(const MessageMap* base, std::initializer_list<MessageMapEntry> entries) : m_base(base), m_entries(entries) {}

    // The entry for a message (or for WM_COMMAND with the given code and id), searching the base chain.
    const MessageMapEntry* Find(UINT message, UINT code = 0, UINT id = 0) const
    {
        for (const MessageMap* map = this; map; map = map->m_base)
            for (const MessageMapEntry& e : map->m_entries)
                if (e.message == message && (message != WM_COMMAND || (e.code == code && e.id == id)))
                    return &e;
        return nullptr;
    }

private:
    const MessageMap* m_base;
    std::vector<MessageMapEntry> m_entries;
};

// Entry builders, one per kind of handler.

template <class T>
MessageMapEntry OnCommandEntry(UINT id, void (T::*handler)())
{
    return {WM_COMMAND, BN_CLICKED, id, [handler](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T*>(t)->*handler)();
                return 0;
            }};
}

// A button click is the command with the notification BN_CLICKED.
template <class T>
MessageMapEntry OnClickedEntry(UINT id, void (T::*handler)())
{
    return OnCommandEntry(id, handler);
}

template <class T>
MessageMapEntry OnSysCommandEntry(void (T::*handler)(UINT, LPARAM))
{
    return {WM_SYSCOMMAND, 0, 0, [handler](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {
                (static_cast<T*>(t)->*handler)(static_cast<UINT>(w), l);
                return 0;
            }};
}

template <class T>
MessageMapEntry OnPaintEntry(void (T::*handler)())
{
    return {WM_PAINT, 0, 0, [handler](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T*>(t)->*handler)();
                return 0;
            }};
}

template <class T>
MessageMapEntry OnQueryDragIconEntry(HCURSOR (T::*handler)())
{
    return {WM_QUERYDRAGICON, 0, 0, [handler](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {
                return reinterpret_cast<LRESULT>((static_cast<T*>(t)->*handler)());
            }};
}

template <class T>
MessageMapEntry OnTimerEntry(void (T::*handler)(UINT_PTR))
{
    return {WM_TIMER, 0, 0, [handler](CCmdTarget* t, WPARAM w, LPARAM) -> LRESULT {
                (static_cast<T*>(t)->*handler)(static_cast<UINT_PTR>(w));
                return 0;
            }};
}

// The left button's messages: the keys and buttons held (MK_*) and the client position.
template <class T>
MessageMapEntry OnMouseEntry(UINT message, void (T::*handler)(UINT, POINT))
{
    return {message, 0, 0, [handler](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {
                const auto lo = static_cast<short>(static_cast<std::uintptr_t>(l) & 0xFFFF);
                const auto hi = static_cast<short>((static_cast<std::uintptr_t>(l) >> 16) & 0xFFFF);
                (static_cast<T*>(t)->*handler)(static_cast<UINT>(w), POINT{lo, hi});
                return 0;
            }};
}
template <class T>
MessageMapEntry OnLButtonDownEntry(void (T::*handler)(UINT, POINT))
{
    return OnMouseEntry(WM_LBUTTONDOWN, handler);
}
template <class T>
MessageMapEntry OnMouseMoveEntry(void (T::*handler)(UINT, POINT))
{
    return OnMouseEntry(WM_MOUSEMOVE, handler);
}
template <class T>
MessageMapEntry OnLButtonUpEntry(void (T::*handler)(UINT, POINT))
{
    return OnMouseEntry(WM_LBUTTONUP, handler);
}

// The window's new client size, with SIZE_RESTORED, SIZE_MINIMIZED or SIZE_MAXIMIZED.
template <class T>
MessageMapEntry OnSizeEntry(void (T::*handler)(UINT, int, int))
{
    return {WM_SIZE, 0, 0, [handler](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {
                const auto size = static_cast<std::uintptr_t>(l);
                (static_cast<T*>(t)->*handler)(static_cast<UINT>(w), static_cast<int>(size & 0xFFFF),
                                               static_cast<int>((size >> 16) & 0xFFFF));
                return 0;
            }};
}

// Any message, handled by a member that takes the message's parameters and returns its result.
template <class T>
MessageMapEntry OnMessageEntry(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    return {message, 0, 0, [handler](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {
                return (static_cast<T*>(t)->*handler)(w, l);
            }};
}

// The base of everything that has a message map.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const MessageMap& GetMessageMap() const;

    // Routes a command through this object's map; true when an entry handled it.
    virtual bool OnCmdMsg(UINT id, UINT code);
};
