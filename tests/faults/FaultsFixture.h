#pragma once
// The main dialog made modeless (tests/support/DialogFixture.h), capturing whole buffers of
// counter frames from the scripted device; WAVE files checked frame by frame.
//
// Every test that makes a recording checks it with KeptInFull, WholeFramesInOrder or Untouched;
// they count the recordings checked and lost, and TearDown records the counts as test properties
// ("recordings_checked", "recordings_lost") for bench/faults.sh.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/DialogFixture.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/WaveBytes.h"

namespace faults {

namespace fs = std::filesystem;

using testsupport::AnswerBoxes;
using testsupport::Box;
using testsupport::CounterBuffers;
using testsupport::CounterFrames;
using testsupport::Describe;
using testsupport::LE32;
using testsupport::ReadFile;
using testsupport::WaveHeader;

constexpr std::uint32_t kBuf = 16384;
constexpr std::uint32_t kFramesPerBuf = kBuf / 4;
constexpr std::uint32_t kBlocks60s = 646;  // a 60-second ring: 10 584 064 bytes

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A finished 16-bit stereo 44100 Hz file: header sizes match the data that follows.
inline ::testing::AssertionResult FinishedWaveHeader(const std::string& file)
{
    if (file.size() < 44)
        return ::testing::AssertionFailure() << "only " << file.size() << " bytes";
    // Everything but the two size fields is fixed.
    const std::string fixed = WaveHeader(0, 0);
    if (file.compare(0, 4, fixed, 0, 4) != 0 || file.compare(8, 32, fixed, 8, 32) != 0)
        return ::testing::AssertionFailure() << "not the recorder's header";
    const std::uint32_t n = LE32(file, 40);
    if (file.size() != 44u + n + (n & 1) || LE32(file, 4) != 36u + n + (n & 1))
        return ::testing::AssertionFailure() << "sizes: file " << file.size() << ", data " << n << ", RIFF "
                                             << LE32(file, 4);
    return ::testing::AssertionSuccess();
}

// The counter values of the data's frames; a trailing partial frame gives a value of its own
// that can match nothing.
inline std::vector<std::uint32_t> Frames(const std::string& file)
{
    std::vector<std::uint32_t> v;
    for (std::size_t at = 44; at + 4 <= file.size(); at += 4)
        v.push_back(LE32(file, at));
    if ((file.size() - 44) % 4 != 0)
        v.push_back(0xFFFFFFFFu);
    return v;
}

struct Tally {
    int checked = 0;
    int lost = 0;
};

inline Tally& CurrentTally()
{
    static Tally t;
    return t;
}

// Counts one recording checked; Lost() counts it lost and begins the failure's message.
class RecordingCheck {
public:
    explicit RecordingCheck(const fs::path& path) : m_path(path) { ++CurrentTally().checked; }
    ::testing::AssertionResult Lost() const
    {
        ++CurrentTally().lost;
        return ::testing::AssertionFailure() << m_path << ": ";
    }

private:
    fs::path m_path;
};

// The bytes of the finished WAVE file at path, or why there is none.
inline ::testing::AssertionResult ReadFinishedWave(const fs::path& path, std::string& file)
{
    if (!fs::exists(path))
        return ::testing::AssertionFailure() << "no file";
    file = ReadFile(path);
    return FinishedWaveHeader(file);
}

// The WAVE file at path is finished and holds exactly buffers [first, first + count) of the
// counter, as captured.
inline ::testing::AssertionResult KeptFrames(const fs::path& path, std::uint32_t first, std::size_t want)
{
    const RecordingCheck check(path);
    std::string file;
    if (auto r = ReadFinishedWave(path, file); !r)
        return check.Lost() << r.message();
    const std::vector<std::uint32_t> frames = Frames(file);
    for (std::size_t i = 0; i < std::min(frames.size(), want); ++i)
        if (frames[i] != first + i)
            return check.Lost() << "frame " << i << " of the data holds " << frames[i] << ", expected " << first + i;
    if (frames.size() != want)
        return check.Lost() << frames.size() << " frames, expected " << want;
    return ::testing::AssertionSuccess();
}

// The same in whole capture buffers.
inline ::testing::AssertionResult KeptInFull(const fs::path& path, std::uint32_t firstBuffer, std::size_t count)
{
    return KeptFrames(path, firstBuffer * kFramesPerBuf, count * kFramesPerBuf);
}

// The WAVE file at path is finished, its data is whole frames of the counter in rising order
// (gaps allowed, nothing out of place, nothing torn), and it holds every frame in must.
inline ::testing::AssertionResult WholeFramesInOrder(const fs::path& path, std::uint32_t mustFirst,
                                                     std::uint32_t mustCount)
{
    const RecordingCheck check(path);
    std::string file;
    if (auto r = ReadFinishedWave(path, file); !r)
        return check.Lost() << r.message();
    if ((file.size() - 44) % 4 != 0)
        return check.Lost() << "data of " << file.size() - 44 << " bytes is not whole frames";
    const std::vector<std::uint32_t> frames = Frames(file);
    std::uint32_t mustSeen = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0 && frames[i] <= frames[i - 1])
            return check.Lost() << "frame " << i << " of the data holds " << frames[i] << " after " << frames[i - 1]
                                << ": out of order or torn";
        mustSeen += frames[i] >= mustFirst && frames[i] - mustFirst < mustCount;
    }
    if (mustSeen != mustCount)
        return check.Lost() << "holds " << mustSeen << " of the " << mustCount << " frames from " << mustFirst;
    return ::testing::AssertionSuccess();
}

