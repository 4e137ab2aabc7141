#pragma once
// Shared by the wave input tests: a window that records the device's notifications, a set of
// capture buffers, and the frame counter signal (frame n: left = low 16 bits, right = high).

#include "platform/audio/WaveIn.h"
#include "platform/audio/WaveOut.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/Wnd.h"
#include "tests/support/Pump.h"
#include "tests/support/WaveBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct Notification {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class NotificationWindow : public CWnd {
public:
    std::vector<Notification> received;

    bool Open() { return Create(nullptr, "wave input test", WS_POPUP, CRect(0, 0, 8, 8), nullptr, 0) != FALSE; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == MM_WIM_DATA || message == MM_WIM_ERROR || message == MM_WIM_OPEN || message == MM_WIM_CLOSE ||
            message == MM_WIM_MOVED || message == MM_WIM_LOSS || message == MM_WOM_DONE || message == MM_WOM_ERROR || message == MM_WOM_OPEN ||
            message == MM_WOM_CLOSE) {
            received.push_back({message, wParam, lParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

    // Dispatches what is pending and hands out the MM_WIM_DATA (or MM_WOM_DONE) headers
    // received so far.
    std::vector<WAVEHDR*> TakeData(UINT message = MM_WIM_DATA)
    {
        PumpMessages();
        std::vector<WAVEHDR*> out;
        std::vector<Notification> rest;
        for (const Notification& n : received) {
            if (n.message == message)
                out.push_back(reinterpret_cast<WAVEHDR*>(n.lParam));
            else
                rest.push_back(n);
        }
        received.swap(rest);
        return out;
    }

    int Count(UINT message) const
    {
        int n = 0;
        for (const Notification& r : received)
            n += r.message == message;
        return n;
    }
};

constexpr WAVEFORMATEX kCaptureFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
constexpr DWORD kBufferBytes = 16384;

// Eight buffers with their headers, as the recorder holds them.
struct CaptureBuffers {
    std::array<WAVEHDR, 8> hdr{};
    std::array<std::vector<char>, 8> data;

    explicit CaptureBuffers(DWORD bytes = kBufferBytes)
    {
        for (std::size_t i = 0; i < hdr.size(); ++i) {
            data[i].assign(bytes, '\xA5');
            hdr[i].lpData = data[i].data();
            hdr[i].dwBufferLength = bytes;
            hdr[i].dwUser = i;
        }
    }

    int IndexOf(const WAVEHDR* h) const { return static_cast<int>(h - hdr.data()); }
};

using testsupport::CounterFrames;
using testsupport::PumpUntil;

// Follows the counter through consecutive pieces of captured bytes; frames may straddle pieces.
class CounterChecker {
public:
    // Empty when the bytes continue the counter; otherwise a description of the first break.
    std::string Add(const char* data, std::size_t len)
    {
        for (std::size_t i = 0; i < len; ++i) {
            m_frame[m_have++] = static_cast<unsigned char>(data[i]);
            if (m_have < 4)
                continue;
            m_have = 0;
            const std::uint32_t n = static_cast<std::uint32_t>(m_frame[0] | (m_frame[1] << 8)) |
                                    (static_cast<std::uint32_t>(m_frame[2] | (m_frame[3] << 8)) << 16);
            if (m_frames > 0 && n != m_next)
                return "frame " + std::to_string(m_frames) + " holds " + std::to_string(n) + ", expected " +
                       std::to_string(m_next);
            if (m_frames == 0)
                m_first = n;
            m_next = n + 1;
            ++m_frames;
        }
        return {};
    }
    std::uint64_t Frames() const { return m_frames; }
    std::uint32_t First() const { return m_first; }

private:
    unsigned char m_frame[4] = {};
    int m_have = 0;
    std::uint64_t m_frames = 0;
    std::uint32_t m_first = 0;
    std::uint32_t m_next = 0;
};
