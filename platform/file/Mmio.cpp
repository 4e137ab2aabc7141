#include "platform/file/Mmio.h"

#include "platform/file/CFile.h"
#include "platform/file/FaultHook.h"
#include "platform/file/PosixFile.h"
#include "platform/HandleTable.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Slot {
    int fd = -1;
};

std::mutex g_mutex;  // held by every call: a file's calls never overlap
HandleTable<HMMIO, Slot> g_files(0x30000);

// The slot behind a handle, or null. Call with g_mutex held.
Slot* Lookup(HMMIO h) { return g_files.Find(h).get(); }

// Appends all bytes, through the fault hook; the bytes written, or -1 when none were.
long Append(int fd, const char* data, std::size_t count)
{
    int err = 0;
    const std::size_t done = corv::file_detail::WriteAll(fd, data, count, err);
    return done == 0 && count != 0 ? -1 : static_cast<long>(done);
}

void PutLE32(char* p, DWORD v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>((v >> 24) & 0xFF);
}

}  // namespace

HMMIO mmioOpen(LPSTR fileName, MMIOINFO* info, DWORD flags)
{
    auto fail = [info](MMRESULT err) -> HMMIO {
        if (info)
            info->wErrorRet = err;
        return nullptr;
    };
    if (flags & ~(DWORD{3} | MMIO_CREATE))
        return fail(MMSYSERR_INVALFLAG);
    if (!fileName || !*fileName)
        return fail(MMIOERR_FILENOTFOUND);

    corv::file_detail::OpenRequest request;
    switch (flags & 3) {
    case MMIO_READ:
        request.access = O_RDONLY;
        break;
    case MMIO_WRITE:
        request.access = O_WRONLY;
        break;
    case MMIO_READWRITE:
        request.access = O_RDWR;
        break;
    default:
        return fail(MMSYSERR_INVALFLAG);
    }
    // A file is emptied only once it is known that no one holds it locked (a running
    // recording's ring file is), so such a file is never destroyed.
    request.create = request.lock = request.truncate = (flags & MMIO_CREATE) != 0;

    std::lock_guard lock(g_mutex);

    using corv::file_detail::OpenFailure;
    struct stat st {};
    OpenFailure failure;
    corv::file_detail::UniqueFd fd = corv::file_detail::OpenLocked(fileName, request, st, failure);
    if (!fd.valid())
        return fail(failure.step == OpenFailure::lock && failure.err == EWOULDBLOCK
                        ? MMIOERR_SHARINGVIOLATION
                        : corv::file_detail::MeaningOf(failure.err).openError);

    auto slot = std::make_shared<Slot>();
    slot->fd = fd.release();
    if (info)
        info->wErrorRet = MMSYSERR_NOERROR;
    const HMMIO h = g_files.Add(std::move(slot));
    if (info)
        info->hmmio = h;
    return h;
}

LONG mmioWrite(HMMIO h, const char* data, LONG count)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s || count < 0 || (!data && count != 0))
        return -1;
    if (count == 0)
        return 0;
    return static_cast<LONG>(Append(s->fd, data, static_cast<std::size_t>(count)));
}

LONG mmioRead(HMMIO h, char* data, LONG count)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s || count < 0 || (!data && count != 0))
        return -1;
    int err = 0;
    const std::size_t done = corv::file_detail::ReadAll(s->fd, data, static_cast<std::size_t>(count), err);
    return err != 0 && done == 0 ? -1 : static_cast<LONG>(done);
}

namespace {

off_t SeekLocked(int fd, off_t offset, int origin)
{
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
        return -1;
    const off_t pos = ::lseek(fd, offset, origin);
    return pos > LONG_MAX ? -1 : pos;
}

}  // namespace

LONG mmioSeek(HMMIO h, LONG offset, int origin)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s)
        return -1;
    return static_cast<LONG>(SeekLocked(s->fd, offset, origin));
}

