/*
 * Streams a clamped stretch of the held recording to the wave output through a ring of headers,
 * each tied to its own buffer. Play opens the device and fills the headers by Queue; every buffer
 * that comes back as MM_WOM_DONE is refilled the same way, until Queue has nothing more and the
 * last one is in, when the device is closed. An open m_hWaveOut is the playing state, and a
 * non-null lpData marks a header the output still holds.
 */
#include "recorder/RingPlayer.h"

#include <algorithm>
#include <cstring>

#include "recorder/RecorderTexts.h"
#include "recorder/WaveRecorder.h"

using namespace recorder_text;

namespace {
// The player's hidden window beside the recorder's, which is the dialog's child with id 0.
constexpr UINT kWindowId = 0x5250;
}  // namespace

CRingPlayer::CRingPlayer(CWaveRecorder& recorder) : m_recorder(recorder) {}

CRingPlayer::~CRingPlayer()
{
    // The output reads from m_buffers, a member, so it must let go of them before the object goes.
    Stop();
}

const MessageMap& CRingPlayer::GetMessageMap() const
{
    static const MessageMap map(&CWnd::GetMessageMap(), {
        OnMessageEntry(MM_WOM_DONE, &CRingPlayer::OnWaveOutDone),
        OnMessageEntry(MM_WOM_ERROR, &CRingPlayer::OnWaveOutError),
    });
    return map;
}

BOOL CRingPlayer::Play(ULONGLONG first, ULONGLONG end)
{
    Stop();
    m_strError.Empty();
    m_strStopped.Empty();
    const CWaveRecorder::HeldSpan held = m_recorder.GetHeldSpan();
    // With [1000, 5000) held, a request for [0, 3000) plays from 1000, while [0, 800) gives from
    // 1000, to 800 and is refused as no longer held.
    const ULONGLONG from = std::max(first, held.first), to = std::min(end, held.end);
    if (from >= to) {
        m_strError = first < end && end <= held.first ? kPlayNotHeld : kPlayNothing;
        return FALSE;
    }
    if (!m_hWnd && !Create(nullptr, "RingPlay", WS_CHILD, CRect(0, 0, 0, 0), m_recorder.m_pParentDlg, kWindowId)) {
        m_strError = kPlayNoDevice;
        return FALSE;
    }
    // The ring holds sound in the capture's format, so it is played in that format.
    m_wfx = m_recorder.m_wfx;
    if (waveOutOpen(&m_hWaveOut, WAVE_MAPPER, &m_wfx, reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW) != 0) {
        m_hWaveOut = nullptr;
        m_strError = kPlayNoDevice;
        return FALSE;
    }
    m_nFirst = m_nNext = m_nHeadAtStop = from;
    m_nEnd = to;
    m_nLeadLeft = kLeadFrames;
    m_nQueued = 0;
    for (WAVEHDR& hdr : m_waveHdr)
        if (!Queue(hdr))
            break;
    // Not even the lead was accepted. If only the first read of sound fails, the lead is already
    // queued: Play returns TRUE and m_strStopped carries the reason.
    if (m_nQueued == 0) {
        m_strError = m_strStopped.IsEmpty() ? CString(kPlayNoDevice) : m_strStopped;
        m_strStopped.Empty();
        Stop();
        return FALSE;
    }
    return TRUE;
}

