// The WAVE writer: a RIFF file with its format chunk and a data chunk, sizes set at the end.

#include <cstring>
#include <string>

#include "recorder/RecorderTexts.h"
#include "recorder/WaveRecorder.h"

BOOL CWaveRecorder::OpenWaveFile(LPCSTR pszPath)
{
    std::string path(pszPath ? pszPath : "");
    MMIOINFO info{};
    m_hmmio = mmioOpen(path.data(), &info, MMIO_CREATE | MMIO_WRITE);
    if (!m_hmmio) {
        m_strError = recorder_text::OpenFileError(info.wErrorRet);
        return FALSE;
    }

    std::memset(&m_ckRiff, 0, sizeof m_ckRiff);
    std::memset(&m_ckData, 0, sizeof m_ckData);

    bool ok = true;
    m_ckRiff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ok = mmioCreateChunk(m_hmmio, &m_ckRiff, MMIO_CREATERIFF) == 0;

    if (ok) {
        m_ckData.ckid = mmioFOURCC('f', 'm', 't', ' ');
        m_ckData.cksize = 16;
        ok = mmioCreateChunk(m_hmmio, &m_ckData, 0) == 0;
    }
    if (ok) {
        // The fmt chunk: the format without its extension size, little-endian.
        BYTE fmt[16];
        auto put16 = [&](int at, WORD v) { fmt[at] = static_cast<BYTE>(v); fmt[at + 1] = static_cast<BYTE>(v >> 8); };
        auto put32 = [&](int at, DWORD v) {
            for (int i = 0; i < 4; ++i)
                fmt[at + i] = static_cast<BYTE>(v >> (8 * i));
        };
        put16(0, m_wfx.wFormatTag);
        put16(2, m_wfx.nChannels);
        put32(4, m_wfx.nSamplesPerSec);
        put32(8, m_wfx.nAvgBytesPerSec);
        put16(12, m_wfx.nBlockAlign);
        put16(14, m_wfx.wBitsPerSample);
        ok = mmioWrite(m_hmmio, reinterpret_cast<const char*>(fmt), 16) == 16;
    }
    if (ok) {
        mmioAscend(m_hmmio, &m_ckData, 0);
        m_ckData.ckid = mmioFOURCC('d', 'a', 't', 'a');
        ok = mmioCreateChunk(m_hmmio, &m_ckData, 0) == 0;
    }
    if (!ok) {
        m_strError = recorder_text::kHeaderNotWritten;
        mmioClose(m_hmmio, 0);
        m_hmmio = nullptr;
        return FALSE;
    }
    return TRUE;
}

LONG CWaveRecorder::WriteWaveData(const void* pData, DWORD cb)
{
    return mmioWrite(m_hmmio, static_cast<const char*>(pData), static_cast<LONG>(cb));
}

BOOL CWaveRecorder::CloseWaveFile()
{
    const bool dataOk = mmioAscend(m_hmmio, &m_ckData, 0) == 0;
    const bool riffOk = mmioAscend(m_hmmio, &m_ckRiff, 0) == 0;
    const bool closeOk = mmioClose(m_hmmio, 0) == 0;
    m_hmmio = nullptr;
    return dataOk && riffOk && closeOk;
}