MMRESULT mmioCreateChunk(HMMIO h, MMCKINFO* ck, UINT flags)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s)
        return MMIOERR_INVALIDFILE;
    if (!ck || (flags & ~(MMIO_CREATERIFF | MMIO_CREATELIST)) ||
        (flags & MMIO_CREATERIFF && flags & MMIO_CREATELIST))
        return MMSYSERR_INVALPARAM;

    const off_t start = SeekLocked(s->fd, 0, SEEK_CUR);
    if (start < 0)
        return MMIOERR_CANNOTSEEK;
    if (flags & MMIO_CREATERIFF)
        ck->ckid = mmioFOURCC('R', 'I', 'F', 'F');
    else if (flags & MMIO_CREATELIST)
        ck->ckid = mmioFOURCC('L', 'I', 'S', 'T');
    const bool hasType = flags != 0;
    const std::size_t headerSize = hasType ? 12 : 8;

    char header[12];
    PutLE32(header, ck->ckid);
    PutLE32(header + 4, ck->cksize);
    if (hasType)
        PutLE32(header + 8, ck->fccType);
    if (Append(s->fd, header, headerSize) != static_cast<long>(headerSize))
        return MMIOERR_CANNOTWRITE;

    // For RIFF and LIST the form type counts as data, so the size covers it.
    ck->dwDataOffset = static_cast<DWORD>(start + 8);
    ck->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioAscend(HMMIO h, MMCKINFO* ck, UINT flags)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s)
        return MMIOERR_INVALIDFILE;
    if (!ck || flags != 0)
        return MMSYSERR_INVALPARAM;

    DWORD size = ck->cksize;
    if (ck->dwFlags & MMIO_DIRTY) {
        const off_t end = SeekLocked(s->fd, 0, SEEK_CUR);
        if (end < 0 || end < static_cast<off_t>(ck->dwDataOffset))
            return MMIOERR_CANNOTSEEK;
        const off_t length = end - static_cast<off_t>(ck->dwDataOffset);
        if (length > static_cast<off_t>(UINT32_MAX))
            return MMIOERR_CANNOTEXPAND;
        size = static_cast<DWORD>(length);
        if (size != ck->cksize) {
            // Rewritten in place: needs no new space, so it is not counted by the fault hook.
            char field[4];
            PutLE32(field, size);
            ssize_t n;
            do
                n = ::pwrite(s->fd, field, sizeof field, static_cast<off_t>(ck->dwDataOffset) - 4);
            while (n < 0 && errno == EINTR);
            if (n != static_cast<ssize_t>(sizeof field))
                return MMIOERR_CANNOTWRITE;
            ck->cksize = size;
        }
        if (size & 1) {
            const char pad = 0;
            if (Append(s->fd, &pad, 1) != 1)
                return MMIOERR_CANNOTWRITE;
        }
        ck->dwFlags &= ~MMIO_DIRTY;
    }
    const off_t behind = static_cast<off_t>(ck->dwDataOffset) + size + (size & 1);
    if (::lseek(s->fd, behind, SEEK_SET) != behind)
        return MMIOERR_CANNOTSEEK;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioClose(HMMIO h, UINT flags)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s)
        return MMIOERR_INVALIDFILE;
    (void)flags;
    const int fd = s->fd;
    g_files.Remove(h);
    if (::close(fd) != 0 && errno != EINTR)
        return MMIOERR_CANNOTWRITE;
    return MMSYSERR_NOERROR;
}

LONG mmioWriteFromFile(HMMIO h, CFile& file, LONG count)
{
    int dst;
    {
        std::lock_guard lock(g_mutex);
        Slot* s = Lookup(h);
        if (!s || count < 0)
            return -1;
        dst = s->fd;
    }
    if (count == 0)
        return 0;
    LONG done = 0;
    // Faults injected by tests are counted on the buffered path, which also serves where the
    // kernel refuses the pair (another file system, an old kernel).
    if (corv::file_detail::KernelCopyAllowed()) {
        const int src = file.GetFileDescriptor();
        bool refused = false;
        while (done < count) {
            const ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, static_cast<std::size_t>(count - done), 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                refused = done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                                        errno == EINVAL || errno == EBADF);
                if (!refused) {
                    file.Seek(0, CFile::current);
                    return done == 0 ? -1 : done;
                }
                break;
            }
            if (n == 0)
                break;
            done += static_cast<LONG>(n);
        }
        if (!refused) {
            file.Seek(0, CFile::current);  // the kernel moved the ring's position: CFile learns it
            return done;
        }
    }
    char buffer[16384];
    while (done < count) {
        const UINT want = static_cast<UINT>(std::min<LONG>(count - done, static_cast<LONG>(sizeof buffer)));
        const UINT got = file.Read(buffer, want);
        if (got == 0)
            break;
        const long n = Append(dst, buffer, got);
        if (n < 0)
            return done == 0 ? -1 : done;
        done += static_cast<LONG>(n);
        if (static_cast<UINT>(n) < got)
            break;
    }
    return done;
}
