/*
 * Cleans the text of marks and writes marks out as chapter comments. SafeMarkText steps through
 * raw bytes with Utf8Length, replacing what may not stay, and yields the text a mark is meant to
 * hold. ChapterComments sorts the marks by moment and builds two comments for each, taking the
 * time from ChapterTime and the name from MarkName. No state is shared between calls.
 */
#include "platform/file/SoundMark.h"

#include <algorithm>
#include <cstdio>

namespace {

// The length of the UTF-8 character at p (n bytes left), 0 when it is not a valid one:
// overlong forms, surrogates and code points above U+10FFFF are not.
std::size_t Utf8Length(const unsigned char* p, std::size_t n)
{
    // Reads p[0] before looking at n, so the caller must have at least one byte left.
    const unsigned c = p[0];
    std::size_t len;
    unsigned min;
    unsigned cp;
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    // Each following byte adds six bits: E3 83 9E gives 3, then 195, then 12510, which is U+30DE.
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // min catches overlong forms the first byte lets through: E0 80 80 decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

std::string SafeMarkText(const char* text, std::size_t length)
{
    std::string out;
    if (!text)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // Stops reading once the result is full, so a huge text costs no more than a short one.
    for (std::size_t at = 0; at < length;) {
        const std::size_t len = Utf8Length(p + at, length - at);
        const char* piece = text + at;
        std::size_t pieceLength = len;
        if (len == 0) {
            piece = "\xEF\xBF\xBD";
            pieceLength = 3;
            // Only one byte is skipped, so a valid character right after a broken one survives: E3
            // 83 41 becomes two U+FFFD and an A.
            at += 1;
        } else {
            const unsigned c = p[at];
            // C1 controls are encoded as C2 80 to C2 9F; C2 A0, the no-break space, is kept.
            const bool c1 = len == 2 && c == 0xC2 && p[at + 1] < 0xA0;
            if (c < 0x20 || c == 0x7F || c1) {
                piece = " ";
                pieceLength = 1;
            }
            at += len;
        }
        // Stops at the first piece that does not fit: with 199 bytes held, a 3-byte character ends
        // the text at 199. Leading blanks count towards the limit, as they are dropped only
        // afterwards.
        if (out.size() + pieceLength > kMaxMarkText)
            break;
        out.append(piece, pieceLength);
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    out.erase(0, first);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::string MarkName(const SoundMark& mark)
{
    if (!mark.strText.empty())
        return mark.strText;
    std::string name = "マーク ";
    return name.append(std::to_string(mark.nNumber));
}

std::string ChapterTime(ULONGLONG frame, DWORD nSamplesPerSec)
{
    // A rate of 0 would divide by zero below.
    const DWORD rate = std::max<DWORD>(1, nSamplesPerSec);
    // Adding half the rate rounds to the nearest: frame 23 at 44100 gives 45050 / 44100 = 1 ms,
    // where plain division would give 0.
    const ULONGLONG ms = (frame * 1000 + rate / 2) / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned long long>(ms / 60000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::vector<std::string> ChapterComments(const std::vector<SoundMark>& marks, DWORD nSamplesPerSec)
{
    std::vector<const SoundMark*> ordered;
    for (const SoundMark& mark : marks)
        ordered.push_back(&mark);
    // Sorts pointers, leaving the caller's list as it was; marks at the same frame keep their
    // given order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SoundMark* a, const SoundMark* b) { return a->llFrame < b->llFrame; });
    std::vector<std::string> comments;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        char key[32];
        // The key counts positions in time, not nNumber: an untitled mark 7 that comes first is
        // CHAPTER001 with the name "マーク 7". Three digits are a minimum, so the thousandth is
        // CHAPTER1000.
        std::snprintf(key, sizeof key, "CHAPTER%03zu", i + 1);
        std::string moment = key;
        comments.push_back(moment.append("=").append(ChapterTime(ordered[i]->llFrame, nSamplesPerSec)));
        std::string name = key;
        comments.push_back(name.append("NAME=").append(MarkName(*ordered[i])));
    }
    return comments;
}
