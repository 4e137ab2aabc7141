#include "recorder/RingTag.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A ring is written in buffers of at most this many bytes.
constexpr DWORD kMaxBuffer = 16384;
constexpr DWORD kFrameBytes = 4;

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
