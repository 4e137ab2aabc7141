#pragma once
// Sending, peeking and dispatching window messages: the UI thread's side of the message queue.
//
// PostMessage (MessageQueue.h) may be called from any thread; the UI thread delivers a posted
// message when it next dispatches, and drops it if its window is gone by then. Everything
// declared here is for the UI thread only.

#include "platform/msg/MessageQueue.h"

inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PeekMessage(LPMSG msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL IsWindow(HWND hWnd);
