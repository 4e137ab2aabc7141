#pragma once
// The file that a write-out makes beside its target and puts in the target's place when
// complete.

#include "platform/Types.h"
#include "platform/file/CFileException.h"
#include "platform/file/CString.h"

// A new file for the content that is to take target's place, made in target's folder and
// given target's name only when complete. Until then it has no name at all where the file
// system allows (Linux: O_TMPFILE), else a hidden name of its own, ".corvantis-<hex>.part",
// independent of target's length; a program killed meanwhile leaves at most such a name, which
// IsPendingName recognises. Discarded (its name removed) when the object goes uncommitted.
class CPendingFile {
public:
    CPendingFile() = default;
    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;
    ~CPendingFile();

    // Makes the file, after checking all that Commit will meet and can be known now: that the
    // folder exists and takes a new file, that target's name fits the folder's limits, and that
    // what stands at target is a regular file no other program holds. FALSE, with the reason in
    // *pError and nothing made, when any of it fails.
    BOOL Create(const char* target, CFileException* pError = nullptr);
    // A path that opens the file for writing while it is pending.
    CString GetPath() const { return m_strPath; }
    // The hidden name the file has, or has for the moment of Commit when it has none before.
    CString GetHiddenName() const { return m_strHidden; }
    // Puts the file in target's place at once; a file it replaces keeps its permissions.
    // Throws as CFile::Rename does, with target untouched and the pending file discarded.
    void Commit();
    // Removes the file. Does nothing once committed or discarded.
    void Discard();

    // True for a name that a pending file has (the last component of fileName).
    static bool IsPendingName(const char* fileName);

private:
    CString m_strTarget;
    CString m_strPath;
    CString m_strHidden;
#ifndef _WIN32
    int m_fd = -1;  // the unnamed file, held open until it is given its name
#endif
};
