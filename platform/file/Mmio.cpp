#include "platform/file/Mmio.h"

#include "platform/HandleTable.h"
#include "platform/file/CFile.h"
#include "platform/file/MmioNative.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

// The chunk logic, the same on both systems so that the WAVE bytes are too; the file itself is
// the system's (MmioNative.h).

namespace {

namespace native = corv::file_detail::mmio;

struct Slot {
    native::Native file;
};

std::mutex g_mutex;  // held by every call: a file's calls never overlap
HandleTable<HMMIO, Slot> g_files(0x30000);

// The slot behind a handle, or null. Call with g_mutex held.
Slot* Lookup(HMMIO h) { return g_files.Find(h).get(); }

// Stores the low byte first whatever the machine's own order: 0x124 becomes 24 01 00 00.
void PutLE32(char* p, DWORD v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>((v >> 24) & 0xFF);
}

// The new position, or -1; a position past what LONG holds is refused.
long long SeekLocked(native::Native file, long long offset, int origin)
{
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
        return -1;
    const long long pos = native::Seek(file, offset, origin);
    return pos > LONG_MAX ? -1 : pos;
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

    native::Access access;
    // The access mode is a value, not a set of bits, as MMIO_READ is 0. For example 0x1001 gives
    // 1, write, with MMIO_CREATE tested apart; 3 matches no mode and is refused.
    switch (flags & 3) {
    case MMIO_READ:
        access = native::Access::read;
        break;
    case MMIO_WRITE:
        access = native::Access::write;
        break;
    case MMIO_READWRITE:
        access = native::Access::readWrite;
        break;
    default:
        return fail(MMSYSERR_INVALFLAG);
    }

    std::lock_guard lock(g_mutex);

    native::Native file{};
    MMRESULT error = MMSYSERR_NOERROR;
    if (!native::Open(fileName, access, (flags & MMIO_CREATE) != 0, file, error))
        return fail(error);

    auto slot = std::make_shared<Slot>();
    slot->file = file;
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
    // Comes after the handle check, so a bad handle gives -1 even for a count of 0.
    if (count == 0)
        return 0;
    return static_cast<LONG>(native::Append(s->file, data, static_cast<std::size_t>(count)));
}

LONG mmioRead(HMMIO h, char* data, LONG count)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s || count < 0 || (!data && count != 0))
        return -1;
    return static_cast<LONG>(native::Read(s->file, data, static_cast<std::size_t>(count)));
}

LONG mmioSeek(HMMIO h, LONG offset, int origin)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s)
        return -1;
    return static_cast<LONG>(SeekLocked(s->file, offset, origin));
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

    // Taken before the header is appended, because appending moves the position and dwDataOffset
    // is counted from here.
    const long long start = SeekLocked(s->file, 0, SEEK_CUR);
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
    // The caller's cksize is only provisional. If it proves right, mmioAscend has no size to
    // rewrite.
    PutLE32(header + 4, ck->cksize);
    if (hasType)
        PutLE32(header + 8, ck->fccType);
    // A header cut short counts as failure too, and leaves dwDataOffset and dwFlags as they were.
    if (native::Append(s->file, header, headerSize) != static_cast<long>(headerSize))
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

    // A chunk not marked dirty is taken at its stated size, and the call just moves behind it.
    DWORD size = ck->cksize;
    if (ck->dwFlags & MMIO_DIRTY) {
        const long long end = SeekLocked(s->file, 0, SEEK_CUR);
        if (end < 0 || end < static_cast<long long>(ck->dwDataOffset))
            return MMIOERR_CANNOTSEEK;
        // The current position defines the length, so the caller must stand at the end of the
        // data. For a plain chunk begun at 12, dwDataOffset is 20; ending at 25 gives length 5,
        // written to the size field at 16.
        const long long length = end - static_cast<long long>(ck->dwDataOffset);
        if (length > static_cast<long long>(UINT32_MAX))
            return MMIOERR_CANNOTEXPAND;
        size = static_cast<DWORD>(length);
        if (size != ck->cksize) {
            // Rewritten in place: needs no new space, so it is not counted by the fault hook.
            char field[4];
            PutLE32(field, size);
            if (!native::Patch(s->file, field, sizeof field, static_cast<long long>(ck->dwDataOffset) - 4))
                return MMIOERR_CANNOTWRITE;
            ck->cksize = size;
        }
        // RIFF chunks start at even offsets, and the pad is not part of the size. It lands right
        // behind the data because Patch leaves the position alone.
        if (size & 1) {
            const char pad = 0;
            if (native::Append(s->file, &pad, 1) != 1)
                return MMIOERR_CANNOTWRITE;
        }
        // Cleared only once size and pad are written, so a failure above leaves the chunk dirty.
        ck->dwFlags &= ~MMIO_DIRTY;
    }
    // Summed in long long, as offset plus size can exceed a DWORD. In the example above, 20 + 5 +
    // 1 gives 26.
    const long long behind = static_cast<long long>(ck->dwDataOffset) + size + (size & 1);
    if (native::Seek(s->file, behind, SEEK_SET) != behind)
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
    // Copied out first, since s may not outlive the table entry. Slot does not close its file
    // itself, so Close must be called here.
    const native::Native file = s->file;
    g_files.Remove(h);
    return native::Close(file) ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

void mmioReserve(HMMIO h, ULONGLONG count)
{
    std::lock_guard lock(g_mutex);
    if (Slot* s = Lookup(h))
        native::Reserve(s->file, count);
}

LONG mmioWriteFromFile(HMMIO h, CFile& file, LONG count)
{
    native::Native dst;
    {
        std::lock_guard lock(g_mutex);
        Slot* s = Lookup(h);
        if (!s || count < 0)
            return -1;
        dst = s->file;
    }
    if (count == 0)
        return 0;
    // Through a buffer as large as a write-out's piece, kept for the thread's next copy (a new
    // one would be faulted in each time) and aligned to a page: 16 bytes off, as malloc gives
    // it, the same copy took three times as long. Reads and writes of pieces that size copied a
    // ring held in the cache into a reserved file (mmioReserve) about twice as fast as the
    // kernel's own copy (copy_file_range) on ext4, which could not have shared blocks between
    // the two anyway, a WAVE file's sound beginning 44 bytes in.
    constexpr UINT kBufferBytes = 256 * 1024;
    struct PageAligned {
        void operator()(char* p) const { ::operator delete[](p, std::align_val_t{4096}); }
    };
    thread_local std::unique_ptr<char[], PageAligned> buffer;
    if (!buffer)
        buffer.reset(new (std::align_val_t{4096}) char[kBufferBytes]);
    LONG done = 0;
    while (done < count) {
        const UINT want = static_cast<UINT>(std::min<LONG>(count - done, static_cast<LONG>(kBufferBytes)));
        const UINT got = file.Read(buffer.get(), want);
        if (got == 0)
            break;
        const long n = native::Append(dst, buffer.get(), got);
        if (n < 0)
            return done == 0 ? -1 : done;
        done += static_cast<LONG>(n);
        if (static_cast<UINT>(n) < got)
            break;
    }
    return done;
}
