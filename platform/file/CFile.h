#pragma once
// A file on disk by its descriptor (a HANDLE on Windows), with the framework's open flags.
//
// Opening reports failure by its result; every other operation raises CFileException on an
// error. Any share mode but shareDenyNone takes an advisory exclusive lock (flock) before the
// file is changed in any way, so an open that loses to another holder leaves the file as it
// was. A symbolic link is never followed at the last component, and only regular files open.
// On Windows any share mode but shareDenyNone opens the file without sharing it for writing or
// deleting, which the system enforces on every other opener; a reparse point (symbolic link,
// junction) at the name is refused, and so is anything but a disk file.
//
// One object is used by one thread at a time.

#include "platform/Types.h"
#include "platform/file/CFileException.h"
#include "platform/file/CString.h"

// What GetStatus tells of a file: its size, when it was last written (seconds since 1970, UTC)
// and its kind.
struct CFileStatus {
    ULONGLONG m_size = 0;
    LONGLONG m_mtime = 0;
    BYTE m_attribute = 0;  // CFile::Attribute bits
};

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
    // directory and device (anything that is neither a regular file nor a folder) are what
    // the program looks at; normal is a regular file.
    enum Attribute : BYTE { normal = 0x00, readOnly = 0x01, directory = 0x10, device = 0x40 };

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
    // Starts putting the file's data on disk and returns at once, so that a slow disk holds up
    // no caller: on Linux the kernel's write-out of the dirty pages is started (and nobody
    // waits for it); on Windows the file is flushed on a thread of its own, and a flush still
    // running is not started again (its error is raised by the next call). Does nothing when
    // no file is open.
    void FlushInBackground();
    // Does nothing when no file is open. The descriptor is released even when close fails.
    void Close();
    // Closes a file whose name has been removed and whose content is no longer wanted, without
    // waiting for the system to free its space. Reports nothing.
    void CloseDeleted();

    // Exchanges the files (and all that is known of them) of two objects.
    void Swap(CFile& other) noexcept;

    // The absolute path, resolved against the current directory when the file was opened;
    // empty once it is closed.
    CString GetFilePath() const { return m_strFilePath; }
#ifdef _WIN32
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    // The system's handle, for the file layer's own functions; INVALID_HANDLE_VALUE when closed.
    HANDLE GetFileHandle() const { return m_hFile; }
#else
    bool IsOpen() const { return m_fd >= 0; }
    // The system's descriptor, for the file layer's own functions; -1 when closed.
    int GetFileDescriptor() const { return m_fd; }
#endif

    // True when the open file has lost its name (someone deleted it) and lives on only while
    // it is held open. False when no file is open.
    bool IsDeleted() const;

    // True when path names the file this object holds open (the same file on disk, by any
    // name or link). False when no file is open or path names nothing.
    bool IsSameFile(const char* path) const;

    // True when the names reach the same file, or will once one of them is made, as the file
    // system compares them: the same file on disk when either exists (where one exists and the
    // other does not, they are different names there); else names in the same folder whose last
    // components are equal, or differ only in the case of their letters where that folder's
    // file system folds case (NTFS; on Linux a folder that finds its entries under either case).
    static bool IsSameName(const char* name, const char* other);

    // Sets the file's length; the position stays where it was.
    void SetLength(ULONGLONG newLength);

    // Reserves disk space for the first `bytes` bytes of the file without changing its length,
    // so that later writes up to there cannot fail for lack of space. FALSE when the file
    // system cannot reserve space (the caller goes on without); throws diskFull when there is
    // not enough room, and any other error as usual.
    BOOL Reserve(ULONGLONG bytes);

    // A small named value kept with the file itself (an extended attribute), replaced as a
    // whole by each call, so that whatever instant the program is killed at, a reader finds
    // either the old value or the new one. FALSE when the file system keeps no such values.
    // On Windows (whose alternate data streams Wine lacks) the value is kept in a companion
    // file beside it, "<file>.tag-<name>", written whole and renamed over the old one; a value
    // of the size already there is rewritten in place, in one write of at most a sector, by a
    // handle kept open until the file is closed. Remove removes the companions with the file.
    BOOL SetTag(const char* name, const void* data, UINT size);
    // The value's size (at most size bytes are copied into data), or -1 when the file has none
    // or the file system keeps none.
    static int GetTag(const char* fileName, const char* name, void* data, UINT size);
    // FALSE when the file system that holds fileName keeps no tags (so a file there never has one).
    static BOOL KeepsTags(const char* fileName);

    // FALSE when nothing is at the name. A symbolic link is described, not followed.
    static BOOL GetStatus(const char* fileName, CFileStatus& status);

    static void Remove(const char* fileName);

    // The name that writing to fileName would reach: with symbolic links followed when the
    // name exists, else as given.
    static CString GetFinalPath(const char* fileName);

    // Gives the file oldName the name newName at once, replacing a file of that name. Throws
    // when newName is something other than a regular file (accessDenied), when another
    // program holds it locked (sharingViolation), and on any other error; the file at newName
    // is then untouched.
    static void Rename(const char* oldName, const char* newName);

    // Bytes free for this user on the file system that holds path (a file or a folder);
    // FALSE when that cannot be asked.
    static BOOL GetFreeSpace(const char* path, ULONGLONG& freeBytes);

private:
#ifndef _WIN32
    [[noreturn]] void ThrowErrno(int err) const;
#endif
    void RequireOpen() const;

#ifdef _WIN32
    [[noreturn]] void ThrowLastError(DWORD err) const;
    void CloseTag();
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    // Waits for a flush started by FlushInBackground; its error is dropped.
    void WaitFlush() noexcept;
    HANDLE m_hTag = INVALID_HANDLE_VALUE;  // the companion of the last SetTag, for rewriting in place
    HANDLE m_hFlush = nullptr;  // the thread of the latest FlushInBackground, its exit code the error
    CString m_strTagName;
    UINT m_tagSize = 0;
#else
    int m_fd = -1;
#endif
    CString m_strFilePath;
    ULONGLONG m_position = 0;   // where the next read or write happens
    ULONGLONG m_length = 0;     // exact while the file is held exclusively
    bool m_exclusive = false;
};
