// Capture through the system's wave input (winmm). A thread of ours owns the system device: it
// keeps buffers of its own queued there, hands each filled one to the sink and queues it again,
// so the system keeps recording while the program's own queue is empty for a moment. A buffer
// the sink could not take waits, not queued again, until buffers are added (Pump); once all of
// ours wait, the system drops sound, and the device's loss check finds how much.
//
// The program's own waveIn names lead to the device core (WaveInCore.cpp, through
// win32/WaveIn.cpp), so the system's functions are looked up in winmm.dll by name.

#include "platform/audio/WaveInBackend.h"

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corv::audio_detail {
namespace {

constexpr WAVEFORMATEX kFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
constexpr DWORD kBufferBytes = 17640;  // 0.1 s: each buffer comes back about every tick
// What the back end holds while the program stands still or falls behind: 10 s, 1.7 MB, on top
// of the buffers the program keeps queued. Beyond it the system drops sound.
constexpr int kBufferCount = 100;
constexpr DWORD kTickMs = 100;

struct Winmm {
    decltype(&::waveInOpen) open = nullptr;
    decltype(&::waveInClose) close = nullptr;
    decltype(&::waveInPrepareHeader) prepare = nullptr;
    decltype(&::waveInUnprepareHeader) unprepare = nullptr;
    decltype(&::waveInAddBuffer) add = nullptr;
    decltype(&::waveInStart) start = nullptr;
    decltype(&::waveInReset) reset = nullptr;
    decltype(&::waveInGetNumDevs) numDevs = nullptr;
    decltype(&::waveInGetDevCapsW) devCaps = nullptr;
};

template <typename F>
void Find(HMODULE dll, const char* name, F& out)
{
    out = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
}

// The system's functions; null when winmm.dll cannot be loaded.
const Winmm* System()
{
    static const Winmm funcs = [] {
        Winmm w;
        HMODULE dll = ::LoadLibraryW(L"winmm.dll");
        if (!dll)
            return w;
        Find(dll, "waveInOpen", w.open);
        Find(dll, "waveInClose", w.close);
        Find(dll, "waveInPrepareHeader", w.prepare);
        Find(dll, "waveInUnprepareHeader", w.unprepare);
        Find(dll, "waveInAddBuffer", w.add);
        Find(dll, "waveInStart", w.start);
        Find(dll, "waveInReset", w.reset);
        Find(dll, "waveInGetNumDevs", w.numDevs);
        Find(dll, "waveInGetDevCapsW", w.devCaps);
        return w;
    }();
    const Winmm& w = funcs;
    const bool complete = w.open && w.close && w.prepare && w.unprepare && w.add && w.start && w.reset &&
                          w.numDevs && w.devCaps;
    return complete ? &funcs : nullptr;
}

class SystemWaveIn final : public WaveInBackend {
public:
    SystemWaveIn(WaveInSink& sink, const Winmm& sys) : m_sink(sink), m_sys(sys) {}
    ~SystemWaveIn() override;

    MMRESULT Open(UINT device);

    MMRESULT Start() override { return Command(true); }
    void Stop() override { Command(false); }
    void Pump() override;

private:
    MMRESULT Command(bool capture);
    void Run();
    // On the thread: stops the system device, drops what it holds, and with capture queues
    // every buffer and starts it again.
    MMRESULT Restart(bool capture);
    // On the thread: hands the filled buffers to the sink in order and queues them again;
    // true when none waits (caught up).
    bool DeliverFilled();

    WaveInSink& m_sink;
    const Winmm& m_sys;
    HWAVEIN m_hwi = nullptr;
    HANDLE m_event = nullptr;  // set by the system for each buffer done, and by us for commands
    std::thread m_thread;
    std::array<WAVEHDR, kBufferCount> m_hdr{};
    std::vector<char> m_data = std::vector<char>(std::size_t{kBufferCount} * kBufferBytes);

    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_quit = false;
    bool m_want = false;
    unsigned m_generation = 0;  // counts commands
    unsigned m_handled = 0;     // the last command the thread carried out
    MMRESULT m_result = MMSYSERR_NOERROR;

    // Touched by the thread only.
    int m_next = 0;             // the buffer the system returns next
    std::size_t m_offset = 0;   // bytes of it the sink has taken
    bool m_failed = false;
};

SystemWaveIn::~SystemWaveIn()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        ::SetEvent(m_event);
        m_thread.join();
    }
    if (m_hwi) {
        m_sys.reset(m_hwi);
        for (WAVEHDR& h : m_hdr) {
            if (h.dwFlags & WHDR_PREPARED)
                m_sys.unprepare(m_hwi, &h, sizeof h);
        }
        m_sys.close(m_hwi);
    }
    if (m_event)
        ::CloseHandle(m_event);
}