// Lead and sound never share a buffer: the first holds 4410 frames of silence, the next up to 8820
// of sound. The counters advance only once the output has accepted the buffer; a failure pulls
// m_nEnd back to m_nNext, so later calls find n == 0 and playback drains.
bool CRingPlayer::Queue(WAVEHDR& hdr)
{
    BYTE* data = m_buffers[&hdr - m_waveHdr];
    const bool lead = m_nLeadLeft > 0;
    const DWORD n = lead ? std::min(kBufferFrames, m_nLeadLeft)
                         : static_cast<DWORD>(std::min<ULONGLONG>(kBufferFrames, m_nEnd - m_nNext));
    if (n == 0)
        return false;
    if (lead)
        std::memset(data, 0, n * m_wfx.nBlockAlign);
    else if (!m_recorder.ReadHeld(m_nNext, n, data)) {
        // What was read before plays out; nothing after it.
        m_strStopped = kPlayOverwritten;
        m_nEnd = m_nNext;
        return false;
    }
    std::memset(&hdr, 0, sizeof hdr);
    hdr.lpData = reinterpret_cast<LPSTR>(data);
    hdr.dwBufferLength = n * m_wfx.nBlockAlign;
    MMRESULT mmr = waveOutPrepareHeader(m_hWaveOut, &hdr, sizeof(WAVEHDR));
    if (mmr == 0) {
        mmr = waveOutWrite(m_hWaveOut, &hdr, sizeof(WAVEHDR));
        if (mmr != 0)
            waveOutUnprepareHeader(m_hWaveOut, &hdr, sizeof(WAVEHDR));
    }
    if (mmr != 0) {
        hdr.lpData = nullptr;
        m_strStopped = kPlayDeviceFailed;
        m_nEnd = m_nNext;
        return false;
    }
    if (lead)
        m_nLeadLeft -= n;
    else
        m_nNext += n;
    ++m_nQueued;
    return true;
}

LRESULT CRingPlayer::OnWaveOutDone(WPARAM wParam, LPARAM lParam)
{
    auto* pHdr = reinterpret_cast<WAVEHDR*>(lParam);
    // Only the open device's own headers: a device stopped before leaves its returns queued.
    if (!m_hWaveOut || reinterpret_cast<HWAVEOUT>(wParam) != m_hWaveOut || pHdr < m_waveHdr ||
        pHdr >= m_waveHdr + kBufferCount || !pHdr->lpData)
        return 0;
    waveOutUnprepareHeader(m_hWaveOut, pHdr, sizeof(WAVEHDR));
    pHdr->lpData = nullptr;
    --m_nQueued;
    // With others still queued, a header that can't be refilled just stays idle.
    if (!Queue(*pHdr) && m_nQueued == 0) {
        // All played: the play head rests at the end.
        m_nHeadAtStop = m_nNext;
        Close();
    }
    return 0;
}

LRESULT CRingPlayer::OnWaveOutError(WPARAM wParam, LPARAM)
{
    if (m_hWaveOut && reinterpret_cast<HWAVEOUT>(wParam) == m_hWaveOut)
        StopBecause(kPlayDeviceFailed);
    return 0;
}

ULONGLONG CRingPlayer::GetPlayHead() const
{
    if (!m_hWaveOut)
        return m_nHeadAtStop;
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(m_hWaveOut, &time, sizeof time) != 0)
        return m_nFirst;
    ULONGLONG frames = 0;
    // The device may answer in another unit than the one asked for, so wType is read again.
    if (time.wType == TIME_SAMPLES)
        frames = time.u.sample;
    else if (time.wType == TIME_BYTES)
        frames = time.u.cb / m_wfx.nBlockAlign;
    else if (time.wType == TIME_MS)
        frames = ULONGLONG{time.u.ms} * m_wfx.nSamplesPerSec / 1000;
    // The lead is heard before the stretch's first frame.
    return std::min(m_nFirst + (frames > kLeadFrames ? frames - kLeadFrames : 0), m_nNext);
}

void CRingPlayer::Stop()
{
    if (!m_hWaveOut)
        return;
    // Taken before the reset, which sets the device's position back to zero.
    m_nHeadAtStop = GetPlayHead();
    // Makes the output give back its buffers; until then they can't be unprepared nor the device
    // closed.
    waveOutReset(m_hWaveOut);
    Close();
}

void CRingPlayer::StopBecause(const char* pszWhy)
{
    if (!m_hWaveOut)
        return;
    Stop();
    m_strStopped = pszWhy;
}

void CRingPlayer::Close()
{
    for (WAVEHDR& hdr : m_waveHdr)
        if (hdr.lpData) {
            waveOutUnprepareHeader(m_hWaveOut, &hdr, sizeof(WAVEHDR));
            hdr.lpData = nullptr;
        }
    waveOutClose(m_hWaveOut);
    m_hWaveOut = nullptr;
    m_nQueued = 0;
}
