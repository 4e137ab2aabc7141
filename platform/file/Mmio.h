#pragma once
// RIFF file functions: a file by an opaque handle, and chunks whose sizes are settled when
// they are ascended out of.
//
// Nothing is buffered: each mmioWrite is one write to the file at its current position, so
// what was written is on disk (in the page cache) when the call returns. A handle is a number
// looked up in a table; a null, closed or made-up handle gives MMIOERR_INVALIDFILE (or -1 from
// the byte functions) and is never followed.
//
// Any thread may call these; a handle is used by one thread at a time.

#include "platform/MmSystem.h"
#include "platform/Types.h"

struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;

// Only wErrorRet is used: mmioOpen reports there why it failed.
struct MMIOINFO {
    DWORD dwFlags;
    UINT wErrorRet;
    HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

inline constexpr DWORD MMIO_READ = 0x0000;
inline constexpr DWORD MMIO_WRITE = 0x0001;
inline constexpr DWORD MMIO_READWRITE = 0x0002;
inline constexpr DWORD MMIO_CREATE = 0x1000;

inline constexpr UINT MMIO_CREATERIFF = 0x0020;
inline constexpr UINT MMIO_CREATELIST = 0x0040;
inline constexpr DWORD MMIO_DIRTY = 0x10000000;


inline constexpr MMRESULT MMIOERR_BASE = 256;
inline constexpr MMRESULT MMIOERR_FILENOTFOUND = MMIOERR_BASE + 1;
inline constexpr MMRESULT MMIOERR_OUTOFMEMORY = MMIOERR_BASE + 2;
inline constexpr MMRESULT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
inline constexpr MMRESULT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
inline constexpr MMRESULT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
inline constexpr MMRESULT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
inline constexpr MMRESULT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
inline constexpr MMRESULT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 8;
inline constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;
inline constexpr MMRESULT MMIOERR_UNBUFFERED = MMIOERR_BASE + 10;
inline constexpr MMRESULT MMIOERR_PATHNOTFOUND = MMIOERR_BASE + 11;
inline constexpr MMRESULT MMIOERR_ACCESSDENIED = MMIOERR_BASE + 12;
inline constexpr MMRESULT MMIOERR_SHARINGVIOLATION = MMIOERR_BASE + 13;
inline constexpr MMRESULT MMIOERR_NETWORKERROR = MMIOERR_BASE + 14;
inline constexpr MMRESULT MMIOERR_TOOMANYOPENFILES = MMIOERR_BASE + 15;
inline constexpr MMRESULT MMIOERR_INVALIDFILE = MMIOERR_BASE + 16;

// MMIO_CREATE creates the file or cuts an existing one to length 0; without it the file must
// exist. Returns null on failure, and then, given an MMIOINFO, the reason in its wErrorRet.
HMMIO mmioOpen(LPSTR fileName, MMIOINFO* info, DWORD flags);

// Bytes written or read, 0 for a count of 0, -1 when the call failed before any byte.
LONG mmioWrite(HMMIO h, const char* data, LONG count);
LONG mmioRead(HMMIO h, char* data, LONG count);
// The new position, or -1. origin is SEEK_SET, SEEK_CUR or SEEK_END.
LONG mmioSeek(HMMIO h, LONG offset, int origin);

// Writes a chunk header at the current position: ckid and cksize, and with MMIO_CREATERIFF or
// MMIO_CREATELIST "RIFF"/"LIST", cksize and fccType. Sets dwDataOffset to where the chunk's
// data begins (the form type for RIFF and LIST) and dwFlags to MMIO_DIRTY.
MMRESULT mmioCreateChunk(HMMIO h, MMCKINFO* ck, UINT flags);

// Ends a chunk at the current position. For a chunk made by mmioCreateChunk, the size field is
// rewritten when it differs from the data's length, and odd data gets one zero pad byte. The
// position is then just behind the chunk.
MMRESULT mmioAscend(HMMIO h, MMCKINFO* ck, UINT flags);

class CFile;

// Copies up to count bytes from file, at its position, to h at its position, advancing both,
// through a buffer of up to 256 KiB. Returns the bytes written
// to h: fewer than count when file ends first, or when writing h fails after some bytes (a full
// disk); -1 when it failed before any byte. An error reading file is raised as CFile's
// exception.
LONG mmioWriteFromFile(HMMIO h, CFile& file, LONG count);

// Sets aside room for count more bytes after the current position without changing the file's
// length, where the file system can: the copy that follows then finds its blocks allocated, and
// goes faster. Nothing is told when it cannot be done; the writes find out.
void mmioReserve(HMMIO h, ULONGLONG count);

// Closes the file; the handle is invalid afterwards even when closing reports an error.
MMRESULT mmioClose(HMMIO h, UINT flags);
