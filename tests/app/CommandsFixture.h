#pragma once
// The modeless main dialog of tests/support/DialogFixture.h for the command tests, fed counter
// frames by the frame.

#include <cstdint>
#include <filesystem>

#include "tests/support/DialogFixture.h"
#include "tests/support/WaveBytes.h"

namespace fs = std::filesystem;

using testsupport::AnswerBoxes;
using testsupport::CounterFrames;
using testsupport::ReadFile;
using testsupport::SameBytes;
using testsupport::WaveData;

class DialogTest : public testsupport::RecorderDialogTest {
protected:
    // Feeds count counter frames from first, and lets the recorder take them in.
    void Feed(std::uint32_t first, std::uint32_t count)
    {
        const std::string bytes = CounterFrames(first, count);
        m_device->Feed(bytes.data(), bytes.size());
        PumpMessages();
    }
};
