#include "platform/file/Mmio.h"

#include "platform/file/FileFaultsInternal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// A handle is (generation << kIndexBits) | (slot + 1); the generation changes whenever a slot
// is freed, so an old handle to a reused slot no longer matches.
constexpr unsigned kIndexBits = 16;
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;
constexpr std::size_t kMaxSlots = kIndexMask;

struct Slot {
    int fd = -1;
    std::uintptr_t generation = 1;
};

std::mutex g_mutex;
std::vector<Slot> g_slots;

HMMIO MakeHandle(std::size_t index, std::uintptr_t generation)
{
    return reinterpret_cast<HMMIO>((generation << kIndexBits) | (index + 1));
}

// The slot behind a handle, or null. Call with g_mutex held.
Slot* Lookup(HMMIO h)
{
    const auto v = reinterpret_cast<std::uintptr_t>(h);
    const std::uintptr_t index = v & kIndexMask;
    if (index == 0 || index > g_slots.size())
        return nullptr;
    Slot& s = g_slots[index - 1];
    if (s.fd < 0 || (s.generation & (UINTPTR_MAX >> kIndexBits)) != (v >> kIndexBits))
        return nullptr;
    return &s;
}

MMRESULT OpenError(int err)
{
    switch (err) {
    case ENOENT:
        return MMIOERR_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
        return MMIOERR_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return MMIOERR_ACCESSDENIED;
    case EMFILE:
    case ENFILE:
        return MMIOERR_TOOMANYOPENFILES;
    case ENOMEM:
        return MMIOERR_OUTOFMEMORY;
    case ETXTBSY:
        return MMIOERR_SHARINGVIOLATION;
    default:
        return MMIOERR_CANNOTOPEN;
    }
}

// Appends all bytes, through the fault hook; the bytes written, or -1 when none were.
long WriteAll(int fd, const char* data, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = corv::file_detail::WriteOnce(fd, data + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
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

    int oflags = O_CLOEXEC;
    switch (flags & 3) {
    case MMIO_READ:
        oflags |= O_RDONLY;
        break;
    case MMIO_WRITE:
        oflags |= O_WRONLY;
        break;
    case MMIO_READWRITE:
        oflags |= O_RDWR;
        break;
    default:
        return fail(MMSYSERR_INVALFLAG);
    }
    // Created without O_TRUNC: the file is emptied only once it is known that no one holds it
    // locked (a running recording's ring file is), so such a file is never destroyed.
    if (flags & MMIO_CREATE)
        oflags |= O_CREAT;

    std::lock_guard lock(g_mutex);
    std::size_t index = 0;
    while (index < g_slots.size() && g_slots[index].fd >= 0)
        ++index;
    if (index == g_slots.size()) {
        if (g_slots.size() >= kMaxSlots)
            return fail(MMIOERR_TOOMANYOPENFILES);
        g_slots.emplace_back();
    }

    // Non-blocking for the open only: a FIFO named as the file must not hang the caller.
    int fd;
    do
        fd = ::open(fileName, oflags | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(OpenError(errno));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (flags & MMIO_CREATE) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int err = errno;
                ::close(fd);
                return fail(err == EWOULDBLOCK ? MMIOERR_SHARINGVIOLATION : OpenError(err));
            }
            // A file that is already empty (made just now) is not truncated: on some file
            // systems a truncation makes the close start writing the whole file back at once.
            if (st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
                const int err = errno;
                ::close(fd);
                return fail(OpenError(err));
            }
        }
    }

    Slot& s = g_slots[index];
    s.fd = fd;
    if (info)
        info->wErrorRet = MMSYSERR_NOERROR;
    const HMMIO h = MakeHandle(index, s.generation & (UINTPTR_MAX >> kIndexBits));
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
    return static_cast<LONG>(WriteAll(s->fd, data, static_cast<std::size_t>(count)));
}

LONG mmioRead(HMMIO h, char* data, LONG count)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s || count < 0 || (!data && count != 0))
        return -1;
    LONG done = 0;
    while (done < count) {
        const ssize_t n = ::read(s->fd, data + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done == 0 ? -1 : done;
        }
        if (n == 0)
            break;
        done += static_cast<LONG>(n);
    }
    return done;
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
    if (WriteAll(s->fd, header, headerSize) != static_cast<long>(headerSize))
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
            if (WriteAll(s->fd, &pad, 1) != 1)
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
    s->fd = -1;
    ++s->generation;
    if (s->generation == 0)
        s->generation = 1;
    if (::close(fd) != 0 && errno != EINTR)
        return MMIOERR_CANNOTWRITE;
    return MMSYSERR_NOERROR;
}
