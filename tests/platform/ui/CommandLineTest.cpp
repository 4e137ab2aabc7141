// The command line and the folder a start from the menu records in.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/ui/CommandLine.h"
#include "platform/file/SoundMark.h"
#include "platform/ui/RemoteCommand.h"

namespace {

namespace fs = std::filesystem;

// Checks how a start of the program is interpreted: which arguments end it at once and with what
// exit code, which folder it then works in, and which arguments are commands for a copy already
// running. A command is parsed into a request, turned into text, read back from that text, and
// separately decided on against the window's state. The tests are driven by tables of cases. Those
// for the start folder share a fixture, because they change the working folder and environment of
// the whole test process.
struct ArgsCase {
    std::vector<std::string> args;
    bool handled;
    int exitCode;
};

// HandleCommandLine returns true when it has dealt with the arguments itself, and only then is its
// exit code compared. The first row, with no arguments, is left unhandled, so its 0 is not looked
// at.
TEST(CommandLine, HelpAndVersionExitZeroAnythingElseIsRefusedWithTwo)
{
    // Each option is accepted only when alone: --help and --version succeed singly, yet together
    // they give 2.
    const ArgsCase cases[] = {
        {{}, false, 0},
        {{"--help"}, true, 0},
        {{"--version"}, true, 0},
        {{"--bogus"}, true, 2},
        {{"take.wav"}, true, 2},
        {{"--help", "--version"}, true, 2},
        {{"-platform", "xcb"}, true, 2},
    };
    for (const ArgsCase& c : cases) {
        // The program name fills argv[0], so argc is one more than the case's arguments. The other
        // pointers refer to strings owned by the case, which outlives the call.
        std::vector<char*> argv{const_cast<char*>("corvantis")};
        for (const std::string& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // Starts at a value no row expects, so a handled command line that leaves the exit code
        // unset fails the comparison.
        int exitCode = -1;
        const bool handled = ui::HandleCommandLine(static_cast<int>(argv.size()), argv.data(), exitCode);
        EXPECT_EQ(handled, c.handled) << (c.args.empty() ? "(none)" : c.args[0]);
        if (handled) {
            EXPECT_EQ(exitCode, c.exitCode) << c.args[0];
        }
    }
}

// A home folder of its own, with the working folder and environment put back afterwards.
class StartFolder : public ::testing::Test {
protected:
    // HOME points at an empty folder and XDG_CONFIG_HOME is cleared, so that the settings are
    // looked up under HOME/.config, where UserDirs writes them, and not in the real user's files.
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the chosen name over the X's in place.
        char tmpl[] = "/tmp/corv-home-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // current_path reports a path with links resolved. Without the same here, the comparisons
        // would fail on a system where /tmp is a link.
        home = fs::canonical(tmpl);
        before = fs::current_path();
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        // Neither the home nor the music folder, so a test can tell whether the call moved.
        fs::current_path("/");
    }
    void TearDown() override
    {
        // Goes back first, so that the process is not standing inside the folder about to be
        // removed.
        fs::current_path(before);
        ::unsetenv("CORVANTIS_START");
        fs::remove_all(home);
    }
    // Replaces the settings file with one holding just this line after a comment. The stream is a
    // temporary, so the file is written and closed before the caller goes on.
    void UserDirs(const std::string& line)
    {
        fs::create_directories(home / ".config");
        std::ofstream(home / ".config/user-dirs.dirs") << "# written by a test\n" << line << "\n";
    }

    // The resolved temporary home, and the working folder to return to.
    fs::path home, before;
};

TEST_F(StartFolder, FromTheMenuTheMusicFolderIsMadeAndEntered)
{
    // The folder is not made beforehand, so ending up in it proves that the call created it and
    // expanded $HOME.
    UserDirs("XDG_MUSIC_DIR=\"$HOME/音楽\"");
    ::setenv("CORVANTIS_START", "menu", 1);
    ui::EnterStartFolder();
    EXPECT_EQ(fs::current_path(), home / "音楽");
    // The variable must be gone after use; otherwise child processes would inherit it and take
    // themselves for menu starts.
    EXPECT_EQ(std::getenv("CORVANTIS_START"), nullptr) << "handed on to what the program starts";
}

TEST_F(StartFolder, FromTheMenuWithoutAMusicFolderTheHomeFolder)
{
    // No entry at all, an entry naming the home folder itself, and a path that is not absolute:
    // each ends in the home folder.
    for (const std::string& line : {std::string(), std::string("XDG_MUSIC_DIR=\"$HOME/\""),
                                    std::string("XDG_MUSIC_DIR=\"relative\"")}) {
        UserDirs(line);
        // The previous round ended in the home folder; without this step a call that did nothing
        // would pass. The variable is set again because the call removes it.
        fs::current_path("/");
        ::setenv("CORVANTIS_START", "menu", 1);
        ui::EnterStartFolder();
        EXPECT_EQ(fs::current_path(), home) << line;
    }
}

TEST_F(StartFolder, FromAShellTheFolderStays)
{
    // A usable music folder is configured, so only the missing CORVANTIS_START keeps the call from
    // making and entering it.
    UserDirs("XDG_MUSIC_DIR=\"$HOME/Music\"");
    ui::EnterStartFolder();
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    EXPECT_FALSE(fs::exists(home / "Music"));
}

}  // namespace

