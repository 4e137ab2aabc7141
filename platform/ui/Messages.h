#pragma once
// Sending, peeking and dispatching window messages: the UI thread's side of the message queue.
//
// PostMessage (MessageQueue.h) may be called from any thread; the UI thread delivers a posted
// message when it next dispatches, and drops it if its window is gone by then. Everything
// declared here is for the UI thread only.
//
// On Windows these are the system's own functions on its queue and its window procedures.

#include <functional>

#include "platform/msg/MessageQueue.h"

#ifndef _WIN32

inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PeekMessage(LPMSG msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL IsWindow(HWND hWnd);

namespace ui {

// Lets a post wake the toolkit's loop, which then delivers what was posted. Once the
// application exists.
void InstallQueueWake();
// True while PeekMessage lets the toolkit deliver its events: a nested loop started then would
// hold up the loop that peeks (a write-out's copy) until it ends.
bool InsidePeekMessage();
// Sees every message sent to a window before it is handled; an empty function removes it.
void SetSendHook(std::function<void(HWND, UINT, WPARAM, LPARAM)> hook);

}  // namespace ui

#endif  // !_WIN32
