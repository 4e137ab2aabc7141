/*
 * Turns a command line into a request, the request into one line of text and back, and decides
 * whether the command fits the window's state. The sender uses ParseRemoteCommandLine and
 * RemoteRequestText; RemoteRequestNamed reads that text again, and DecideRemoteCommand yields
 * either a command to deliver or a text with an exit code. One name table serves both directions,
 * and no state is kept between calls.
 */
#include "platform/ui/RemoteCommand.h"

#include <algorithm>
#include <cstring>

#include "platform/file/SoundMark.h"

namespace ui {
namespace {

struct Named {
    RemoteCommand command;
    const char* name;
};
// Searched by command and by name, so a new command needs a row here: without one its name is
// empty and its text parses as RCMD_NONE.
constexpr Named kCommands[] = {
    {RCMD_RECORD, "record"}, {RCMD_STOP, "stop"}, {RCMD_NEW, "new"},   {RCMD_TOGGLE, "toggle"},
    {RCMD_STATUS, "status"}, {RCMD_KEEP, "keep"}, {RCMD_MARK, "mark"},     {RCMD_VIEW, "view"},
};

// The argument stays optional for both: "--keep" and "--keep 30" are accepted, while "--stop 30"
// names no command.
bool TakesArgument(RemoteCommand command) { return command == RCMD_KEEP || command == RCMD_MARK; }

// A positive whole number of decimal digits, as Keep takes it: larger than any ring is all.
bool ParseSeconds(const std::string& text, int& seconds)
{
    if (text.empty() || text.size() > 1000)
        return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Capping at every digit keeps long input from overflowing: 250000 reaches 25000, then
        // 250000, and is cut to 100000. Further digits are cut back to the same value.
        value = std::min<long long>(value * 10 + (c - '0'), kKeepMostSeconds);
    }
    // Zero is refused, also as "000", because nSeconds 0 stands for the whole ring.
    if (value <= 0)
        return false;
    seconds = static_cast<int>(value);
    return true;
}

// An argument as an error message may show it: safe, and short.
std::string Shown(const std::string& text)
{
    // The limit of 40 counts bytes and may split a multi-byte character, so the cut comes before
    // SafeMarkText rather than after it.
    std::string safe = SafeMarkText(text.data(), std::min<std::size_t>(text.size(), 40));
    return text.size() > 40 ? safe + "..." : safe;
}

RemoteDecision Refused(const char* japanese, const char* english)
{
    // Leaves deliver at RCMD_NONE, which together with the exit code tells a refusal from an
    // accepted command.
    RemoteDecision d;
    d.exitCode = kRemoteRefused;
    d.text = std::string(japanese) + " / " + english;
    return d;
}

RemoteDecision Deliver(RemoteCommand command)
{
    RemoteDecision d;
    d.deliver = command;
    return d;
}

std::string StatusReport(const REMOTESTATUS& s)
{
    // Writing out wins when both flags are set, matching the order of checks in
    // DecideRemoteCommand.
    const char* state = s.bWritingOut  ? "書き出し中 / writing out"
                        : s.bRecording ? "録音中 / recording"
                                       : "待機中 / idle";
    std::string text = std::string("状態 / state: ") + state + "\n";
    text += std::string("ファイル / file: ") + s.strFileName.GetString() + "\n";
    text += "リングの長さ / ring length: " + std::to_string(s.nRingSeconds) + " s\n";
    text += "リングの中の音 / ring filled: " + std::to_string(s.nFilledSeconds) + " s\n";
    return text;
}

}  // namespace

bool ParseRemoteCommandLine(int argc, char** argv, RemoteRequest& request, std::string& error,
                            std::string* note)
{
    request = RemoteRequest{};
    error.clear();
    // Anything but one "--" word with at most one argument is left alone: the result is true with
    // RCMD_NONE, not an error.
    if (argc < 2 || argc > 3 || std::strncmp(argv[1], "--", 2) != 0)
        return true;
    const RemoteCommand command = RemoteCommandNamed(argv[1] + 2);
    if (command == RCMD_NONE || (argc == 3 && !TakesArgument(command)))
        return true;
    const std::string argument = argc == 3 ? argv[2] : "";
    // A bare "--keep" skips this test and leaves nSeconds at 0, everything the ring holds.
    if (command == RCMD_KEEP && argc == 3 && !ParseSeconds(argument, request.args.nSeconds)) {
        const std::string shown = Shown(argument);
        error = "--keep の秒数は 1 以上の整数で指定してください（\"";
        error.append(shown).append("\" は使えません） / --keep takes a positive whole number of seconds, not \"");
        error.append(shown).append("\"");
        return false;
    }
    if (command == RCMD_MARK) {
        const std::string safe = SafeMarkText(argument.data(), argument.size());
        if (note && safe != argument) {
            const std::string most = std::to_string(kMaxMarkText);
            *note = "マークの文字列を、制御文字などを除き ";
            note->append(most).append(" バイトまでにして付けます / the mark's text is put without control characters, "
                                      "invalid bytes and anything beyond ");
            note->append(most).append(" bytes");
        }
        request.args.strText = safe.c_str();
    }
    // Set last, so a request that failed above still reads RCMD_NONE.
    request.command = command;
    return true;
}

