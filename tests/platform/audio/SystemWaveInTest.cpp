// Wave input on Windows: the program's waveIn functions, served by the device core over the
// system's wave input. The capture cases run under Wine against a private PulseAudio server
// (scripts/e2e/with_pulse.sh) whose default source plays the frame counter; they are skipped
// without one.

#include "platform/audio/ServerStart.h"
#include "platform/audio/WaveIn.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr WAVEFORMATEX kCaptureFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

TEST(WaveInExtras, MovedToChecksItsArguments)
{
    audio::ForbidServerStart();  // nothing to forbid on Windows; callable all the same
    char name[MAXPNAMELEN] = "stale";
    EXPECT_EQ(waveInGetMovedTo(nullptr, name, sizeof name), MMSYSERR_INVALHANDLE);
    const HWAVEIN madeUp = reinterpret_cast<HWAVEIN>(std::uintptr_t{0x5710});
    EXPECT_EQ(waveInGetMovedTo(madeUp, name, sizeof name), MMSYSERR_INVALHANDLE);
}

TEST(WaveInExtras, DevCapsRefusesAShortRecordAndAnUnknownDevice)
{
    WAVEINCAPS caps{};
    EXPECT_EQ(waveInGetDevCaps(0, &caps, sizeof caps - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInGetDevCaps(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);
    EXPECT_NE(waveInGetDevCaps(waveInGetNumDevs() + 5, &caps, sizeof caps), MMSYSERR_NOERROR);
}

// The callback window the device posts to, and its queue read with a bound on the wait so
// that a device that never answers fails the test instead of hanging it.
class CaptureWindow {
public:
    CaptureWindow() { m_hwnd = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr); }
    ~CaptureWindow() { ::DestroyWindow(m_hwnd); }
    HWND get() const { return m_hwnd; }

    bool Next(UINT message, MSG& out, DWORD patienceMs = 10000)
    {
        const DWORD start = ::GetTickCount();
        for (;;) {
            if (::PeekMessageW(&out, m_hwnd, message, message, PM_REMOVE))
                return true;
            const DWORD waited = ::GetTickCount() - start;
            if (waited >= patienceMs)
                return false;
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, patienceMs - waited, QS_POSTMESSAGE);
        }
    }

private:
    HWND m_hwnd = nullptr;
};

constexpr int kBuffers = 8;
constexpr DWORD kBufferBytes = 17640;  // 0.1 s

class SystemCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("CORV_TEST_PULSE_DIR"))
            GTEST_SKIP() << "needs the private sound server: run through scripts/e2e/with_pulse.sh";
        ASSERT_NE(window.get(), nullptr);
        ASSERT_EQ(waveInOpen(&hwi, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.get()), 0,
                             CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        MSG m{};
        ASSERT_TRUE(window.Next(MM_WIM_OPEN, m));
        for (int i = 0; i < kBuffers; ++i) {
            data[i].assign(kBufferBytes, 0);
            hdr[i] = WAVEHDR{};
            hdr[i].lpData = data[i].data();
            hdr[i].dwBufferLength = kBufferBytes;
            ASSERT_EQ(waveInPrepareHeader(hwi, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(hwi, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }

    void TearDown() override
    {
        if (!hwi)
            return;
        waveInStop(hwi);
        waveInReset(hwi);
        for (WAVEHDR& h : hdr)
            waveInUnprepareHeader(hwi, &h, sizeof(WAVEHDR));
        EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    }

    // The counter value of frame i of a buffer: left the low 16 bits, right the high ones.
    static std::uint32_t Frame(const char* p, std::size_t i)
    {
        std::uint16_t lo, hi;
        std::memcpy(&lo, p + 4 * i, 2);
        std::memcpy(&hi, p + 4 * i + 2, 2);
        return lo | (std::uint32_t{hi} << 16);
    }

    CaptureWindow window;
    HWAVEIN hwi = nullptr;
    std::array<std::vector<char>, kBuffers> data;
    std::array<WAVEHDR, kBuffers> hdr{};
};

// Buffers come back once each, in the order they were added, full, and hold consecutive
// frames of the counter, also across buffers that were queued again. Wine's driver, handed the
// source's backlog all at once when the stream starts, keeps only the last frame of each of its
// 1024-frame pieces until it has caught up (about 20 pieces, within the first buffer): the
// frames are checked from the third buffer on.
TEST_F(SystemCapture, BuffersComeBackInOrderWithConsecutiveCounterFrames)
{
    constexpr int kSettling = 2;
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    bool first = true;
    std::uint32_t expected = 0;
    for (int n = 0; n < 3 * kBuffers; ++n) {
        MSG m{};
        ASSERT_TRUE(window.Next(MM_WIM_DATA, m)) << "buffer " << n << " did not come back";
        auto* h = reinterpret_cast<WAVEHDR*>(m.lParam);
        ASSERT_EQ(h, &hdr[n % kBuffers]) << "buffer " << n;
        EXPECT_EQ(reinterpret_cast<HWAVEIN>(m.wParam), hwi);
        EXPECT_TRUE(h->dwFlags & WHDR_DONE);
        EXPECT_FALSE(h->dwFlags & WHDR_INQUEUE);
        ASSERT_EQ(h->dwBytesRecorded, kBufferBytes);
        for (std::size_t i = 0; n >= kSettling && i < kBufferBytes / 4; ++i) {
            const std::uint32_t v = Frame(h->lpData, i);
            if (!first) {
                ASSERT_EQ(v, expected) << "buffer " << n << " frame " << i;
            }
            first = false;
            expected = v + 1;
        }
        ASSERT_EQ(waveInAddBuffer(hwi, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
}

// Reset returns every queued buffer, each once; then the device closes and says so.
TEST_F(SystemCapture, ResetReturnsEveryQueuedBuffer)
{
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    std::vector<bool> back(kBuffers, false);
    for (int n = 0; n < kBuffers; ++n) {
        MSG m{};
        ASSERT_TRUE(window.Next(MM_WIM_DATA, m)) << n << " of " << kBuffers << " buffers came back";
        const auto* h = reinterpret_cast<WAVEHDR*>(m.lParam);
        const std::ptrdiff_t i = h - hdr.data();
        ASSERT_TRUE(i >= 0 && i < kBuffers);
        EXPECT_FALSE(back[static_cast<std::size_t>(i)]) << "buffer " << i << " came back twice";
        back[static_cast<std::size_t>(i)] = true;
        EXPECT_TRUE(h->dwFlags & WHDR_DONE);
    }
    for (WAVEHDR& h : hdr)
        EXPECT_EQ(waveInUnprepareHeader(hwi, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    MSG m{};
    EXPECT_TRUE(window.Next(MM_WIM_CLOSE, m));
    hwi = nullptr;
}

// The inputs are listed with names in UTF-8; the private server's pipe source is one of them.
// The system never moves a stream: the open device names no input it was moved to.
TEST_F(SystemCapture, InputsAreListedWithTheirNames)
{
    char moved[MAXPNAMELEN] = "stale";
    EXPECT_EQ(waveInGetMovedTo(hwi, nullptr, 0), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveInGetMovedTo(hwi, moved, sizeof moved), MMSYSERR_NOERROR);
    EXPECT_STREQ(moved, "");

    const UINT count = waveInGetNumDevs();
    ASSERT_GE(count, 1u);
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPS caps{};
        ASSERT_EQ(waveInGetDevCaps(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_GT(std::strlen(caps.szPname), 0u) << "input " << i;
        EXPECT_LT(std::strlen(caps.szPname), sizeof caps.szPname);
    }
}

}  // namespace
