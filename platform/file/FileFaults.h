#pragma once
// Test-only fault injection for the file layer: makes writes fail as on a full disk.
//
// Once armed, the next `bytes` bytes that CFile::Write, mmioWrite and the mmio chunk headers
// and pad bytes append are written as usual; the write that crosses that budget is cut short
// and every write after it fails with `err` (ENOSPC for a full disk). Rewriting a chunk size
// in place is not counted: it needs no new space, so it still succeeds on a full disk, which
// is what lets a file end with sizes that match what it holds.
//
// Built into the testing library corv_file_testing, which the program does not link; while
// nothing is armed the file layer's hook is empty and a write pays one atomic load.
// Any thread may call these; tests arm and clear around the code they exercise.

#include <cstdint>

void SetWriteFailureAfter(std::uint64_t bytes, int err);
// After that many writes have failed, the disk has room again (the write fault is cleared), as
// when a full disk makes a ring turn where it has reached and rewrite its start. 0: no limit.
void SetWriteFailureLimit(int writes);
// Makes CFile::Reserve fail with err: EOPNOTSUPP stands for a file system that cannot reserve
// space, ENOSPC for one without room. 0 ends it; so does ClearFileFaults. With a count, only
// that many reserves fail, and the later ones succeed (room enough for one ring, not two).
void SetReserveFailure(int err, int count = -1);
void ClearFileFaults();
// With true, files keep no tags, as on a file system without them (FAT on Linux): SetTag fails,
// GetTag finds none and KeepsTags says so. ClearFileFaults ends it.
void SetTagsRefused(bool refused);
