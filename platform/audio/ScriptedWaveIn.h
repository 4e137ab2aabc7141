#pragma once
// A capture device driven by the test that creates it, for tests only.
//
// While an instance exists, waveInOpen opens it instead of the sound server or ALSA. It fills
// and returns the queued buffers exactly as the real devices do, from the bytes the test feeds:
// in queue order, each returned once by MM_WIM_DATA, a partly filled head returned by
// waveInStop, all returned by waveInReset. Bytes fed while no buffer is queued wait, as they
// wait in the sound server's stream buffer; bytes fed before waveInStart wait for it.
// waveInStop, waveInReset and waveInClose drop what waits, as the real devices drop what the
// stream still holds.
//
// It also counts every call of the waveIn functions made while it exists (failed ones too)
// and can make a chosen call fail.
//
// Threads: Feed, Pending and FailStream may be called from any thread (Feed then fills and
// posts on the calling thread, like the sound library's thread); everything else on the thread
// that calls the waveIn functions. One instance at a time; it opens one device at a time
// (a second open gives MMSYSERR_ALLOCATED).

#include "platform/audio/WaveIn.h"
#include "platform/audio/WaveInBackend.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ScriptedWaveIn {
public:
    using Call = corv::audio_detail::WaveInCall;

    ScriptedWaveIn();
    ~ScriptedWaveIn();
    ScriptedWaveIn(const ScriptedWaveIn&) = delete;
    ScriptedWaveIn& operator=(const ScriptedWaveIn&) = delete;

    void Feed(const void* data, std::size_t len);
    // Bytes fed and not yet in a buffer.
    std::size_t Pending() const;

    // The open device's stream fails as when the server goes away: MM_WIM_ERROR(code) is
    // posted if it is capturing, and no buffer is filled any more.
    void FailStream(MMRESULT code = MMSYSERR_NODRIVER);

    // The next device opened holds its full buffers back as a real input does (see
    // WaveInSink::HoldFullBuffers); 0, the default, returns each at once.
    void HoldFullBuffers(std::int64_t holdUs);

    // The nth call of that function (1 = the first since this instance was created) returns
    // code and does nothing else.
    void FailCall(Call call, int nth, MMRESULT code);

    // Calls of that function since this instance was created.
    int Calls(Call call) const;
    int TotalCalls() const;

    bool IsOpen() const;
    bool IsCapturing() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};
