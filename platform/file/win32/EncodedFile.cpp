// The Windows build is linked without the encoding libraries: only WAVE files are written
// there, and a compressed name is refused before a write-out begins.

#include "platform/file/EncodedFile.h"

struct CEncodedFile::Impl {};

CEncodedFile::CEncodedFile() = default;
CEncodedFile::~CEncodedFile() = default;

bool CEncodedFile::IsAvailable(OutputFormat) { return false; }

BOOL CEncodedFile::Open(const char*, OutputFormat, DWORD, WORD, MMRESULT* error)
{
    if (error)
        *error = MMSYSERR_INVALPARAM;
    return FALSE;
}

bool CEncodedFile::IsOpen() const { return false; }
void CEncodedFile::SetTags(const char*, const char*, const char*) {}
LONG CEncodedFile::Write(const void*, LONG) { return -1; }
LONG CEncodedFile::WriteFromFile(CFile&, LONG) { return -1; }
BOOL CEncodedFile::Close() { return FALSE; }
