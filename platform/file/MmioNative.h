#pragma once
// What the RIFF functions (Mmio.cpp) need of the system, one set per system: a file opened for
// them, appends and reads of whole counts through the file layer's fault hook, positioning, a
// chunk size rewritten in place, and room set aside.
//
// Any thread may call these; a file is used by one thread at a time.

#include "platform/MmSystem.h"

#include <cstddef>

class CFile;

namespace corv::file_detail::mmio {

#ifdef _WIN32
using Native = HANDLE;
#else
using Native = int;
#endif

enum class Access { read, write, readWrite };

// Opens path; with create the file is made when missing and emptied, but only once it is known
// that no one holds it (a running recording's ring file), so such a file is never destroyed.
// False, with the error for mmioOpen, on failure.
bool Open(const char* path, Access access, bool create, Native& out, MMRESULT& error);

// Appends all bytes at the position, through the fault hook: the bytes written, -1 when none were.
long Append(Native file, const char* data, std::size_t count);

// Reads until count bytes or the end: the bytes read, -1 when the read failed before any.
long Read(Native file, char* data, std::size_t count);

// The new position, or -1. origin is SEEK_SET, SEEK_CUR or SEEK_END.
long long Seek(Native file, long long offset, int origin);

// Rewrites count bytes at offset, leaving the position where it was. Needs no new space, so the
// fault hook does not count it.
bool Patch(Native file, const char* data, std::size_t count, long long offset);

bool Close(Native file);

// Allocates count bytes after the position, the length unchanged, where the system can.
void Reserve(Native file, unsigned long long count);

}  // namespace corv::file_detail::mmio
