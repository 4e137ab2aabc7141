#pragma once
// Commands to the running copy from outside it (the command line, the desktop's actions): what
// they are, what the main window answers about its state, and whether a command can be carried
// out now. Plain code, the same on both systems; the transports are RemoteServer and
// RemoteClient.
//
// The main window answers two messages. WM_REMOTESTATUS (lParam: a REMOTESTATUS to fill, on the
// UI thread) says what a command would meet. WM_REMOTECOMMAND (wParam: RCMD_RECORD, RCMD_STOP,
// RCMD_NEW, RCMD_KEEP, RCMD_MARK or RCMD_VIEW) is sent once a command has been accepted; the window turns
// it into the command its own button or menu item sends, so it passes the same checks,
// questions and messages. For Record, Stop and New lParam is TRUE when this copy was started by
// the command: an empty file name then gets the window's default. For Keep and Mark lParam
// points to the command's REMOTEARGS, valid during the call.

#include <string>

#include "platform/file/CString.h"
#include "platform/msg/MessageIds.h"

inline constexpr UINT WM_REMOTESTATUS = WM_APP + 0x3F00;
inline constexpr UINT WM_REMOTECOMMAND = WM_APP + 0x3F01;

enum RemoteCommand : UINT {
    RCMD_NONE = 0,
    RCMD_RECORD,
    RCMD_STOP,
    RCMD_NEW,
    RCMD_TOGGLE,
    RCMD_STATUS,
    RCMD_KEEP,
    RCMD_MARK,
    RCMD_VIEW
};

// What Keep and Mark take.
struct REMOTEARGS {
    int nSeconds = 0;  // Keep: the last this many seconds; 0: everything the ring holds
    CString strText;   // Mark: its text, already made safe (SafeMarkText); may be empty
};

struct REMOTESTATUS {
    BOOL bRecording = FALSE;   // a recorder runs (button 1 reads 停止)
    BOOL bWritingOut = FALSE;  // a recording is being written out
    BOOL bHasSound = FALSE;    // the running ring holds sound, which Stop or New would write
    CString strFileName;       // the name in the window's field, as Stop or New would take it
    int nRingSeconds = 0;      // the running ring's length; idle: the length the slider sets
    int nFilledSeconds = 0;    // how much of it holds sound
};

namespace ui {

// Exit statuses of a command sent from the command line.
inline constexpr int kRemoteDone = 0;
inline constexpr int kRemoteNoCopy = 1;
inline constexpr int kRemoteRefused = 3;

// A command with what it takes.
struct RemoteRequest {
    RemoteCommand command = RCMD_NONE;
    REMOTEARGS args;
};

// Keep's longest stretch, in seconds: more than any ring holds, so a larger number keeps all.
inline constexpr int kKeepMostSeconds = 100000;

// The command a command line names: --record, --stop, --new, --toggle, --status, --view alone,
// --keep [SECONDS], --mark [TEXT]. False with error set (one line, Japanese and English) when
// it names one wrongly: the caller exits with 2 before any copy is asked. True with RCMD_NONE
// when it names no command. SECONDS is a positive whole number in decimal digits; TEXT is made
// safe, and *note tells when that changed it.
bool ParseRemoteCommandLine(int argc, char** argv, RemoteRequest& request, std::string& error,
                            std::string* note = nullptr);
// The command as it travels to the running copy: its name ("record", ...), then for Keep and
// Mark a blank and the argument when there is one; and back. Parsing refuses (RCMD_NONE) an
// unknown name, an argument where none is taken and seconds that are not a positive whole
// number; a mark's text is made safe.
std::string RemoteRequestText(const RemoteRequest& request);
RemoteRequest RemoteRequestNamed(const std::string& text);
// The name a command is known by on the bus and in the desktop's actions: "record", ...
const char* RemoteCommandName(RemoteCommand command);
RemoteCommand RemoteCommandNamed(const std::string& name);

struct RemoteDecision {
    int exitCode = kRemoteDone;
    RemoteCommand deliver = RCMD_NONE;  // RCMD_RECORD, RCMD_STOP, RCMD_NEW, RCMD_KEEP, RCMD_MARK or RCMD_VIEW once accepted
    std::string text;                 // refused: why, in Japanese and English; status: the report
};

// Whether `command` can be carried out now by a window in `status`, with a modal question of
// the program open or not. Toggle becomes Record or Stop; Status reports.
RemoteDecision DecideRemoteCommand(RemoteCommand command, const REMOTESTATUS& status, bool questionOpen);

// The messages a sender prints, in Japanese and English, each one line.
std::string NoCopyRunningText();
std::string NoAnswerText();

}  // namespace ui
