/*
 * Builds a filler comment as long as a set of real comments, then finds it in a finished FLAC or
 * Ogg file and overwrites it with them, moving no other byte. The search recomputes the filler
 * from the comments it is given, so both steps need the same list, and the file must be complete
 * in between. The container code locates the comment block, the shared block code swaps the
 * entries in memory, and the result is patched back over the old bytes. For Ogg, the touched pages
 * then get new checksums.
 */
#include "platform/file/CommentPlaceholder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace corv::file_detail {
namespace {

// The search compares against a value built from this same character, so it never has to be stored
// with the file.
constexpr char kFiller = '~';

std::uint32_t LE32(const std::string& s, std::size_t at)
{
    // The casts to unsigned char keep bytes from 0x80 up from being sign-extended over the higher
    // ones. The caller makes sure that four bytes exist at this position.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

void PutLE32(std::string& s, std::size_t at, std::uint32_t v)
{
    // Lowest byte first, overwriting in place: 0x0102 becomes 02 01 00 00. The string never grows,
    // so the four bytes must already be there.
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// Each comment of a block: its 32-bit length, then its bytes.
std::size_t EntriesSize(const std::vector<std::string>& comments)
{
    std::size_t size = 0;
    for (const std::string& c : comments)
        size += 4 + c.size();
    return size;
}

// A short read counts as failure, so after true the buffer holds exactly count bytes. It moves the
// file position, which is why each read gives its own offset.
bool ReadAt(mmio::Native file, long long offset, std::string& out, std::size_t count)
{
    out.assign(count, '\0');
    return mmio::Seek(file, offset, SEEK_SET) == offset &&
           mmio::Read(file, out.data(), count) == static_cast<long>(count);
}

// Ogg's page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, from 0.
std::uint32_t OggCrc(const std::string& page)
{
    std::uint32_t crc = 0;
    for (unsigned char byte : page) {
        // The byte enters at the top and is shifted out through eight steps, each bit that leaves
        // as 1 folding in the polynomial. From crc 0, byte 0x01 gives 0x01000000, seven plain
        // shifts reach 0x80000000, and the eighth yields 0x04C11DB7.
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

bool ReplaceInFlac(mmio::Native file, const std::vector<std::string>& comments)
{
    std::string head;
    if (!ReadAt(file, 0, head, 4) || head != "fLaC")
        return false;
    for (long long at = 4;;) {
        std::string header;
        if (!ReadAt(file, at, header, 4))
            return false;
        // The top bit of this byte marks the last metadata block, so it is masked off the type.
        // The length after it is 24 bits, highest byte first, unlike the little-endian lengths
        // inside the comment block: 00 01 02 means 258.
        const int type = static_cast<unsigned char>(header[0]) & 0x7F;
        const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(header[1])) << 16 |
                                   static_cast<std::size_t>(static_cast<unsigned char>(header[2])) << 8 |
                                   static_cast<unsigned char>(header[3]);
        // Type 4 is the comment block. It is tested before the last-block flag because the
        // comments may themselves be in the last block.
        if (type == 4) {
            std::string block;
            if (!ReadAt(file, at + 4, block, length) || !ReplaceInCommentBlock(block, 0, comments))
                return false;
            return mmio::Patch(file, block.data(), block.size(), at + 4);
        }
        if (header[0] & 0x80)
            return false;  // the last block, and no comments
        at += 4 + static_cast<long long>(length);
    }
}

bool ReplaceInOgg(mmio::Native file, const std::vector<std::string>& comments)
{
    // The comment header is the stream's second packet; it may span pages. Its bytes are
    // gathered with where each piece lies, rewritten, and put back piece by piece.
    struct Piece {
        long long pageAt;
        std::size_t pageSize;
        long long at;
        std::size_t size;
    };
    std::vector<Piece> pieces;
    std::string packet;
    int packetIndex = 0;
    bool done = false;
    for (long long pageAt = 0; !done;) {
        std::string header;
        if (!ReadAt(file, pageAt, header, 27) || header.compare(0, 4, "OggS") != 0)
            return false;
        const std::size_t segments = static_cast<unsigned char>(header[26]);
        std::string table;
        if (!ReadAt(file, pageAt + 27, table, segments))
            return false;
        long long bodyAt = pageAt + 27 + static_cast<long long>(segments);
        std::size_t bodySize = 0;
        // The page's size is needed before its segments are walked, since each piece records it
        // for the later checksum pass.
        for (unsigned char lace : table)
            bodySize += lace;
        const std::size_t pageSize = 27 + segments + bodySize;
        long long at = bodyAt;
        for (std::size_t i = 0; i < segments && !done; ++i) {
            const std::size_t lace = static_cast<unsigned char>(table[i]);
            // Packets count from 0, so 1 is the comment header. A zero lace carries no bytes but
            // can still end the packet below.
            if (packetIndex == 1 && lace > 0) {
                std::string bytes;
                if (!ReadAt(file, at, bytes, lace))
                    return false;
                packet += bytes;
                // Segments that touch within one page merge into one piece, so a page's share of
                // the packet is patched with one write.
                if (!pieces.empty() && pieces.back().pageAt == pageAt && pieces.back().at + static_cast<long long>(pieces.back().size) == at)
                    pieces.back().size += lace;
                else
                    pieces.push_back({pageAt, pageSize, at, lace});
            }
            at += static_cast<long long>(lace);
            // A lace of 255 means the packet goes on, even into the next page; a smaller one ends
            // it. A 600-byte packet has laces 255, 255, 90, and one of 510 bytes has 255, 255, 0.
            if (lace < 255) {
                if (packetIndex == 1)
                    done = true;
                ++packetIndex;
            }
        }
        pageAt += static_cast<long long>(pageSize);
    }
    std::size_t magic = 0;
    if (packet.compare(0, 7, "\x03vorbis") == 0)
        magic = 7;
    else if (packet.compare(0, 8, "OpusTags") == 0)
        magic = 8;
    else
        return false;
    // Nothing has been written so far, so a packet without the placeholder leaves the file
    // untouched. The replacement keeps the packet's length, which is what lets the recorded pieces
    // still fit.
    if (!ReplaceInCommentBlock(packet, magic, comments))
        return false;
    std::size_t from = 0;
    for (const Piece& p : pieces) {
        if (!mmio::Patch(file, packet.data() + from, p.size, p.at))
            return false;
        from += p.size;
    }
    // Runs only after all pieces are in the file, because each page is read back whole to compute
    // its checksum over the new bytes.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && pieces[i].pageAt == pieces[i - 1].pageAt)
            continue;
        std::string page;
        if (!ReadAt(file, pieces[i].pageAt, page, pieces[i].pageSize))
            return false;
        // The checksum field, at byte 22 of the page header, counts as zero in its own
        // calculation.
        PutLE32(page, 22, 0);
        std::string crc(4, '\0');
        PutLE32(crc, 0, OggCrc(page));
        if (!mmio::Patch(file, crc.data(), 4, pieces[i].pageAt + 22))
            return false;
    }
    return true;
}

}  // namespace

std::string CommentPlaceholder(const std::vector<std::string>& comments)
{
    // One entry of "COMMENT=" and filler as long as all the comments' entries together.
    const std::size_t entry = 4 + std::strlen(kPlaceholderKey) + 1;
    // With one 12-byte comment, the entries take 16 bytes; less the 12 for length, key and "=",
    // that leaves 4 filler characters. At 12 bytes or fewer in total the value is empty.
    const std::size_t size = EntriesSize(comments);
    return std::string(size > entry ? size - entry : 0, kFiller);
}

bool ReplaceInCommentBlock(std::string& block, std::size_t at, const std::vector<std::string>& comments)
{
    // vendor length and vendor, comment count, then the comments.
    if (comments.empty() || block.size() < at + 8)
        return false;
    const std::size_t vendor = LE32(block, at);
    std::size_t countAt = at + 4 + vendor;
    if (block.size() < countAt + 4)
        return false;
    const std::uint32_t count = LE32(block, countAt);
    const std::string filler = CommentPlaceholder(comments);
    const std::size_t keyLength = std::strlen(kPlaceholderKey);
    std::size_t entryAt = countAt + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (block.size() < entryAt + 4)
            return false;
        const std::size_t length = LE32(block, entryAt);
        // Subtracting from the block's size, after the check above, keeps a huge stored length
        // from wrapping a sum past the test.
        if (block.size() - entryAt - 4 < length)
            return false;
        const std::string entry = block.substr(entryAt + 4, length);
        // The whole value must be filler of the expected length, so an ordinary comment under the
        // same key is passed over.
        bool isKey = entry.size() == keyLength + 1 + filler.size() && entry[keyLength] == '=' &&
                     entry.compare(keyLength + 1, std::string::npos, filler) == 0;
        for (std::size_t k = 0; isKey && k < keyLength; ++k)
            isKey = (entry[k] | 0x20) == (kPlaceholderKey[k] | 0x20);
        if (isKey) {
            std::string entries;
            for (const std::string& c : comments) {
                std::string len(4, '\0');
                PutLE32(len, 0, static_cast<std::uint32_t>(c.size()));
                entries += len + c;
            }
            // Fails when the comments are shorter than the smallest placeholder: a lone 3-byte
            // comment needs 7 bytes, but an empty-valued placeholder occupies 12.
            if (entries.size() != 4 + length)
                return false;
            block.replace(entryAt, entries.size(), entries);
            // One entry goes and all the comments come in: a count of 3 with two comments becomes
            // 4.
            PutLE32(block, countAt, count - 1 + static_cast<std::uint32_t>(comments.size()));
            return true;
        }
        entryAt += 4 + length;
    }
    return false;
}

bool ReplaceCommentPlaceholder(mmio::Native file, const std::vector<std::string>& comments)
{
    std::string head;
    if (!ReadAt(file, 0, head, 4))
        return false;
    // Anything that does not start as FLAC is tried as Ogg, which checks its own page signature
    // and refuses other files.
    return head == "fLaC" ? ReplaceInFlac(file, comments) : ReplaceInOgg(file, comments);
}

}  // namespace corv::file_detail