MMRESULT SystemWaveIn::Open(UINT device)
{
    m_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_event)
        return MMSYSERR_NOMEM;
    if (MMRESULT r = m_sys.open(&m_hwi, device, &kFormat, reinterpret_cast<DWORD_PTR>(m_event), 0, CALLBACK_EVENT)) {
        m_hwi = nullptr;
        return r;
    }
    for (int i = 0; i < kBufferCount; ++i) {
        WAVEHDR& h = m_hdr[static_cast<std::size_t>(i)];
        h.lpData = m_data.data() + std::size_t{kBufferBytes} * static_cast<std::size_t>(i);
        h.dwBufferLength = kBufferBytes;
        if (MMRESULT r = m_sys.prepare(m_hwi, &h, sizeof h))
            return r;
    }
    m_thread = std::thread([this] { Run(); });
    return MMSYSERR_NOERROR;
}

MMRESULT SystemWaveIn::Command(bool capture)
{
    std::unique_lock lock(m_mutex);
    m_want = capture;
    const unsigned generation = ++m_generation;
    ::SetEvent(m_event);
    m_done.wait(lock, [&] { return m_handled == generation; });
    return m_result;
}

void SystemWaveIn::Pump() { ::SetEvent(m_event); }

MMRESULT SystemWaveIn::Restart(bool capture)
{
    m_sys.reset(m_hwi);
    m_next = 0;
    m_offset = 0;
    if (!capture || m_failed)
        return m_failed ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
    for (WAVEHDR& h : m_hdr) {
        if (MMRESULT r = m_sys.add(m_hwi, &h, sizeof h)) {
            m_sys.reset(m_hwi);
            return r;
        }
    }
    return m_sys.start(m_hwi);
}

bool SystemWaveIn::DeliverFilled()
{
    for (;;) {
        WAVEHDR& h = m_hdr[static_cast<std::size_t>(m_next)];
        // The system sets WHDR_DONE from its own thread before it sets the event.
        if (!(static_cast<volatile DWORD&>(h.dwFlags) & WHDR_DONE))
            return true;
        const std::size_t filled = h.dwBytesRecorded;
        if (m_offset < filled)
            m_offset += m_sink.Deliver(h.lpData + m_offset, filled - m_offset);
        if (m_offset < filled)
            return false;  // the program's queue is full: wait for Pump
        m_offset = 0;
        if (MMRESULT r = m_sys.add(m_hwi, &h, sizeof h)) {
            m_failed = true;
            m_sink.Fail(r == MMSYSERR_NODRIVER ? r : MMSYSERR_ERROR);
            return true;
        }
        m_next = (m_next + 1) % kBufferCount;
    }
}

void SystemWaveIn::Run()
{
    unsigned seen = 0;
    bool capturing = false;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (seen != m_generation) {
            seen = m_generation;
            const bool want = m_want;
            lock.unlock();
            const MMRESULT r = Restart(want);
            capturing = want && r == MMSYSERR_NOERROR;
            lock.lock();
            m_result = r;
            m_handled = seen;
            m_done.notify_all();
            continue;
        }
        lock.unlock();
        if (capturing && !m_failed) {
            const bool caughtUp = DeliverFilled();
            if (!m_failed)
                m_sink.Tick(caughtUp);
        }
        ::WaitForSingleObject(m_event, kTickMs);
        lock.lock();
    }
}

}  // namespace

MMRESULT OpenSystemWaveIn(WaveInSink& sink, const char* source, std::unique_ptr<WaveInBackend>& out)
{
    const Winmm* sys = System();
    if (!sys)
        return MMSYSERR_NODRIVER;
    const UINT device = source ? static_cast<UINT>(std::strtoul(source, nullptr, 10)) : WAVE_MAPPER;
    auto backend = std::make_unique<SystemWaveIn>(sink, *sys);
    if (MMRESULT r = backend->Open(device))
        return r;
    out = std::move(backend);
    return MMSYSERR_NOERROR;
}

bool ListSystemInputs(std::vector<SourceInfo>& out)
{
    out.clear();
    const Winmm* sys = System();
    if (!sys)
        return false;
    const UINT count = sys->numDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPSW caps{};
        std::string description;
        if (sys->devCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR) {
            char name[4 * MAXPNAMELEN] = "";
            if (::WideCharToMultiByte(CP_UTF8, 0, caps.szPname, -1, name, sizeof name, nullptr, nullptr) > 0)
                description = name;
        }
        out.push_back({std::to_string(i), description});
    }
    return true;
}

}  // namespace corv::audio_detail
