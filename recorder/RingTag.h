#pragma once
// The tag kept with a ring file after every buffer: where its sound lies, and the hashes by
// which a program started after a kill tells whether that position can be trusted. One encoder
// and one parser for every version: "CVR5" is written; "CVR4", "CVR3" and "CVR2", written by
// the versions before, are still read.

#include <string>
#include <vector>

#include "platform/Types.h"

// Where a ring file's sound lies: its older lap from pos + skip to end, then its newest from
// the start to pos.
struct RingLayout {
    DWORD pos = 0;   // where the next byte is written
    DWORD size = 0;  // the capacity: the ring turns once pos has reached it
    DWORD end = 0;   // where the older lap ends: it turned there, or the ring has reached it
    DWORD skip = 0;  // bytes after pos that hold no sound in order (a write cut by a kill)
};

struct RingTag {
    int version = 5;         // 2 to 5
    DWORD pos = 0, size = 0, end = 0;
    // The buffer about to be written at pos when the tag was written (none: 0); from version 3.
    DWORD cbNext = 0, hashNext = 0;
    // The buffer written before it, which ends at pos, or at end when pos is 0 (none: 0);
    // from version 5.
    DWORD cbLast = 0, hashLast = 0;
};

inline constexpr UINT kRingTagMaxBytes = 32;

// The current version's bytes of tag (its version is ignored) into out; returns their count.
UINT EncodeRingTag(const RingTag& tag, BYTE (&out)[kRingTagMaxBytes]);
// FALSE when the n bytes are no tag of a known version.
BOOL ParseRingTag(const BYTE* data, int n, RingTag& tag);

// The hash that a tag of the version keeps of a buffer.
DWORD RingBufferHash(int version, const void* pData, DWORD cb);

// Reads cb bytes of the ring file at an offset; returns how many it got.
class RingReader {
public:
    virtual UINT ReadAt(DWORD offset, void* pData, DWORD cb) = 0;

protected:
    ~RingReader() = default;
};

// Where the sound of a ring file of cbLength bytes lies, as its tag tells, checked against what
// the file holds: the buffer written after the tag, found whole at the position, ends the sound;
// else the buffer before it must be found whole where it ends at the position (then the torn
// place is skipped). FALSE when the tag does not fit the file or its position is not borne
// out: the sound's order is then unknown. A tag before version 5 keeps no hash of the buffer
// before, so there the position is trusted as those versions trusted it.
BOOL LayoutFromTag(const RingTag& tag, ULONGLONG cbLength, RingReader& file, RingLayout& layout);

// A mark kept with a ring file in a tag of its own, so that a recording recovered after a kill
// keeps its marks: the mark lies just after the byte at offset - 1 of the file (at the start
// of the sound when offset is 0), with its number and text.
struct RingMark {
    DWORD offset = 0;
    UINT nNumber = 0;
    std::string strText;
};

// The marks' bytes of tag: "CVM1", their count, then each mark's offset, number, text length
// and text.
std::vector<BYTE> EncodeRingMarks(const std::vector<RingMark>& marks);
// FALSE, with marks empty, when the n bytes are not such a tag, whole and consistent with a
// file of cbLength bytes: a damaged tag is not trusted in any part.
BOOL ParseRingMarks(const BYTE* data, int n, ULONGLONG cbLength, std::vector<RingMark>& marks);
// Where each mark lies in the sound of a ring of that layout put in order, in bytes from its
// first byte; a mark whose byte before it is not among the sound is left out.
std::vector<RingMark> PlaceRingMarks(const std::vector<RingMark>& marks, const RingLayout& layout);
