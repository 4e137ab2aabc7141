// The RIFF functions' files on Windows: system handles opened with the sharing that CFile's
// exclusive opens use, so a file a recording holds is refused rather than emptied.

#include "platform/file/MmioNative.h"

#include "platform/file/CFile.h"
#include "platform/file/Mmio.h"
#include "platform/file/win32/Win32File.h"

#include <cstdio>

namespace corv::file_detail::mmio {

bool Open(const char* path, Access access, bool create, Native& out, MMRESULT& error)
{
    OpenRequest request;
    switch (access) {
    case Access::read:
        request.access = GENERIC_READ;
        break;
    case Access::write:
        request.access = GENERIC_WRITE;
        break;
    case Access::readWrite:
        request.access = GENERIC_READ | GENERIC_WRITE;
        break;
    }
    request.create = request.exclusive = request.truncate = create;
    ULONGLONG length = 0;
    DWORD err = 0;
    UniqueHandle file = OpenShared(path, request, length, err);
    if (!file.valid()) {
        error = MeaningOf(err).openError;
        return false;
    }
    out = file.release();
    return true;
}

long Append(Native file, const char* data, std::size_t count)
{
    DWORD err = 0;
    const std::size_t done = WriteAll(file, data, count, err);
    return done == 0 && count != 0 ? -1 : static_cast<long>(done);
}

long Read(Native file, char* data, std::size_t count)
{
    DWORD err = 0;
    const std::size_t done = ReadAll(file, data, count, err);
    return err != 0 && done == 0 ? -1 : static_cast<long>(done);
}

long long Seek(Native file, long long offset, int origin)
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
    return SeekTo(file, offset, method, pos, err) ? static_cast<long long>(pos) : -1;
}

bool Patch(Native file, const char* data, std::size_t count, long long offset)
{
    const long long back = Seek(file, 0, SEEK_CUR);
    if (back < 0)
        return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    const bool ok = ::WriteFile(file, data, static_cast<DWORD>(count), &written, &at) && written == count;
    // A positioned write moves the position of a synchronous handle: it goes back.
    return Seek(file, back, SEEK_SET) == back && ok;
}

bool Close(Native file) { return ::CloseHandle(file) != 0; }

// NTFS would zero the blocks of an allocation on the first write past the valid length anyway.
void Reserve(Native, unsigned long long) {}

}  // namespace corv::file_detail::mmio
