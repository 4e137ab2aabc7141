#include "platform/file/Mmio.h"

#include "platform/HandleTable.h"
#include "platform/file/CFile.h"
#include "platform/file/FaultHook.h"
#include "platform/file/win32/Win32File.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

// The project's RIFF functions over the system's file handles, byte for byte what the Linux
// build writes: each mmioWrite is one write at the current position, nothing is buffered.

namespace {

struct Slot {
    HANDLE h = INVALID_HANDLE_VALUE;
};

std::mutex g_mutex;  // held by every call: a file's calls never overlap
HandleTable<HMMIO, Slot> g_files(0x30000);

// The slot behind a handle, or null. Call with g_mutex held.
Slot* Lookup(HMMIO h) { return g_files.Find(h).get(); }

// Appends all bytes, through the fault hook; the bytes written, or -1 when none were.
long Append(HANDLE h, const char* data, std::size_t count)
{
    DWORD err = 0;
    const std::size_t done = corv::file_detail::WriteAll(h, data, count, err);
    return done == 0 && count != 0 ? -1 : static_cast<long>(done);
}

void PutLE32(char* p, DWORD v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>((v >> 24) & 0xFF);
}

// The new position, or -1; positions past LONG_MAX are refused as the RIFF functions' LONG
// cannot hold them.
LONGLONG SeekLocked(HANDLE h, LONGLONG offset, int origin)
{
    DWORD method;
    switch (origin) {
    case SEEK_SET: method = FILE_BEGIN; break;
    case SEEK_CUR: method = FILE_CURRENT; break;
    case SEEK_END: method = FILE_END; break;
    default: return -1;
    }
    ULONGLONG pos = 0;
    DWORD err = 0;
    if (!corv::file_detail::SeekTo(h, offset, method, pos, err) || pos > static_cast<ULONGLONG>(LONG_MAX))
        return -1;
    return static_cast<LONGLONG>(pos);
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
        request.access = GENERIC_READ;
        break;
    case MMIO_WRITE:
        request.access = GENERIC_WRITE;
        break;
    case MMIO_READWRITE:
        request.access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        return fail(MMSYSERR_INVALFLAG);
    }
    // A file is emptied only once it is known that no one holds it (a running recording's ring
    // file is), so such a file is never destroyed.
    request.create = request.exclusive = request.truncate = (flags & MMIO_CREATE) != 0;

    std::lock_guard lock(g_mutex);

    ULONGLONG length = 0;
    DWORD err = 0;
    corv::file_detail::UniqueHandle file = corv::file_detail::OpenShared(fileName, request, length, err);
    if (!file.valid())
        return fail(corv::file_detail::MeaningOf(err).openError);

    auto slot = std::make_shared<Slot>();
    slot->h = file.release();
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
    return static_cast<LONG>(Append(s->h, data, static_cast<std::size_t>(count)));
}

LONG mmioRead(HMMIO h, char* data, LONG count)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s || count < 0 || (!data && count != 0))
        return -1;
    DWORD err = 0;
    const std::size_t done = corv::file_detail::ReadAll(s->h, data, static_cast<std::size_t>(count), err);
    return err != 0 && done == 0 ? -1 : static_cast<LONG>(done);
}

LONG mmioSeek(HMMIO h, LONG offset, int origin)
{
    std::lock_guard lock(g_mutex);
    Slot* s = Lookup(h);
    if (!s)
        return -1;
    return static_cast<LONG>(SeekLocked(s->h, offset, origin));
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

    const LONGLONG start = SeekLocked(s->h, 0, SEEK_CUR);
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
    if (Append(s->h, header, headerSize) != static_cast<long>(headerSize))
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
        const LONGLONG end = SeekLocked(s->h, 0, SEEK_CUR);
        if (end < 0 || end < static_cast<LONGLONG>(ck->dwDataOffset))
            return MMIOERR_CANNOTSEEK;
        const LONGLONG length = end - static_cast<LONGLONG>(ck->dwDataOffset);
        if (length > static_cast<LONGLONG>(UINT32_MAX))
            return MMIOERR_CANNOTEXPAND;
        size = static_cast<DWORD>(length);
        if (size != ck->cksize) {
            // Rewritten in place: needs no new space, so it is not counted by the fault hook.
            char field[4];
            PutLE32(field, size);
            OVERLAPPED at{};
            at.Offset = ck->dwDataOffset - 4;
            DWORD written = 0;
            if (!::WriteFile(s->h, field, sizeof field, &written, &at) || written != sizeof field)
                return MMIOERR_CANNOTWRITE;
            // A positioned write moves the file pointer on a synchronous handle: back to the end.
            if (SeekLocked(s->h, end, SEEK_SET) != end)
                return MMIOERR_CANNOTSEEK;
            ck->cksize = size;
        }
        if (size & 1) {
            const char pad = 0;
            if (Append(s->h, &pad, 1) != 1)
                return MMIOERR_CANNOTWRITE;
        }
        ck->dwFlags &= ~MMIO_DIRTY;
    }
    const LONGLONG behind = static_cast<LONGLONG>(ck->dwDataOffset) + size + (size & 1);
    if (SeekLocked(s->h, behind, SEEK_SET) != behind)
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
    const HANDLE file = s->h;
    g_files.Remove(h);
    if (!::CloseHandle(file))
        return MMIOERR_CANNOTWRITE;
    return MMSYSERR_NOERROR;
}

LONG mmioWriteFromFile(HMMIO h, CFile& file, LONG count)
{
    HANDLE dst;
    {
        std::lock_guard lock(g_mutex);
        Slot* s = Lookup(h);
        if (!s || count < 0)
            return -1;
        dst = s->h;
    }
    if (count == 0)
        return 0;
    // Windows has no copy between two open handles; the bytes go through a buffer, the size
    // of the pieces the write-out copies between two looks at the message queue.
    static constexpr LONG kBufferSize = 1 << 20;
    std::vector<char> buffer(static_cast<std::size_t>(std::min(count, kBufferSize)));
    LONG done = 0;
    while (done < count) {
        const UINT want = static_cast<UINT>(std::min<LONG>(count - done, static_cast<LONG>(buffer.size())));
        const UINT got = file.Read(buffer.data(), want);
        if (got == 0)
            break;
        const long n = Append(dst, buffer.data(), got);
        if (n < 0)
            return done == 0 ? -1 : done;
        done += static_cast<LONG>(n);
        if (static_cast<UINT>(n) < got)
            break;
    }
    return done;
}
