#include "recorder/RingTag.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file/SoundMark.h"

namespace {

// A ring is written in buffers of at most this many bytes.
constexpr DWORD kMaxBuffer = 16384;
constexpr DWORD kFrameBytes = 4;
// A recording holds at most this many marks.
constexpr UINT kMaxRingMarkNumber = 999;

void Put32(BYTE* at, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(v >> (8 * i));
}

DWORD Get32(const BYTE* at)
{
    return DWORD{at[0]} | (DWORD{at[1]} << 8) | (DWORD{at[2]} << 16) | (DWORD{at[3]} << 24);
}

// FNV-1a over a buffer, byte by byte: the hash of the tags before "CVR4".
DWORD ByteHash(const void* pData, DWORD cb)
{
    const auto* p = static_cast<const BYTE*>(pData);
    DWORD h = 2166136261u;
    for (DWORD i = 0; i < cb; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// Computed for every buffer recorded, so it takes eight bytes a step in four independent
// lanes (FNV-1a's step on 64-bit words): a twentieth of the byte-wise hash's time. Each step
// is a bijection, so a word that differs always changes its lane.
DWORD LaneHash(const void* pData, DWORD cb)
{
    constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t lane[4] = {14695981039346656037ull, 14695981039346656037ull ^ 1, 14695981039346656037ull ^ 2,
                             14695981039346656037ull ^ 3};
    const auto* p = static_cast<const BYTE*>(pData);
    DWORD i = 0;
    for (; i + 32 <= cb; i += 32)
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kPrime;
        }
    for (; i < cb; ++i)
        lane[0] = (lane[0] ^ p[i]) * kPrime;
    std::uint64_t h = cb;
    for (std::uint64_t l : lane)
        h = (h ^ l ^ (l >> 29)) * kPrime;
    return static_cast<DWORD>(h ^ (h >> 32));
}

// Whether the cb bytes at offset are found whole in the file with that hash.
bool FoundAt(RingReader& file, int version, DWORD offset, DWORD cb, DWORD hash)
{
    std::vector<BYTE> found(cb);
    return file.ReadAt(offset, found.data(), cb) == cb && RingBufferHash(version, found.data(), cb) == hash;
}

}  // namespace

DWORD RingBufferHash(int version, const void* pData, DWORD cb)
{
    return version <= 3 ? ByteHash(pData, cb) : LaneHash(pData, cb);
}

UINT EncodeRingTag(const RingTag& tag, BYTE (&out)[kRingTagMaxBytes])
{
    // Little-endian words after the version's four letters.
    std::memcpy(out, "CVR5", 4);
    const DWORD words[] = {tag.pos, tag.size, tag.end, tag.cbNext, tag.hashNext, tag.cbLast, tag.hashLast};
    for (std::size_t i = 0; i < std::size(words); ++i)
        Put32(out + 4 + 4 * i, words[i]);
    return kRingTagMaxBytes;
}

BOOL ParseRingTag(const BYTE* data, int n, RingTag& tag)
{
    // Each version adds words after those of the one before: 16, 24, 24 and 32 bytes.
    static constexpr struct {
        char name[5];
        int bytes;
    } kVersions[] = {{"CVR2", 16}, {"CVR3", 24}, {"CVR4", 24}, {"CVR5", 32}};
    if (!data || n < 4)
        return FALSE;
    for (int v = 0; v < 4; ++v) {
        if (n != kVersions[v].bytes || std::memcmp(data, kVersions[v].name, 4) != 0)
            continue;
        tag = RingTag{};
        tag.version = v + 2;
        tag.pos = Get32(data + 4);
        tag.size = Get32(data + 8);
        tag.end = Get32(data + 12);
        if (tag.version >= 3) {
            tag.cbNext = Get32(data + 16);
            tag.hashNext = Get32(data + 20);
        }
        if (tag.version >= 5) {
            tag.cbLast = Get32(data + 24);
            tag.hashLast = Get32(data + 28);
        }
        return TRUE;
    }
    return FALSE;
}

BOOL LayoutFromTag(const RingTag& tag, ULONGLONG cbLength, RingReader& file, RingLayout& layout)
{
    // The ring never reaches a buffer past its size, its position is never past the end of
    // what was written, and both fall on whole frames.
    if (!(tag.pos <= tag.end && tag.end <= cbLength && cbLength <= ULONGLONG{tag.size} + kMaxBuffer) ||
        tag.pos % kFrameBytes != 0 || tag.end % kFrameBytes != 0)
        return FALSE;
    layout = RingLayout{tag.pos, tag.size, tag.end, 0};
    // The buffer written before the tag's, where it ends at the position (at the end of the
    // older lap when the ring has just turned). A fresh ring has none.
    auto lastFound = [&] {
        if (tag.cbLast == 0)
            return tag.pos == 0 && tag.end == 0;
        const DWORD lastEnd = tag.pos ? tag.pos : tag.end;
        return tag.cbLast <= lastEnd && FoundAt(file, tag.version, lastEnd - tag.cbLast, tag.cbLast, tag.hashLast);
    };
    if (tag.cbNext == 0 || tag.cbNext > kMaxBuffer)
        return tag.version < 5 || lastFound();
    if (FoundAt(file, tag.version, tag.pos, tag.cbNext, tag.hashNext)) {
        // Written whole: the sound ends behind it.
        layout.pos += tag.cbNext;
        layout.end = std::max(layout.end, layout.pos);
        return TRUE;
    }
    // Torn, or never begun: its place holds no sound in order (a piece of it, or the oldest
    // sound it was overwriting), provided the buffer before it is where the tag says.
    layout.skip = std::min(tag.cbNext, tag.end - tag.pos);
    return tag.version < 5 || lastFound();
}

std::vector<BYTE> EncodeRingMarks(const std::vector<RingMark>& marks)
{
    std::vector<BYTE> out(8);
    std::memcpy(out.data(), "CVM1", 4);
    Put32(out.data() + 4, static_cast<DWORD>(marks.size()));
    for (const RingMark& mark : marks) {
        const std::size_t at = out.size();
        out.resize(at + 12 + mark.strText.size());
        Put32(out.data() + at, mark.offset);
        Put32(out.data() + at + 4, mark.nNumber);
        Put32(out.data() + at + 8, static_cast<DWORD>(mark.strText.size()));
        std::memcpy(out.data() + at + 12, mark.strText.data(), mark.strText.size());
    }
    return out;
}

BOOL ParseRingMarks(const BYTE* data, int n, ULONGLONG cbLength, std::vector<RingMark>& marks)
{
    marks.clear();
    if (!data || n < 8 || std::memcmp(data, "CVM1", 4) != 0)
        return FALSE;
    const DWORD count = Get32(data + 4);
    std::size_t at = 8;
    const auto size = static_cast<std::size_t>(n);
    std::vector<RingMark> found;
    for (DWORD i = 0; i < count; ++i) {
        if (size - at < 12)
            return FALSE;
        RingMark mark;
        mark.offset = Get32(data + at);
        mark.nNumber = Get32(data + at + 4);
        const DWORD cbText = Get32(data + at + 8);
        at += 12;
        if (mark.offset % kFrameBytes != 0 || mark.offset > cbLength || mark.nNumber == 0 ||
            mark.nNumber > kMaxRingMarkNumber || cbText > kMaxMarkText || size - at < cbText)
            return FALSE;
        // Made safe again: the bytes are the file system's, not the recorder's.
        mark.strText = SafeMarkText(reinterpret_cast<const char*>(data + at), cbText);
        at += cbText;
        found.push_back(std::move(mark));
    }
    if (at != size)
        return FALSE;
    marks = std::move(found);
    return TRUE;
}

std::vector<RingMark> PlaceRingMarks(const std::vector<RingMark>& marks, const RingLayout& layout)
{
    // The order GetPieces gives: the older lap from pos + skip to end, then the start to pos.
    const DWORD end = std::max(layout.end, layout.pos);
    const DWORD from0 = std::min(layout.pos + layout.skip, end);
    const DWORD len0 = end - from0;
    std::vector<RingMark> placed;
    for (const RingMark& mark : marks) {
        RingMark at = mark;
        if (mark.offset == 0)
            at.offset = 0;
        else if (mark.offset - 1 >= from0 && mark.offset - 1 < end)
            at.offset = mark.offset - from0;
        else if (mark.offset - 1 < layout.pos)
            at.offset = len0 + mark.offset;
        else
            continue;
        placed.push_back(std::move(at));
    }
    return placed;
}
