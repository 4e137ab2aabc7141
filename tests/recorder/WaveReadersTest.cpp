// WAVE files written by Save, opened by readers that share no code with the program.

#include "tests/recorder/RecorderTestSupport.h"

#include <sys/wait.h>

namespace rectest {
namespace {

struct ReaderCase {
    const char* name;
    DWORD captured;  // buffers that reached a 60-second ring
    DWORD firstKept;
    DWORD kept;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class WaveReadersTest : public RecorderTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(WaveReadersTest, SoxiAndPythonWaveReadPcm16StereoWithTheFramesSaved)
{
    const ReaderCase c = GetParam();
    ASSERT_TRUE(StartRing(60));
    Capture(0, c.captured);
    const std::string out = Path("read me.wav");
    ASSERT_TRUE(rec->Save(out.c_str()));

    const std::string command = std::string("python3 '") + CORV_WAVE_READERS_SCRIPT + "' '" + out + "' " +
                                std::to_string(c.kept * kFramesPerBuf) +
                                " --counter-first " + std::to_string(c.firstKept * kFramesPerBuf);
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

INSTANTIATE_TEST_SUITE_P(Files, WaveReadersTest,
                         ::testing::Values(ReaderCase{"Empty", 0, 0, 0}, ReaderCase{"NotWrapped", 100, 0, 100},
                                           ReaderCase{"Wrapped", 656, 10, 646}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rectest