// The file at path still holds before: a recording kept in it (a ring file, another copy's
// ring, an older take) is intact.
inline ::testing::AssertionResult Untouched(const fs::path& path, const std::string& before)
{
    const RecordingCheck check(path);
    const std::string now = ReadFile(path);
    if (now == before)
        return ::testing::AssertionSuccess();
    return check.Lost() << "was changed (" << before.size() << " bytes before, " << now.size()
                        << " now): what it held is lost";
}

// The modeless main dialog of tests/support/DialogFixture.h, with the recordings checked and
// lost counted per test.
class DialogFixture : public testsupport::RecorderDialogTest {
protected:
    DialogFixture() : RecorderDialogTest("faults") {}

    void SetUp() override
    {
        CurrentTally() = {};
        RecorderDialogTest::SetUp();
    }

    void TearDown() override
    {
        RecorderDialogTest::TearDown();
        RecordProperty("recordings_checked", CurrentTally().checked);
        RecordProperty("recordings_lost", CurrentTally().lost);
    }

    // Records into the ring of the slider's length under name, checking that it started.
    void Record(const std::string& name, int slider = 1)
    {
        SetName(name);
        SetSlider(slider);
        const auto boxes = ClickAnswering(IDOK);
        ASSERT_TRUE(boxes.empty()) << Describe(boxes);
        ASSERT_NE(m_dlg->m_pRecorder, nullptr);
        ASSERT_EQ(Caption(), "停止");
    }

    // Feeds count whole counter buffers from firstBuffer, a few at a time, and lets the
    // recorder handle every notification.
    void Feed(std::uint32_t firstBuffer, std::size_t count)
    {
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min<std::size_t>(8, count - done);
            const std::string bytes = CounterBuffers(firstBuffer + static_cast<std::uint32_t>(done), n);
            m_device->Feed(bytes.data(), bytes.size());
            PumpMessages();
            done += n;
        }
    }

    // True while the dialog holds a recording: recorder kept, button on Stop, ring on disk.
    ::testing::AssertionResult StillRecording()
    {
        if (!m_dlg->m_pRecorder)
            return ::testing::AssertionFailure() << "the dialog dropped its recorder";
        if (Caption() != "停止")
            return ::testing::AssertionFailure() << "button reads " << Caption();
        // New goes on in the other of the two ring files.
        if (!fs::exists(m_dir / "Corvantis.tmp") && !fs::exists(m_dir / "Corvantis-2.tmp"))
            return ::testing::AssertionFailure() << "the ring file is gone";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Idle()
    {
        if (m_dlg->m_pRecorder)
            return ::testing::AssertionFailure() << "a recorder is still held";
        if (Caption() != "録音")
            return ::testing::AssertionFailure() << "button reads " << Caption();
        return ::testing::AssertionSuccess();
    }
};

}  // namespace faults
