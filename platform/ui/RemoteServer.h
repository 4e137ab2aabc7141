#pragma once
// The running copy's side of the commands from outside.

#include "platform/ui/RemoteCommand.h"

namespace ui {

// Puts the program on the session bus, once the toolkit exists: it owns the application id
// (queued behind copies started earlier, so the first started is the id's owner) and answers
// org.freedesktop.Application, org.gtk.Actions' List and Activate, and its own interface, for
// senders of this user only. A command is carried out by the main window
// (AfxGetApp()->m_pMainWnd) as RemoteCommand.h says. `startCommand` (RCMD_RECORD or RCMD_NONE) is
// delivered as soon as the main window shows with no question open. Without a session bus the
// program runs without commands from outside.
void StartRemoteServer(RemoteCommand startCommand);

// Carries out a command from a key of the desktop: the same checks as a command from outside,
// then the window's own command. With nobody to answer, a refusal is told in a notification.
void RunShortcutCommand(const RemoteRequest& request);

// The sender's side, for a command line naming a command: finds the copy (the one whose
// working folder is the current folder, else the first started), sends the command and prints
// its answer. Returns the exit status; -1 when no copy runs and the command starts one
// (Record, Toggle), which the caller then does in a fresh process.
int SendRemoteCommand(const RemoteRequest& request, int argc, char** argv);

}  // namespace ui
