// The real devices without a running sound server: the open gives up instead of hanging, and
// ALSA takes over when no server answers. The environment of libpulse and ALSA is pointed at
// files of the test, so these run the same on any machine.

#include "tests/platform/audio/AudioTestSupport.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr UINT kHdrSize = sizeof(WAVEHDR);

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class WaveInSystem : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitUiForTests(); }

    void SetUp() override { ASSERT_TRUE(window.Open()); }

    void TearDown() override
    {
        window.DestroyWindow();
        PumpMessages();
    }

    // An ALSA configuration of the test's own, instead of the system's.
    std::string AlsaConfig(const std::string& text)
    {
        const fs::path p = dir / "asound.conf";
        std::ofstream(p) << text;
        return p.string();
    }

    MMRESULT Open(HWAVEIN* h)
    {
        return waveInOpen(h, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                          CALLBACK_WINDOW);
    }

    testsupport::TempFolder folder{"wavein"};
    const fs::path& dir = folder.path();
    NotificationWindow window;
};

TEST_F(WaveInSystem, OpenFailsWithNeitherServerNorAlsaDevice)
{
    ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "nobody-here").string());
    ScopedEnv alsa("ALSA_CONFIG_PATH", AlsaConfig("# no devices\n"));
    HWAVEIN h = reinterpret_cast<HWAVEIN>(1);
    EXPECT_NE(Open(&h), MMSYSERR_NOERROR);
    EXPECT_EQ(h, nullptr);
    PumpMessages();
    EXPECT_TRUE(window.received.empty());
}

// A socket that accepts connections and never says a word: the open must give up, not hang
// (ctest's timeout catches a hang).
TEST_F(WaveInSystem, OpenGivesUpOnAServerThatNeverAnswers)
{
    const std::string path = (dir / "native").string();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);

    ScopedEnv server("PULSE_SERVER", "unix:" + path);
    ScopedEnv alsa("ALSA_CONFIG_PATH", AlsaConfig("# no devices\n"));
    HWAVEIN h = reinterpret_cast<HWAVEIN>(1);
    EXPECT_NE(Open(&h), MMSYSERR_NOERROR);
    EXPECT_EQ(h, nullptr);
    close(fd);
}

