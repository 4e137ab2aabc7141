// WAVE files written by Save, opened by readers that share no code with the program.

#include "tests/recorder/RecorderTestSupport.h"

#include <sys/wait.h>

namespace rectest {
namespace {

// Records counter frames into a 60-second ring, saves them, and hands the file to a Python script
// whose exit status is the verdict. Each case runs on the ring empty, part full or wrapped.
class WaveReadersTest : public RecorderTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(WaveReadersTest, SoxiAndPythonWaveReadPcm16StereoWithTheFramesSaved)
{
    const SaveCase c = GetParam();
    ASSERT_TRUE(StartRing(60));
    Capture(0, c.captured);
    const std::string out = Path("read me.wav");
    ASSERT_TRUE(rec->Save(out.c_str()));

    // The quotes keep the space in "read me.wav" inside one argument. Counts go over in frames,
    // not buffers: the wrapped case expects 646 buffers' worth, starting 10 buffers in.
    const std::string command = std::string("python3 '") + CORV_WAVE_READERS_SCRIPT + "' '" + out + "' " +
                                std::to_string(c.kept * kFramesPerBuf) +
                                " --counter-first " + std::to_string(c.firstKept * kFramesPerBuf);
    const int status = std::system(command.c_str());
    // WEXITSTATUS means something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

INSTANTIATE_TEST_SUITE_P(Files, WaveReadersTest,
                         ::testing::Values(SaveCase{"Empty", 0, 0, 0}, SaveCase{"NotWrapped", 100, 0, 100},
                                           SaveCase{"Wrapped", 656, 10, 646}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rectest
