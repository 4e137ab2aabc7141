// Wave output on Windows: the system's own waveOut functions, under Wine against a private
// PulseAudio server (scripts/e2e/with_pulse.sh), whose null sink gets what is played. Skipped
// without one. The counter frames played are checked in the sink's monitor by the script that
// runs this case (tests/platform/audio/monitor_check.sh).

#include "platform/audio/WaveOut.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr WAVEFORMATEX kFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// A message-only window the device posts to, read with a bound on the wait.
class PlayWindow {
public:
    PlayWindow() { m_hwnd = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr); }
    ~PlayWindow() { ::DestroyWindow(m_hwnd); }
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

// Counter frames from `first` (left the low 16 bits, right the high ones).
std::string Counter(std::uint32_t first, std::size_t frames)
{
    std::string out(frames * 4, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint32_t n = first + static_cast<std::uint32_t>(i);
        const std::uint16_t lo = static_cast<std::uint16_t>(n), hi = static_cast<std::uint16_t>(n >> 16);
        std::memcpy(&out[4 * i], &lo, 2);
        std::memcpy(&out[4 * i + 2], &hi, 2);
    }
    return out;
}

// Opens the default output, plays a lead of silence and then two seconds of the counter from 1
// in buffers written eight at a time, and closes: every buffer comes back once, in order, and
// the position ends at the sound's length. The lead is long: the sink's monitor never shows the
// first 400 ms or so of a stream of Wine's driver, which the sink took in by rewinding what it
// had already mixed and sent to the monitor.
TEST(SystemPlayback, PlaysTheCounterAndReturnsEveryBufferInOrder)
{
    if (!std::getenv("CORV_TEST_PULSE_DIR"))
        GTEST_SKIP() << "needs the private sound server: run through scripts/e2e/with_pulse.sh";
    PlayWindow window;
    ASSERT_NE(window.get(), nullptr);
    HWAVEOUT hwo = nullptr;
    ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kFormat, reinterpret_cast<DWORD_PTR>(window.get()), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    MSG m{};
    ASSERT_TRUE(window.Next(MM_WOM_OPEN, m));

    const std::string sound = std::string(176400, '\0') + Counter(1, 2 * 44100);
    constexpr DWORD kBytes = 16384;
    std::array<WAVEHDR, 8> hdr{};
    std::size_t next = 0;
    std::deque<WAVEHDR*> inFlight;
    auto write = [&](WAVEHDR& h) {
        h.lpData = const_cast<char*>(sound.data()) + next;
        h.dwBufferLength = static_cast<DWORD>(std::min<std::size_t>(kBytes, sound.size() - next));
        next += h.dwBufferLength;
        ASSERT_EQ(waveOutPrepareHeader(hwo, &h, sizeof h), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(hwo, &h, sizeof h), MMSYSERR_NOERROR);
        inFlight.push_back(&h);
    };
    for (WAVEHDR& h : hdr)
        write(h);
    DWORD last = 0;
    while (!inFlight.empty()) {
        ASSERT_TRUE(window.Next(MM_WOM_DONE, m)) << inFlight.size() << " buffers did not come back";
        auto* h = reinterpret_cast<WAVEHDR*>(m.lParam);
        ASSERT_EQ(h, inFlight.front());
        inFlight.pop_front();
        EXPECT_TRUE(h->dwFlags & WHDR_DONE);
        MMTIME t{};
        t.wType = TIME_BYTES;
        ASSERT_EQ(waveOutGetPosition(hwo, &t, sizeof t), MMSYSERR_NOERROR);
        EXPECT_GE(t.u.cb, last);
        last = t.u.cb;
        ASSERT_EQ(waveOutUnprepareHeader(hwo, h, sizeof *h), MMSYSERR_NOERROR);
        if (next < sound.size())
            write(*h);
    }
    MMTIME t{};
    t.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(hwo, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.cb, sound.size());
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    EXPECT_TRUE(window.Next(MM_WOM_CLOSE, m));
}

}  // namespace
