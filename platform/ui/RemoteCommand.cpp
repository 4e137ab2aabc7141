#include "platform/ui/RemoteCommand.h"

#include <cstring>

namespace ui {
namespace {

struct Named {
    RemoteCommand command;
    const char* name;
};
constexpr Named kCommands[] = {
    {RCMD_RECORD, "record"}, {RCMD_STOP, "stop"}, {RCMD_NEW, "new"}, {RCMD_TOGGLE, "toggle"}, {RCMD_STATUS, "status"},
};

RemoteDecision Refused(const char* japanese, const char* english)
{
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

RemoteCommand RemoteCommandOf(int argc, char** argv)
{
    if (argc != 2 || std::strncmp(argv[1], "--", 2) != 0)
        return RCMD_NONE;
    return RemoteCommandNamed(argv[1] + 2);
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
    for (const Named& n : kCommands)
        if (name == n.name)
            return n.command;
    return RCMD_NONE;
}

RemoteDecision DecideRemoteCommand(RemoteCommand command, const REMOTESTATUS& status, bool questionOpen)
{
    if (command == RCMD_STATUS) {
        RemoteDecision d;
        d.text = StatusReport(status);
        return d;
    }
    if (command == RCMD_TOGGLE)
        command = status.bRecording ? RCMD_STOP : RCMD_RECORD;
    if (command == RCMD_NONE)
        return Refused("そのコマンドはありません", "no such command");
    // Checked in this order: what the user must do in the window first comes first.
    if (status.bWritingOut)
        return Refused("録音を書き出している最中です。書き出しが終わってからもう一度送ってください",
                       "a recording is being written out; send the command again when it is done");
    if (questionOpen)
        return Refused("Corvantis のウィンドウが質問やメッセージへの答えを待っています。先にそれに答えてください",
                       "Corvantis is waiting for an answer in its window; answer it first");
    if (command == RCMD_RECORD && status.bRecording)
        return Refused("既に録音しています", "already recording");
    if ((command == RCMD_STOP || command == RCMD_NEW) && !status.bRecording)
        return Refused("録音していません", "not recording");
    if (status.strFileName.IsEmpty())
        return Refused("ファイル名が指定されていません。Corvantis のウィンドウでファイル名を入力してください",
                       "no file name is given; type one into the Corvantis window");
    // A file without sound would only use up a number of the name: the recording goes on as it
    // is, and the same command a moment later writes what came meanwhile.
    if ((command == RCMD_STOP || command == RCMD_NEW) && !status.bHasSound)
        return Refused("まだ何も録音されていません", "nothing recorded yet");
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