// With no sound server, ALSA's default PCM is used: here a file plugin that plays the counter
// into the capture, so every buffer can be checked.
TEST_F(WaveInSystem, AlsaCapturesWhenNoServerAnswers)
{
    const fs::path raw = dir / "counter.raw";
    {
        const auto frames = CounterFrames(0, 44100 * 4);
        std::ofstream(raw, std::ios::binary).write(frames.data(), static_cast<std::streamsize>(frames.size()));
    }
    ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "nobody-here").string());
    ScopedEnv alsa("ALSA_CONFIG_PATH", AlsaConfig("pcm.!default {\n"
                                                  "  type file\n"
                                                  "  slave.pcm { type null }\n"
                                                  "  file \"/dev/null\"\n"
                                                  "  infile \"" + raw.string() + "\"\n"
                                                  "  format \"raw\"\n"
                                                  "}\n"));
    HWAVEIN hwi = nullptr;
    ASSERT_EQ(Open(&hwi), MMSYSERR_NOERROR);
    CaptureBuffers bufs;
    for (WAVEHDR& h : bufs.hdr) {
        ASSERT_EQ(waveInPrepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);

    CounterChecker counter;
    int returned = 0;
    ASSERT_TRUE(PumpUntil([&] {
        for (WAVEHDR* h : window.TakeData()) {
            EXPECT_EQ(h->dwBytesRecorded, kBufferBytes);
            EXPECT_EQ(counter.Add(h->lpData, h->dwBytesRecorded), "") << "buffer " << returned;
            ++returned;
            if (returned + 8 <= 24) {
                EXPECT_EQ(waveInUnprepareHeader(hwi, h, kHdrSize), MMSYSERR_NOERROR);
                EXPECT_EQ(waveInPrepareHeader(hwi, h, kHdrSize), MMSYSERR_NOERROR);
                EXPECT_EQ(waveInAddBuffer(hwi, h, kHdrSize), MMSYSERR_NOERROR);
            }
        }
        return returned == 24;
    }));
    EXPECT_EQ(counter.First(), 0u);

    EXPECT_EQ(waveInStop(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    for (WAVEHDR& h : bufs.hdr)
        EXPECT_EQ(waveInUnprepareHeader(hwi, &h, kHdrSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
}

// The wave output on the same systems: no server and no ALSA device, or a server that never
// answers, give an error within the open's own time; without a server ALSA's default plays.
class WaveOutSystem : public WaveInSystem {
protected:
    MMRESULT OpenOut(HWAVEOUT* h)
    {
        return waveOutOpen(h, WAVE_MAPPER, &kCaptureFormat, reinterpret_cast<DWORD_PTR>(window.GetSafeHwnd()), 0,
                           CALLBACK_WINDOW);
    }
};

TEST_F(WaveOutSystem, OpenFailsWithoutServerOrDeviceAndOnAServerThatNeverAnswers)
{
    const std::string path = (dir / "native").string();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ScopedEnv alsa("ALSA_CONFIG_PATH", AlsaConfig("# no devices\n"));
    for (const std::string& server : {(dir / "nobody-here").string(), path}) {
        SCOPED_TRACE(server);
        ScopedEnv env("PULSE_SERVER", "unix:" + server);
        HWAVEOUT h = reinterpret_cast<HWAVEOUT>(1);
        EXPECT_NE(OpenOut(&h), MMSYSERR_NOERROR);
        EXPECT_EQ(h, nullptr);
    }
    close(fd);
    PumpMessages();
    EXPECT_TRUE(window.received.empty());
}

// ALSA's default PCM is a file plugin here: the file gets exactly the bytes written, each
// buffer comes back, and the position reaches the end; a reset drops what is still queued.
TEST_F(WaveOutSystem, AlsaPlaysWhenNoServerAnswers)
{
    const fs::path raw = dir / "played.raw";
    ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "nobody-here").string());
    ScopedEnv alsa("ALSA_CONFIG_PATH", AlsaConfig("pcm.!default {\n"
                                                  "  type file\n"
                                                  "  slave.pcm { type null }\n"
                                                  "  file \"" + raw.string() + "\"\n"
                                                  "  format \"raw\"\n"
                                                  "}\n"));
    HWAVEOUT hwo = nullptr;
    ASSERT_EQ(OpenOut(&hwo), MMSYSERR_NOERROR);
    const std::string sound = CounterFrames(1, 5 * kBufferBytes / 4 + 333);
    std::vector<WAVEHDR> hdr(6);
    for (std::size_t i = 0, at = 0; i < hdr.size(); ++i, at += kBufferBytes) {
        hdr[i].lpData = const_cast<char*>(sound.data()) + at;
        hdr[i].dwBufferLength = static_cast<DWORD>(std::min<std::size_t>(kBufferBytes, sound.size() - at));
        ASSERT_EQ(waveOutPrepareHeader(hwo, &hdr[i], kHdrSize), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(hwo, &hdr[i], kHdrSize), MMSYSERR_NOERROR);
    }
    std::vector<WAVEHDR*> done;
    ASSERT_TRUE(PumpUntil([&] {
        for (WAVEHDR* h : window.TakeData(MM_WOM_DONE))
            done.push_back(h);
        return done.size() == hdr.size();
    }));
    for (std::size_t i = 0; i < hdr.size(); ++i)
        EXPECT_EQ(done[i], &hdr[i]);
    MMTIME t{};
    t.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(hwo, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.cb, sound.size());
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetPosition(hwo, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.cb, 0u);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    EXPECT_TRUE(testsupport::ReadFile(raw) == sound) << "the PCM got other bytes than were written";
}

}  // namespace
