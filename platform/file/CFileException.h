#pragma once
// The error that CFile raises. It carries the cause, the errno (on Windows the system error
// code) it came from and the file's path, and words a message in Japanese for the error box
// that the ui layer shows when one leaves a message handler.

#include "platform/Types.h"
#include "platform/file/CString.h"

#include <exception>
#include <string>

class CFileException : public std::exception {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, const char* fileName = nullptr);

    // The cause that an errno value (on Windows a system error code) stands for;
    // genericException for one without a better match.
    static int OsErrorToCause(LONG osError);

    [[noreturn]] static void ThrowOsError(LONG osError, const char* fileName = nullptr);
    [[noreturn]] static void Throw(int cause, LONG osError, const char* fileName = nullptr);

    // Sets all three members back, for reusing an exception object as an out parameter.
    void Set(int cause, LONG osError, const char* fileName);

    // True when the file could not be written because its disk or folder is read-only (a
    // read-only file system, or a write-protected medium).
    bool IsReadOnlyDisk() const;

    // One sentence in Japanese naming the file and the cause, e.g.
    // ファイル "/x/Corvantis.tmp" に書き込めません: ディスクがいっぱいです。
    CString GetErrorMessage() const;

    // The same text, so that a generic handler of std::exception shows it too.
    const char* what() const noexcept override;

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;

private:
    mutable std::string m_what;
};
