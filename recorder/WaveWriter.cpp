// The WAVE writer: a RIFF file with its format chunk and a data chunk, sizes set at the end.

#include <cstring>
#include <string>
#include <vector>

#include "recorder/RecorderTexts.h"
#include "recorder/WaveRecorder.h"

// Opens the output file, writes its header, appends sound data and closes the file with any marks
// behind the sound. The three methods share the mmio handle and the RIFF and data chunk records:
// opening leaves both chunks unfinished, so writes extend the data chunk until closing ascends out
// of it. The handle is used unchecked after opening, so OpenWaveFile must have succeeded first,
// and m_outMarks must be filled before closing.
BOOL CWaveRecorder::OpenWaveFile(LPCSTR pszPath)
{
    std::string path(pszPath ? pszPath : "");
    // Zeroed because mmioOpen reads its settings from here, besides leaving the error code in
    // wErrorRet on failure.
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
        // Low byte first whatever the host's order: 44100, which is 0xAC44, becomes 44 AC 00 00.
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
        // The record still holds the fmt chunk's size of 16; the mmioAscend in CloseWaveFile
        // replaces it with the length really written.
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
    // Returns the bytes written, or -1 on error, so a caller must compare it with cb to notice a
    // short write.
    return mmioWrite(m_hmmio, static_cast<const char*>(pData), static_cast<LONG>(cb));
}

namespace {

// The marks after the data chunk: a cue chunk of one point per mark, its name the mark's
// number and its place the frame, then a LIST of type adtl with a label for each.
bool WriteMarks(HMMIO hmmio, const std::vector<SoundMark>& marks)
{
    auto le32 = [](std::string& s, DWORD v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(v >> (8 * i));
    };
    std::string cue;
    le32(cue, static_cast<DWORD>(marks.size()));
    for (const SoundMark& mark : marks) {
        const DWORD frame = static_cast<DWORD>(mark.llFrame);
        le32(cue, mark.nNumber);                      // dwName
        le32(cue, frame);                             // dwPosition
        le32(cue, mmioFOURCC('d', 'a', 't', 'a'));    // fccChunk
        le32(cue, 0);                                 // dwChunkStart
        le32(cue, 0);                                 // dwBlockStart
        le32(cue, frame);                             // dwSampleOffset
    }
    MMCKINFO ck{};
    ck.ckid = mmioFOURCC('c', 'u', 'e', ' ');
    // Four bytes of count and 24 per mark: two marks give 52.
    ck.cksize = static_cast<DWORD>(cue.size());
    if (mmioCreateChunk(hmmio, &ck, 0) != 0 || mmioWrite(hmmio, cue.data(), static_cast<LONG>(cue.size())) !=
                                                    static_cast<LONG>(cue.size()) ||
        mmioAscend(hmmio, &ck, 0) != 0)
        return false;

    MMCKINFO list{};
    list.fccType = mmioFOURCC('a', 'd', 't', 'l');
    if (mmioCreateChunk(hmmio, &list, MMIO_CREATELIST) != 0)
        return false;
    for (const SoundMark& mark : marks) {
        std::string label;
        // The same number as the cue point's dwName, which ties the label to its mark.
        le32(label, mark.nNumber);
        label += MarkName(mark);
        label += '\0';
        MMCKINFO labl{};
        labl.ckid = mmioFOURCC('l', 'a', 'b', 'l');
        // Counts the number, the name and the closing NUL: a six-byte name gives 4 + 6 + 1 = 11.
        // mmioAscend pads an odd chunk to an even length without counting the pad byte.
        labl.cksize = static_cast<DWORD>(label.size());
        if (mmioCreateChunk(hmmio, &labl, 0) != 0 ||
            mmioWrite(hmmio, label.data(), static_cast<LONG>(label.size())) != static_cast<LONG>(label.size()) ||
            mmioAscend(hmmio, &labl, 0) != 0)
            return false;
    }
    return mmioAscend(hmmio, &list, 0) == 0;
}

}  // namespace

BOOL CWaveRecorder::CloseWaveFile()
{
    const bool dataOk = mmioAscend(m_hmmio, &m_ckData, 0) == 0;
    // Marks go between the end of the data chunk and the end of the RIFF chunk, which has to
    // enclose them. If they fail, the steps below still run, so the handle is released either way.
    const bool marksOk = m_outMarks.empty() || (dataOk && WriteMarks(m_hmmio, m_outMarks));
    const bool riffOk = mmioAscend(m_hmmio, &m_ckRiff, 0) == 0;
    const bool closeOk = mmioClose(m_hmmio, 0) == 0;
    m_hmmio = nullptr;
    return dataOk && marksOk && riffOk && closeOk;
}
