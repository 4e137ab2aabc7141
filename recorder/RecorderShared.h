#pragma once
// What the recorder's files share among themselves: the texts the user is told about output
// files, the ring's limits and small helpers. Not for the dialog.

#include "platform/file/CFile.h"
#include "recorder/WaveRecorder.h"

namespace recorder_detail {

// Why an output file cannot be written, as the user is told.
constexpr const char* kTextNoFolder = "フォルダーが見つからないか、名前が正しくありません。";
constexpr const char* kTextAccessDenied = "アクセスが拒否されました（書き込みできない場所か、フォルダーの名前です）。";
constexpr const char* kTextReadOnlyDisk = "ディスクまたはフォルダーが読み取り専用のため、書き込めません。";
constexpr const char* kTextInUse = "ほかのプログラム（録音中の Corvantis など）が使用中のファイルです。";

// A ring's capacity and position are 32-bit, with a buffer to spare past its size.
constexpr DWORD kMaxRingSeconds = (0xFFFFFFFFu - CWaveRecorder::kBufferSize) / 176400u;

// For undoing: a file that cannot be removed is left as it is.
inline void RemoveQuietly(const char* path)
{
    try {
        CFile::Remove(path);
    } catch (const CFileException&) {
    }
}

// The ring is written in whole buffers, so it can reach up to one buffer past its size.
inline ULONGLONG RingReserve(DWORD dwRingSize)
{
    return (ULONGLONG{dwRingSize} + CWaveRecorder::kBufferSize - 1) / CWaveRecorder::kBufferSize *
           CWaveRecorder::kBufferSize;
}

// Why a ring file of nSeconds could not be made ready (its space reserved), for the user.
CString RingFileError(const CFileException& e, const CFile& file, LPCSTR pszRingFile, int nSeconds,
                      ULONGLONG cbReserve);

// Why mmioOpen (or a compressed file's Open) could not make an output file, for the user.
CString OpenFileError(UINT wErrorRet);

// Why a new output file could not be made or put in place, for the user.
CString OutputError(const CFileException& e);

}  // namespace recorder_detail