// What a command from outside meets in the window: carried out as which button, or refused with
// status 3 and the reason.
TEST(RemoteCommand, EachCommandIsCarriedOutOrRefusedByTheWindowsState)
{
    // The first fields describe the command and the window's state, the later ones the decision.
    // `deliver` is the command to carry out, RCMD_NONE when there is nothing to do, and `says` is
    // a part of the reply.
    struct Case {
        const char* what;
        RemoteCommand command;
        BOOL recording, writingOut;
        const char* name;
        bool question;
        int exitCode;
        RemoteCommand deliver;
        const char* says;
        bool nothingYet = false;  // recording, but no sound has reached the ring yet
    };
    // The rows also fix which commands skip which checks. Status and view succeed even during a
    // write-out or with a question open; mark needs a recording but neither a name nor any sound.
    // Toggle is delivered as what it resolves to: idle gives RCMD_RECORD, recording gives
    // RCMD_STOP. Where both an open question and missing sound would refuse, the question is the
    // reason given.
    const Case cases[] = {
        {"record when idle", RCMD_RECORD, FALSE, FALSE, "take.wav", false, 0, RCMD_RECORD, ""},
        {"record when recording", RCMD_RECORD, TRUE, FALSE, "take.wav", false, 3, RCMD_NONE, "already recording"},
        {"stop when recording", RCMD_STOP, TRUE, FALSE, "take.wav", false, 0, RCMD_STOP, ""},
        {"stop when idle", RCMD_STOP, FALSE, FALSE, "take.wav", false, 3, RCMD_NONE, "not recording"},
        {"new when recording", RCMD_NEW, TRUE, FALSE, "take.wav", false, 0, RCMD_NEW, ""},
        {"new when idle", RCMD_NEW, FALSE, FALSE, "take.wav", false, 3, RCMD_NONE, "not recording"},
        {"toggle when idle records", RCMD_TOGGLE, FALSE, FALSE, "take.wav", false, 0, RCMD_RECORD, ""},
        {"toggle when recording stops", RCMD_TOGGLE, TRUE, FALSE, "take.wav", false, 0, RCMD_STOP, ""},
        {"new during a write-out", RCMD_NEW, TRUE, TRUE, "take.wav", false, 3, RCMD_NONE, "written out"},
        {"stop during a write-out", RCMD_STOP, TRUE, TRUE, "take.wav", false, 3, RCMD_NONE, "written out"},
        {"new with a question open", RCMD_NEW, TRUE, FALSE, "take.wav", true, 3, RCMD_NONE, "answer"},
        {"record with a question open", RCMD_RECORD, FALSE, FALSE, "take.wav", true, 3, RCMD_NONE, "answer"},
        {"record without a name", RCMD_RECORD, FALSE, FALSE, "", false, 3, RCMD_NONE, "no file name"},
        {"new without a name", RCMD_NEW, TRUE, FALSE, "", false, 3, RCMD_NONE, "no file name"},
        {"stop without a name", RCMD_STOP, TRUE, FALSE, "", false, 3, RCMD_NONE, "no file name"},
        {"status during a write-out", RCMD_STATUS, TRUE, TRUE, "take.wav", true, 0, RCMD_NONE, "writing out"},
        {"new before any sound", RCMD_NEW, TRUE, FALSE, "take.wav", false, 3, RCMD_NONE,
         "まだ何も録音されていません / nothing recorded yet", true},
        {"stop before any sound", RCMD_STOP, TRUE, FALSE, "take.wav", false, 3, RCMD_NONE, "nothing recorded yet", true},
        {"toggle before any sound", RCMD_TOGGLE, TRUE, FALSE, "take.wav", false, 3, RCMD_NONE, "nothing recorded yet",
         true},
        {"a question comes before no sound", RCMD_NEW, TRUE, FALSE, "take.wav", true, 3, RCMD_NONE, "answer", true},
        {"status before any sound", RCMD_STATUS, TRUE, FALSE, "take.wav", false, 0, RCMD_NONE, "recording", true},
        {"keep when recording", RCMD_KEEP, TRUE, FALSE, "take.wav", false, 0, RCMD_KEEP, ""},
        {"keep when idle", RCMD_KEEP, FALSE, FALSE, "take.wav", false, 3, RCMD_NONE, "not recording"},
        {"keep during a write-out", RCMD_KEEP, TRUE, TRUE, "take.wav", false, 3, RCMD_NONE, "written out"},
        {"keep with a question open", RCMD_KEEP, TRUE, FALSE, "take.wav", true, 3, RCMD_NONE, "answer"},
        {"keep without a name", RCMD_KEEP, TRUE, FALSE, "", false, 3, RCMD_NONE, "no file name"},
        {"mark when recording", RCMD_MARK, TRUE, FALSE, "take.wav", false, 0, RCMD_MARK, ""},
        {"mark without a name", RCMD_MARK, TRUE, FALSE, "", false, 0, RCMD_MARK, ""},
        {"mark when idle", RCMD_MARK, FALSE, FALSE, "take.wav", false, 3, RCMD_NONE, "not recording"},
        {"mark during a write-out", RCMD_MARK, TRUE, TRUE, "take.wav", false, 3, RCMD_NONE, "written out"},
        {"keep before any sound", RCMD_KEEP, TRUE, FALSE, "take.wav", false, 3, RCMD_NONE, "nothing recorded yet", true},
        {"mark before any sound", RCMD_MARK, TRUE, FALSE, "take.wav", false, 0, RCMD_MARK, "", true},
        // Only a window opens: whatever the state, with or without a name.
        {"view when idle", RCMD_VIEW, FALSE, FALSE, "", false, 0, RCMD_VIEW, ""},
        {"view during a write-out", RCMD_VIEW, TRUE, TRUE, "take.wav", false, 0, RCMD_VIEW, ""},
        {"view with a question open", RCMD_VIEW, TRUE, FALSE, "take.wav", true, 0, RCMD_VIEW, ""},
    };
    for (const Case& c : cases) {
        REMOTESTATUS status;
        status.bRecording = c.recording;
        status.bWritingOut = c.writingOut;
        // Sound can exist only while recording, so idle rows have none without saying so.
        status.bHasSound = c.recording && !c.nothingYet;
        status.strFileName = c.name;
        const ui::RemoteDecision d = ui::DecideRemoteCommand(c.command, status, c.question);
        EXPECT_EQ(d.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(d.deliver, c.deliver) << c.what;
        // Searches for a part of the text, so an empty `says` matches whatever the reply is.
        EXPECT_NE(d.text.find(c.says), std::string::npos) << c.what << ": " << d.text;
    }
}

// Parsing has three results: a command, RCMD_NONE with success for arguments that are not a remote
// command, such as --help, and failure with an error text for a bad value to --keep.
TEST(RemoteCommand, OnlyAKnownOptionWithWhatItTakesIsACommand)
{
    struct Case {
        std::vector<std::string> args;
        RemoteCommand command;
        int seconds;
        std::string text;
        bool usageError;  // exit 2 before any copy is asked
    };
    // A bare --keep gives 0 seconds and an explicit 0 is refused, so 0 in a request can only mean
    // that no number was given. Digits are read as decimal, making "007" 7, and a number too large
    // is lowered to kKeepMostSeconds instead of refused. Mark text comes out cleaned and cut to
    // kMaxMarkText.
    const Case cases[] = {
        {{"--record"}, RCMD_RECORD, 0, "", false},
        {{"--stop"}, RCMD_STOP, 0, "", false},
        {{"--new"}, RCMD_NEW, 0, "", false},
        {{"--toggle"}, RCMD_TOGGLE, 0, "", false},
        {{"--status"}, RCMD_STATUS, 0, "", false},
        {{"--help"}, RCMD_NONE, 0, "", false},
        {{"record"}, RCMD_NONE, 0, "", false},
        {{"--new", "x"}, RCMD_NONE, 0, "", false},
        {{}, RCMD_NONE, 0, "", false},
        {{"--keep"}, RCMD_KEEP, 0, "", false},
        {{"--keep", "30"}, RCMD_KEEP, 30, "", false},
        {{"--keep", "007"}, RCMD_KEEP, 7, "", false},
        {{"--keep", "99999999999999999999999"}, RCMD_KEEP, ui::kKeepMostSeconds, "", false},
        {{"--keep", "0"}, RCMD_NONE, 0, "", true},
        {{"--keep", "-3"}, RCMD_NONE, 0, "", true},
        {{"--keep", "1e9"}, RCMD_NONE, 0, "", true},
        {{"--keep", "abc"}, RCMD_NONE, 0, "", true},
        {{"--keep", ""}, RCMD_NONE, 0, "", true},
        {{"--keep", "+5"}, RCMD_NONE, 0, "", true},
        {{"--keep", "2.5"}, RCMD_NONE, 0, "", true},
        {{"--keep", "5", "6"}, RCMD_NONE, 0, "", false},  // not a command: an unknown argument
        {{"--mark"}, RCMD_MARK, 0, "", false},
        {{"--mark", "拍手"}, RCMD_MARK, 0, "拍手", false},
        {{"--mark", "a\nb\x01" "c"}, RCMD_MARK, 0, "a b c", false},
        {{"--mark", "\xFF"}, RCMD_MARK, 0, "\xEF\xBF\xBD", false},
        {{"--mark", std::string(100000, 'x')}, RCMD_MARK, 0, std::string(kMaxMarkText, 'x'), false},
        {{"--view"}, RCMD_VIEW, 0, "", false},
        {{"--view", "x"}, RCMD_NONE, 0, "", false},
    };
    for (const Case& c : cases) {
        // Cut to 30 bytes, so that the 100000-byte mark does not flood a failure message.
        const std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1].substr(0, 30) : "");
        std::vector<char*> argv{const_cast<char*>("corvantis")};
        for (const std::string& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        ui::RemoteRequest request;
        std::string error;
        const bool parsed = ui::ParseRemoteCommandLine(static_cast<int>(argv.size()), argv.data(), request, error);
        // Failure is kept for usage errors; an unknown argument still parses, as RCMD_NONE.
        EXPECT_EQ(!parsed, c.usageError) << what;
        EXPECT_EQ(error.empty(), !c.usageError) << what << ": " << error;
        if (c.usageError) {
            EXPECT_NE(error.find("positive whole number"), std::string::npos) << error;
            // After a usage error the request is not examined, only the message.
            continue;
        }
        EXPECT_EQ(request.command, c.command) << what;
        EXPECT_EQ(request.args.nSeconds, c.seconds) << what;
        EXPECT_EQ(std::string(request.args.strText.GetString()), c.text) << what;
        // It travels to the running copy as text and arrives as it went.
        if (c.command != RCMD_NONE) {
            // The text form must carry all three parts: the command, the seconds and the mark's
            // text. RCMD_NONE is left out, since there is nothing to send.
            const ui::RemoteRequest arrived = ui::RemoteRequestNamed(ui::RemoteRequestText(request));
            EXPECT_EQ(arrived.command, request.command) << what;
            EXPECT_EQ(arrived.args.nSeconds, request.args.nSeconds) << what;
            EXPECT_EQ(arrived.args.strText, request.args.strText) << what;
        }
    }
    // What arrives from outside is checked again: no seconds of 0, no argument where none is taken.
    EXPECT_EQ(ui::RemoteRequestNamed("keep 0").command, RCMD_NONE);
    // A malformed argument voids the whole request; it is not read as a bare "keep".
    EXPECT_EQ(ui::RemoteRequestNamed("keep x").command, RCMD_NONE);
    EXPECT_EQ(ui::RemoteRequestNamed("stop now").command, RCMD_NONE);
    // Mark text is cleaned on arrival too: the escape character becomes a blank, which is then
    // trimmed from the front, leaving "[2Jx".
    EXPECT_EQ(std::string(ui::RemoteRequestNamed("mark \x1b[2Jx").args.strText.GetString()), "[2Jx");
}
