/*
 * Opens files in a fixed order of steps, transfers whole byte counts, and translates errno values
 * into the exception causes and multimedia error codes that callers report. OpenLocked hands out
 * its result as a UniqueFd, so an open abandoned halfway closes its own descriptor, and the reason
 * leaves through an OpenFailure that CauseOf turns into a cause. WriteAll and ReadAll work on a
 * bare descriptor and return a byte count beside an errno. The functions keep no state between
 * calls; the errno table is constant.
 */
#include "platform/file/PosixFile.h"

#include "platform/file/CFileException.h"
#include "platform/file/FaultHook.h"
#include "platform/file/Mmio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corv::file_detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test, assigning an object to itself would close the descriptor and then keep
    // its number, which the system may hand to another file.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int CauseOf(const OpenFailure& failure)
{
    // The step decides before err does. A failed lock with EWOULDBLOCK means another holder, so
    // sharingViolation; any other lock error, such as ENOLCK, becomes lockViolation. For
    // notRegular the errno makes no difference to the cause.
    switch (failure.step) {
    case OpenFailure::notRegular:
        return CFileException::accessDenied;
    case OpenFailure::lock:
        return failure.err == EWOULDBLOCK ? CFileException::sharingViolation : CFileException::lockViolation;
    case OpenFailure::system:
        break;
    }
    return CFileException::OsErrorToCause(failure.err);
}

UniqueFd OpenLocked(const char* path, const OpenRequest& request, struct stat& st, OpenFailure& failure)
{
    // errno is passed by value, so it is copied before the caller's return destroys fd, whose
    // close could overwrite it. That close also gives up a lock already taken.
    auto fail = [&failure](OpenFailure::Step step, int err) {
        failure = {step, err};
        return UniqueFd();
    };
    // No O_TRUNC: truncating comes only after the lock is held.
    int flags = request.access | O_CLOEXEC | O_NONBLOCK;
    if (request.create)
        flags |= O_CREAT;
    if (!request.followLink)
        flags |= O_NOFOLLOW;
    UniqueFd fd;
    // A signal can interrupt the open, which is then repeated. errno is still open's own when
    // tested, because moving and destroying an invalid UniqueFd makes no system call.
    do
        fd = UniqueFd(::open(path, flags, 0666));
    while (!fd.valid() && errno == EINTR);
    if (!fd.valid())
        return fail(OpenFailure::system, errno);

    // Asked of the descriptor, not the path, so the answer describes what was opened even if the
    // name has since been given to something else.
    if (::fstat(fd.get(), &st) != 0)
        return fail(OpenFailure::system, errno);
    const bool regular = S_ISREG(st.st_mode);
    if (request.regularOnly && !regular)
        return fail(OpenFailure::notRegular, S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK. The lock belongs to the open
    // descriptor, so it lasts as long as the caller keeps the returned UniqueFd.
    if (regular && request.lock && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return fail(OpenFailure::lock, errno);
    if (regular && request.truncate && st.st_size > 0) {
        if (::ftruncate(fd.get(), 0) != 0)
            return fail(OpenFailure::system, errno);
        // st was filled before the cut, so its size is corrected by hand.
        st.st_size = 0;
    }
    // F_SETFL replaces the status flags as a set, so they are read first and only O_NONBLOCK is
    // cleared.
    const int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
        return fail(OpenFailure::system, errno);
    return fd;
}

std::size_t WriteAll(int fd, const void* data, std::size_t count, int& err)
{
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    err = 0;
    // Each round asks only for what is left: with count 10 and a first write of 4, the next starts
    // at p + 4 and asks for 6.
    while (done < count) {
        const ssize_t n = WriteOnce(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved here, and done still counts the earlier rounds, so the caller learns
            // both how far the write got and why it stopped.
            err = errno;
            break;
        }
        if (n == 0) {  // nothing written and no error: taken as out of space
            err = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t ReadAll(int fd, void* data, std::size_t count, int& err)
{
    auto* p = static_cast<char*>(data);
    std::size_t done = 0;
    err = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        // End of file leaves err at 0, so a short count with err 0 means the file ended, and a
        // short count with err set means a read failed.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

// Pairs an errno with both of its meanings, so that the two kinds of caller draw on one row and
// cannot drift apart.
struct ErrnoRow {
    int err;
    ErrnoMeaning meaning;
};

// One row per errno that has a meaning of its own. mmioOpen follows links, so ELOOP is no
// refused link there; a lock held by another reaches it as OpenFailure::lock, not by this table.
constexpr ErrnoRow kErrnoTable[] = {
    {0, {CFileException::none, MMSYSERR_NOERROR}},
    {ENOENT, {CFileException::fileNotFound, MMIOERR_FILENOTFOUND}},
    {ENOTDIR, {CFileException::badPath, MMIOERR_PATHNOTFOUND}},
    {ENAMETOOLONG, {CFileException::badPath, MMIOERR_PATHNOTFOUND}},
    {EINVAL, {CFileException::badPath, MMIOERR_CANNOTOPEN}},
    {EMFILE, {CFileException::tooManyOpenFiles, MMIOERR_TOOMANYOPENFILES}},
    {ENFILE, {CFileException::tooManyOpenFiles, MMIOERR_TOOMANYOPENFILES}},
    {EACCES, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    {EPERM, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    {EROFS, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    {EISDIR, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    // A FIFO, device or socket where a file is wanted, as open itself says of one without its
    // other end, and as OpenLocked says of any.
    {ENXIO, {CFileException::accessDenied, MMIOERR_ACCESSDENIED}},
    {ELOOP, {CFileException::accessDenied, MMIOERR_CANNOTOPEN}},  // a link where O_NOFOLLOW forbids one
    {EBADF, {CFileException::invalidFile, MMIOERR_CANNOTOPEN}},
    {EBUSY, {CFileException::removeCurrentDir, MMIOERR_CANNOTOPEN}},
    {EMLINK, {CFileException::directoryFull, MMIOERR_CANNOTOPEN}},
    {ESPIPE, {CFileException::badSeek, MMIOERR_CANNOTOPEN}},
    {EOVERFLOW, {CFileException::badSeek, MMIOERR_CANNOTOPEN}},
    {EIO, {CFileException::hardIO, MMIOERR_CANNOTOPEN}},
    {EWOULDBLOCK, {CFileException::sharingViolation, MMIOERR_CANNOTOPEN}},
    {ETXTBSY, {CFileException::sharingViolation, MMIOERR_SHARINGVIOLATION}},
    {ENOLCK, {CFileException::lockViolation, MMIOERR_CANNOTOPEN}},
    {EDEADLK, {CFileException::lockViolation, MMIOERR_CANNOTOPEN}},
    {ENOSPC, {CFileException::diskFull, MMIOERR_CANNOTOPEN}},
    {EFBIG, {CFileException::diskFull, MMIOERR_CANNOTOPEN}},
    {EDQUOT, {CFileException::diskFull, MMIOERR_CANNOTOPEN}},
    {ENOMEM, {CFileException::genericException, MMIOERR_OUTOFMEMORY}},
};

}  // namespace

ErrnoMeaning MeaningOf(int err)
{
    // The first matching row wins, so a second row for the same errno would have no effect.
    for (const ErrnoRow& row : kErrnoTable)
        if (row.err == err)
            return row.meaning;
    // An errno without a row, EPIPE for example, still counts as a failure; only 0 maps to none.
    return {CFileException::genericException, MMIOERR_CANNOTOPEN};
}

}  // namespace corv::file_detail
