// Commands to the running copy on Windows: the command line sends WM_COPYDATA to the main window
// of the copy, which the window's procedure answers at once by WM_COPYDATA to the sender's own
// message-only window. WM_COPYDATA carries its data across processes without shared memory or a
// pipe to name and secure, and a copy is found by its main window, which exists exactly while
// it can take commands. The main window carries a property named by the application id, by
// which the command line finds the copies; only copies and senders of this user take part.

#include "platform/ui/RemoteServer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/AppId.h"
#include "platform/ui/win32/Console.h"
#include "platform/ui/win32/Remote.h"
#include "platform/ui/win32/NotifyIcon.h"
#include "platform/ui/win32/Text.h"
#include "platform/ui/win32/WindowTable.h"

namespace ui {
namespace {

constexpr ULONG_PTR kRequest = 0x43525651;  // "CRVQ": a command or "folder" for the copy
constexpr ULONG_PTR kReply = 0x43525652;    // "CRVR": its exit status, a newline, its text
constexpr UINT WM_REMOTEDELIVER = WM_APP + 0x3F02;
constexpr UINT kAnswerTimeoutMs = 20000;
constexpr UINT kStartPollMs = 100;

bool g_pending = false;
REMOTEARGS g_args;  // what the pending command takes (Keep, Mark)
HWND g_marked = nullptr;
RemoteCommand g_startCommand = RCMD_NONE;
int g_calm = 0;

const wchar_t* PropertyName()
{
    static const std::wstring name = Wide(kAppId);
    return name.c_str();
}

// The SID of a process's user, as text; empty when it cannot be read.
std::wstring UserOf(DWORD pid)
{
    std::wstring user;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return user;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            const auto* info = reinterpret_cast<const TOKEN_USER*>(buffer.data());
            // The SID's bytes are compared as they are.
            const DWORD length = GetLengthSid(info->User.Sid);
            const auto* bytes = static_cast<const BYTE*>(info->User.Sid);
            user.assign(bytes, bytes + length);
        }
        CloseHandle(token);
    }
    CloseHandle(process);
    return user;
}

bool SameUser(HWND window)
{
    DWORD pid = 0;
    if (!window || !GetWindowThreadProcessId(window, &pid) || !pid)
        return false;
    static const std::wstring mine = UserOf(GetCurrentProcessId());
    return !mine.empty() && UserOf(pid) == mine;
}

std::string CurrentFolder()
{
    wchar_t buf[MAX_PATH * 4] = L"";
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buf)), buf);
    return n && n < std::size(buf) ? Utf8(buf) : std::string();
}

RemoteDecision Decide(const RemoteRequest& request)
{
    const RemoteCommand command = request.command;
    RemoteDecision refused;
    refused.exitCode = kRemoteRefused;
    if (command == RCMD_NONE) {
        refused.text = "そのコマンドはありません / no such command";
        return refused;
    }
    if (g_pending || g_startCommand != RCMD_NONE) {
        refused.text = "前のコマンドをまだ処理しています / the command before is still being carried out";
        return refused;
    }
    const HWND main = MainWindow();
    REMOTESTATUS status;
    SendMessageW(main, WM_REMOTESTATUS, 0, reinterpret_cast<LPARAM>(&status));
    // A modal box or dialog over the main window disables it until it is answered.
    RemoteDecision d = DecideRemoteCommand(command, status, !IsWindowEnabled(main));
    if (d.deliver != RCMD_NONE) {
        // Handed over after the answer has gone out: the command may ask a question, whose loop
        // must not hold the sender's answer.
        g_pending = true;
        g_args = request.args;
        PostMessageW(main, WM_REMOTEDELIVER, d.deliver, 0);
    }
    return d;
}

void Answer(HWND main, HWND sender, int exitCode, const std::string& text)
{
    const std::string reply = std::to_string(exitCode) + "\n" + text;
    COPYDATASTRUCT data{kReply, static_cast<DWORD>(reply.size()), const_cast<char*>(reply.data())};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(sender, WM_COPYDATA, reinterpret_cast<WPARAM>(main), reinterpret_cast<LPARAM>(&data),
                        SMTO_NORMAL, kAnswerTimeoutMs, &ignored);
}

LRESULT OnRequest(HWND main, HWND sender, const COPYDATASTRUCT* data)
{
    if (!data || data->dwData != kRequest || !IsWindow(sender) || !SameUser(sender))
        return FALSE;
    const std::string what(static_cast<const char*>(data->lpData), data->cbData);
    if (what == "folder") {
        Answer(main, sender, kRemoteDone, CurrentFolder());
        return TRUE;
    }
    const RemoteDecision d = Decide(RemoteRequestNamed(what));
    Answer(main, sender, d.exitCode, d.text);
    return TRUE;
}

// The command a copy was started for, handed to the main window once it shows, enabled (no
// question over it, such as the offer of a recording left by a crash), twice in a row.
void CALLBACK StartTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    const HWND main = MainWindow();
    if (!main || !IsWindowVisible(main) || !IsWindowEnabled(main)) {
        g_calm = 0;
        return;
    }
    if (++g_calm < 2)
        return;
    KillTimer(nullptr, id);
    const RemoteCommand command = g_startCommand;
    g_startCommand = RCMD_NONE;
    SendMessageW(main, WM_REMOTECOMMAND, command, TRUE);
}

