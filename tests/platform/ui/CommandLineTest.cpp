// The command line and the folder a start from the menu records in.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/ui/CommandLine.h"

namespace {

namespace fs = std::filesystem;

// Checks how the program answers its command line and which working folder it starts in. A table
// pairs argument lists with whether the program stops there and with which exit code. The folder
// tests write a user-dirs.dirs file into a throwaway home, set CORVANTIS_START or leave it unset,
// call ui::EnterStartFolder and look at the process's working folder.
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
        // The program's name takes argv[0], so the empty list is passed with a count of 1.
        std::vector<char*> argv{const_cast<char*>("corvantis")};
        for (const std::string& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // No case expects -1, so a handled line that leaves the code unset fails.
        int exitCode = -1;
        const bool handled = ui::HandleCommandLine(static_cast<int>(argv.size()), argv.data(), exitCode);
        EXPECT_EQ(handled, c.handled) << (c.args.empty() ? "(none)" : c.args[0]);
        if (handled)
            EXPECT_EQ(exitCode, c.exitCode) << c.args[0];
    }
}

// A home folder of its own, with the working folder and environment put back afterwards.
class StartFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/corv-home-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // The working folder is reported with links resolved; without this the comparisons would
        // fail where /tmp is a link.
        home = fs::canonical(tmpl);
        before = fs::current_path();
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        fs::current_path("/");
    }
    void TearDown() override
    {
        // Leaves the home folder before it is deleted, so the process does not stay in a removed
        // directory.
        fs::current_path(before);
        ::unsetenv("CORVANTIS_START");
        fs::remove_all(home);
    }
    void UserDirs(const std::string& line)
    {
        // An existing folder is accepted and the file is overwritten, so a test can call this
        // again with another line.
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
    // No entry at all, the home folder itself, and a path that is not absolute: all three fall
    // back to home.
    for (const std::string& line : {std::string(), std::string("XDG_MUSIC_DIR=\"$HOME/\""),
                                    std::string("XDG_MUSIC_DIR=\"relative\"")}) {
        UserDirs(line);
        // Back to the root, so the previous round's result cannot pass for this one's.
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
    // CORVANTIS_START is not set here, so the configured music folder is neither entered nor made.
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    EXPECT_FALSE(fs::exists(home / "Music"));
}

}  // namespace
