#pragma once
// A file on disk by its descriptor, with the framework's open flags.
//
// Opening reports failure by its result; every other operation raises CFileException on an
// error. Any share mode but shareDenyNone takes an advisory exclusive lock (flock) before the
// file is changed in any way, so an open that loses to another holder leaves the file as it
// was. A symbolic link is never followed at the last component, and only regular files open.
//
// One object is used by one thread at a time.

#include "platform/Types.h"
#include "platform/file/CFileException.h"
#include "platform/file/CString.h"

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0,
        modeWrite = 1,
        modeReadWrite = 2,
        shareCompat = 0,
        shareExclusive = 0x10,
        shareDenyWrite = 0x20,
        shareDenyRead = 0x30,
        shareDenyNone = 0x40,
        modeNoInherit = 0x80,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Closes the file if it is open; errors of that close are dropped.
    virtual ~CFile();

    // On failure returns FALSE, fills *pError if given, and leaves this object closed. Fails
    // too when this object already has a file open.
    BOOL Open(const char* fileName, UINT openFlags, CFileException* pError = nullptr);

    // Reads until count bytes or the end of the file; returns the bytes read, 0 at the end.
    UINT Read(void* buffer, UINT count);
    // Writes all count bytes; a failed or short write throws (diskFull on a full disk).
    void Write(const void* buffer, UINT count);
    ULONGLONG Seek(LONGLONG offset, UINT from);
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    // Forces the file's data to disk. Does nothing when no file is open.
    void Flush();
    // Does nothing when no file is open. The descriptor is released even when close fails.
    void Close();
    // Closes a file whose name has been removed and whose content is no longer wanted, without
    // waiting for the system to free its space. Reports nothing.
    void CloseDeleted();

    // The absolute path, resolved against the current directory when the file was opened;
    // empty once it is closed.
    CString GetFilePath() const { return m_strFilePath; }
    bool IsOpen() const { return m_fd >= 0; }

    // True when path names the file this object holds open (the same file on disk, by any
    // name or link). False when no file is open or path names nothing.
    bool IsSameFile(const char* path) const;

    static void Remove(const char* fileName);

private:
    [[noreturn]] void ThrowErrno(int err) const;
    void RequireOpen() const;

    int m_fd = -1;
    CString m_strFilePath;
    ULONGLONG m_position = 0;   // where the next read or write happens
    ULONGLONG m_length = 0;     // exact while the file is held exclusively
    bool m_exclusive = false;
};