// The sender's side: the answer that the copy sends back.
struct Reply {
    bool got = false;
    int exitCode = kRemoteRefused;
    std::string text;
};
Reply* t_reply = nullptr;

LRESULT CALLBACK ReplyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA && t_reply) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data && data->dwData == kReply && SameUser(reinterpret_cast<HWND>(wParam))) {
            const std::string all(static_cast<const char*>(data->lpData), data->cbData);
            const std::size_t nl = all.find('\n');
            t_reply->got = true;
            t_reply->exitCode = std::atoi(all.substr(0, nl).c_str());
            t_reply->text = nl == std::string::npos ? std::string() : all.substr(nl + 1);
            return TRUE;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct Copy {
    HWND window;
    FILETIME started;
};

BOOL CALLBACK CollectCopy(HWND window, LPARAM lParam)
{
    if (!GetPropW(window, PropertyName()) || !SameUser(window))
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    FILETIME created{}, exited{}, kernel{}, user{};
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        GetProcessTimes(process, &created, &exited, &kernel, &user);
        CloseHandle(process);
    }
    reinterpret_cast<std::vector<Copy>*>(lParam)->push_back({window, created});
    return TRUE;
}

// Sends `what` to a copy and waits for its answer; false when it gave none.
bool Ask(HWND reply, HWND copy, const std::string& what, Reply& answer)
{
    answer = Reply{};
    t_reply = &answer;
    COPYDATASTRUCT data{kRequest, static_cast<DWORD>(what.size()), const_cast<char*>(what.data())};
    DWORD_PTR taken = 0;
    // SMTO_NORMAL: the answer, sent to our window meanwhile, is taken while this waits.
    const LRESULT sent = SendMessageTimeoutW(copy, WM_COPYDATA, reinterpret_cast<WPARAM>(reply),
                                             reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kAnswerTimeoutMs, &taken);
    t_reply = nullptr;
    return sent && taken && answer.got;
}

void Say(const std::string& text) { WriteStd(STD_ERROR_HANDLE, "Corvantis: " + text + "\r\n"); }

}  // namespace

bool RemoteWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    const HWND main = MainWindow();
    if (!main || hwnd != main)
        return false;
    if (g_marked != main) {
        g_marked = main;
        SetPropW(main, PropertyName(), reinterpret_cast<HANDLE>(1));
    }
    switch (message) {
    case WM_COPYDATA:
        result = OnRequest(main, reinterpret_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        return true;
    case WM_REMOTEDELIVER:
        g_pending = false;
        SendMessageW(main, WM_REMOTECOMMAND, wParam,
                     wParam == RCMD_KEEP || wParam == RCMD_MARK ? reinterpret_cast<LPARAM>(&g_args) : FALSE);
        result = 0;
        return true;
    case WM_DESTROY:
        RemovePropW(main, PropertyName());
        RemoveNotifyIcon(main);
        g_marked = nullptr;
        return false;
    default:
        return false;
    }
}

void StartRemoteServer(RemoteCommand startCommand)
{
    if (startCommand == RCMD_TOGGLE)
        startCommand = RCMD_RECORD;
    if (startCommand != RCMD_RECORD && startCommand != RCMD_VIEW)
        return;
    g_startCommand = startCommand;
    SetTimer(nullptr, 0, kStartPollMs, StartTimer);
}

int SendRemoteCommand(const RemoteRequest& request, int, char**)
{
    const RemoteCommand command = request.command;
    const bool starts = command == RCMD_RECORD || command == RCMD_TOGGLE || command == RCMD_VIEW;
    std::vector<Copy> copies;
    EnumWindows(CollectCopy, reinterpret_cast<LPARAM>(&copies));
    if (copies.empty()) {
        if (starts)
            return -1;
        Say(NoCopyRunningText());
        return kRemoteNoCopy;
    }
    std::stable_sort(copies.begin(), copies.end(),
                     [](const Copy& a, const Copy& b) { return CompareFileTime(&a.started, &b.started) < 0; });

    WNDCLASSW wc{};
    wc.lpfnWndProc = ReplyProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvantisRemoteReply";
    RegisterClassW(&wc);
    const HWND reply = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!reply) {
        Say(NoAnswerText());
        return kRemoteRefused;
    }
    HWND target = copies.front().window;
    if (copies.size() > 1) {
        const std::wstring here = Wide(CurrentFolder());
        for (const Copy& copy : copies) {
            Reply folder;
            if (Ask(reply, copy.window, "folder", folder) && CompareStringOrdinal(Wide(folder.text).c_str(), -1,
                                                                                   here.c_str(), -1, TRUE) == CSTR_EQUAL) {
                target = copy.window;
                break;
            }
        }
    }
    Reply answer;
    const bool answered = Ask(reply, target, RemoteRequestText(request), answer);
    DestroyWindow(reply);
    if (!answered) {
        if (!IsWindow(target)) {
            if (starts)
                return -1;
            Say(NoCopyRunningText());
            return kRemoteNoCopy;
        }
        Say(NoAnswerText());
        return kRemoteRefused;
    }
    if (answer.exitCode == kRemoteDone) {
        if (!answer.text.empty()) {
            std::string text;
            for (char c : answer.text)
                text += c == '\n' ? std::string("\r\n") : std::string(1, c);
            WriteStd(STD_OUTPUT_HANDLE, text);
        }
    } else {
        Say(answer.text);
    }
    return answer.exitCode;
}

}  // namespace ui
