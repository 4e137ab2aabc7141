#pragma once
// The queue of posted messages. PostMessage may be called from any thread (the sound library's
// thread posts the capture notifications): it only queues the message and, once per batch,
// wakes the thread that dispatches. Taking messages out is for that one thread, the UI thread.
//
// The queue knows nothing of windows or of a toolkit: the ui layer drains it and installs the
// wake-up, which asks the toolkit's loop to drain the queue soon.
//
// On Windows the system's queue is the queue: PostMessage posts with PostMessageW to the
// window's thread, which its own message loop drains; there is nothing here to install.

#include "platform/msg/MessageIds.h"

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

#ifndef _WIN32
namespace msg {

// Asks the dispatching thread to drain the queue; false when it cannot be woken (no loop exists
// yet). Called from the posting thread without the queue's lock held.
using WakeFn = bool (*)();

// Installs the wake-up (null removes it); wakes at once if messages are waiting.
void SetWake(WakeFn wake);

// To be called when a drain starts: the next post wakes again.
void BeginDrain();

// The oldest waiting message, removed or left in place; false when none waits.
bool TakePosted(MSG* out);
bool PeekPosted(MSG* out);

}  // namespace msg
#endif  // !_WIN32