std::string RemoteRequestText(const RemoteRequest& request)
{
    std::string text = RemoteCommandName(request.command);
    // Zero seconds is sent as plain "keep", since the receiving parser refuses "keep 0"; 30
    // seconds becomes "keep 30".
    if (request.command == RCMD_KEEP && request.args.nSeconds > 0)
        text.append(1, ' ').append(std::to_string(request.args.nSeconds));
    if (request.command == RCMD_MARK && !request.args.strText.IsEmpty())
        text.append(1, ' ').append(request.args.strText.GetString());
    return text;
}

RemoteRequest RemoteRequestNamed(const std::string& text)
{
    RemoteRequest request;
    // Only the first blank separates, so "mark take 2 ok" keeps "take 2 ok" as its text.
    const std::size_t blank = text.find(' ');
    const RemoteCommand command = RemoteCommandNamed(text.substr(0, blank));
    if (blank == std::string::npos) {
        request.command = command;
        return request;
    }
    const std::string argument = text.substr(blank + 1);
    // Bad seconds leave the command at RCMD_NONE, and so does an argument to any other command,
    // such as "stop now", which neither branch accepts.
    if (command == RCMD_KEEP && ParseSeconds(argument, request.args.nSeconds))
        request.command = command;
    if (command == RCMD_MARK) {
        // Cleaned again on this side, because the text arrives from another process.
        request.args.strText = SafeMarkText(argument.data(), argument.size()).c_str();
        request.command = command;
    }
    return request;
}

const char* RemoteCommandName(RemoteCommand command)
{
    for (const Named& n : kCommands)
        if (n.command == command)
            return n.name;
    return "";
}

RemoteCommand RemoteCommandNamed(const std::string& name)
{
    // The match is exact, including case: "Stop" gives RCMD_NONE.
    for (const Named& n : kCommands)
        if (name == n.name)
            return n.command;
    return RCMD_NONE;
}

RemoteDecision DecideRemoteCommand(RemoteCommand command, const REMOTESTATUS& status, bool questionOpen)
{
    // Answered before any check, so a report is given also while writing out or while a question
    // is open.
    if (command == RCMD_STATUS) {
        RemoteDecision d;
        d.text = StatusReport(status);
        return d;
    }
    // Resolved before the checks, so a toggle meets the same refusals as the Record or Stop it
    // becomes. While recording without sound it is refused like Stop.
    if (command == RCMD_TOGGLE)
        command = status.bRecording ? RCMD_STOP : RCMD_RECORD;
    if (command == RCMD_NONE)
        return Refused("そのコマンドはありません", "no such command");
    // Only a window opens, also while idle (it says so) or while a recording is written out.
    if (command == RCMD_VIEW)
        return Deliver(command);
    // Checked in this order: what the user must do in the window first comes first.
    if (status.bWritingOut)
        return Refused("録音を書き出している最中です。書き出しが終わってからもう一度送ってください",
                       "a recording is being written out; send the command again when it is done");
    if (questionOpen)
        return Refused("Corvantis のウィンドウが質問やメッセージへの答えを待っています。先にそれに答えてください",
                       "Corvantis is waiting for an answer in its window; answer it first");
    if (command == RCMD_RECORD && status.bRecording)
        return Refused("既に録音しています", "already recording");
    if ((command == RCMD_STOP || command == RCMD_NEW || command == RCMD_KEEP || command == RCMD_MARK) &&
        !status.bRecording)
        return Refused("録音していません", "not recording");
    // A mark names no file.
    if (command == RCMD_MARK)
        return Deliver(command);
    // Record, Stop, New and Keep get this far, and each needs a name; Record is thus refused
    // before it starts rather than when its file is due.
    if (status.strFileName.IsEmpty())
        return Refused("ファイル名が指定されていません。Corvantis のウィンドウでファイル名を入力してください",
                       "no file name is given; type one into the Corvantis window");
    // A file without sound would only use up a number of the name: the recording goes on as it
    // is, and the same command a moment later writes what came meanwhile.
    if ((command == RCMD_STOP || command == RCMD_NEW || command == RCMD_KEEP) && !status.bHasSound)
        return Refused("まだ何も録音されていません", "nothing recorded yet");
    // Record arrives here without the sound check, as an idle window has nothing recorded yet.
    return Deliver(command);
}

std::string NoCopyRunningText()
{
    return "動いている Corvantis はありません / no copy of Corvantis is running";
}

std::string NoAnswerText()
{
    return "Corvantis が応答しません / Corvantis does not answer";
}

}  // namespace ui
