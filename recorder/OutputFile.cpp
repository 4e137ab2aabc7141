// The output file of a write-out: a WAVE file through the RIFF writer, or a compressed file
// whose format the name's extension chooses.

#include <algorithm>
#include <ctime>
#include <string>

#include "recorder/RecorderTexts.h"
#include "recorder/WaveRecorder.h"

BOOL CWaveRecorder::IsWritableFormat(LPCSTR pszPath, CString& strError)
{
    const OutputFormat format = OutputFormatOf(pszPath);
    if (IsOutputFormatAvailable(format))
        return TRUE;
    strError = recorder_text::FormatNotWritable(format);
    return FALSE;
}

BOOL CWaveRecorder::OpenOutputFile(LPCSTR pszFile, LPCSTR pszName)
{
    m_strOutName = pszName;
    const OutputFormat format = OutputFormatOf(pszName);
    if (format == OutputFormat::Wave)
        return OpenWaveFile(pszFile);
    MMRESULT error = MMSYSERR_NOERROR;
    if (!m_encoded.Open(pszFile, format, m_wfx.nSamplesPerSec, m_wfx.nChannels, &error)) {
        m_strError = recorder_text::OpenFileError(error);
        return FALSE;
    }
    return TRUE;
}

void CWaveRecorder::TagOutput(LPCSTR pszName, ULONGLONG cbSound)
{
    if (!m_encoded.IsOpen())
        return;
    // The title: the file's name without its folder and extension.
    std::string title(pszName ? pszName : "");
    const std::size_t slash = title.find_last_of("/\\");
    if (slash != std::string::npos)
        title.erase(0, slash + 1);
    const std::size_t dot = title.rfind('.');
    if (dot != std::string::npos && dot > 0)
        title.erase(dot);

    // The recording's start: the moment of its oldest sound, which ended just now.
    const std::time_t start =
        std::time(nullptr) - static_cast<std::time_t>(cbSound / m_wfx.nAvgBytesPerSec);
    std::tm local{};
    std::string date;
    char stamp[32] = "";
    char zone[8] = "";
    if (localtime_r(&start, &local) && std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local)) {
        date = stamp;
        // ISO 8601 in local time, its offset from UTC written as +hh:mm.
        if (std::strftime(zone, sizeof zone, "%z", &local) == 5)
            date += std::string(zone, 3) + ":" + std::string(zone + 3);
    }
    m_encoded.SetTags(title.c_str(), date.c_str(), "Corvantis " CORV_VERSION);
    m_encoded.SetMarks(m_outMarks);
}

LONG CWaveRecorder::WriteOutputFromFile(CFile& file, LONG count)
{
    return m_hmmio ? mmioWriteFromFile(m_hmmio, file, count) : m_encoded.WriteFromFile(file, count);
}

void CWaveRecorder::ReserveOutput(ULONGLONG cbSound)
{
    // A WAVE file's size is known before it is written: its blocks are allocated in one go.
    if (m_hmmio)
        mmioReserve(m_hmmio, cbSound);
}

BOOL CWaveRecorder::CloseOutputFile() { return m_hmmio ? CloseWaveFile() : m_encoded.Close(); }
