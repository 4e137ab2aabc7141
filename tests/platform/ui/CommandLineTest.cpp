// The command line and the folder a start from the menu records in.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/ui/CommandLine.h"
#include "platform/ui/RemoteCommand.h"

namespace {

namespace fs = std::filesystem;

struct ArgsCase {
    std::vector<std::string> args;
    bool handled;
    int exitCode;
};

TEST(CommandLine, HelpAndVersionExitZeroAnythingElseIsRefusedWithTwo)
{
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
        std::vector<char*> argv{const_cast<char*>("corvantis")};
        for (const std::string& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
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
    void SetUp() override
    {
        char tmpl[] = "/tmp/corv-home-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        home = fs::canonical(tmpl);
        before = fs::current_path();
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        fs::current_path("/");
    }
    void TearDown() override
    {
        fs::current_path(before);
        ::unsetenv("CORVANTIS_START");
        fs::remove_all(home);
    }
    void UserDirs(const std::string& line)
    {
        fs::create_directories(home / ".config");
        std::ofstream(home / ".config/user-dirs.dirs") << "# written by a test\n" << line << "\n";
    }

    fs::path home, before;
};

TEST_F(StartFolder, FromTheMenuTheMusicFolderIsMadeAndEntered)
{
    UserDirs("XDG_MUSIC_DIR=\"$HOME/音楽\"");
    ::setenv("CORVANTIS_START", "menu", 1);
    ui::EnterStartFolder();
    EXPECT_EQ(fs::current_path(), home / "音楽");
    EXPECT_EQ(std::getenv("CORVANTIS_START"), nullptr) << "handed on to what the program starts";
}

TEST_F(StartFolder, FromTheMenuWithoutAMusicFolderTheHomeFolder)
{
    for (const std::string& line : {std::string(), std::string("XDG_MUSIC_DIR=\"$HOME/\""),
                                    std::string("XDG_MUSIC_DIR=\"relative\"")}) {
        UserDirs(line);
        fs::current_path("/");
        ::setenv("CORVANTIS_START", "menu", 1);
        ui::EnterStartFolder();
        EXPECT_EQ(fs::current_path(), home) << line;
    }
}

TEST_F(StartFolder, FromAShellTheFolderStays)
{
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
    };
    for (const Case& c : cases) {
        REMOTESTATUS status;
        status.bRecording = c.recording;
        status.bWritingOut = c.writingOut;
        status.bHasSound = c.recording && !c.nothingYet;
        status.strFileName = c.name;
        const ui::RemoteDecision d = ui::DecideRemoteCommand(c.command, status, c.question);
        EXPECT_EQ(d.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(d.deliver, c.deliver) << c.what;
        EXPECT_NE(d.text.find(c.says), std::string::npos) << c.what << ": " << d.text;
    }
}

TEST(RemoteCommand, OnlyASingleKnownOptionIsACommand)
{
    const std::pair<std::vector<std::string>, RemoteCommand> cases[] = {
        {{"--record"}, RCMD_RECORD}, {{"--stop"}, RCMD_STOP}, {{"--new"}, RCMD_NEW},   {{"--toggle"}, RCMD_TOGGLE},
        {{"--status"}, RCMD_STATUS}, {{"--help"}, RCMD_NONE}, {{"record"}, RCMD_NONE}, {{"--new", "x"}, RCMD_NONE},
        {{}, RCMD_NONE},
    };
    for (const auto& [args, expected] : cases) {
        std::vector<char*> argv{const_cast<char*>("corvantis")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        EXPECT_EQ(ui::RemoteCommandOf(static_cast<int>(argv.size()), argv.data()), expected)
            << (args.empty() ? "(none)" : args[0]);
    }
}
