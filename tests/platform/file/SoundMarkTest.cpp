// A mark's text made safe, and the moments and names chapter comments give marks.

#include "platform/file/SoundMark.h"

#include <gtest/gtest.h>

namespace {

// Checks SafeMarkText, which turns raw bytes into valid UTF-8 of bounded length, and the chapter
// comments made from marks. A table of inputs and wanted outputs drives the cleaning, and one long
// text shows where it cuts. ChapterTime turns a position and a rate into a clock time, which
// ChapterComments pairs with each mark's name.
struct TextCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(SoundMarkTest, TextIsValidUtf8WithoutControlsAndBounded)
{
    // The length 15 takes in the literal's closing NUL, so DEL and NUL both become trailing blanks
    // and are trimmed.
    const TextCase cases[] = {
        {"plain", "拍手 one", "拍手 one"},
        {"controls and line breaks become blanks", std::string("a\tb\nc\rd\x1B[31me\x7F", 15), "a b c d [31me"},
        {"C1 controls too", "a\xC2\x85" "b\xC2\x9F" "c\xC2\xA0" "d", "a b c\xC2\xA0" "d"},
        {"ends trimmed", "  \t mark \n", "mark"},
        {"only blanks", " \x01\x02 ", ""},
        {"NUL inside", std::string("a\0b", 3), "a b"},
        {"invalid bytes", "a\xFF" "b\xC3" "c", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
        {"overlong and surrogates", "\xC0\xAF" "\xED\xA0\x80" "\xF4\x90\x80\x80", std::string(24, '?')},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string want = c.out;
        // The 24 question marks only flag this row. Its sequences have 2, 3 and 4 bytes, so 9
        // replacement characters are wanted.
        if (want == std::string(24, '?')) {
            // Every byte of these is refused on its own.
            want.clear();
            for (int i = 0; i < 9; ++i)
                want += "\xEF\xBF\xBD";
        }
        EXPECT_EQ(SafeMarkText(c.in.data(), c.in.size()), want);
    }
    EXPECT_EQ(SafeMarkText(nullptr, 5), "");
}

TEST(SoundMarkTest, LongTextIsCutAtACharacterBoundary)
{
    // 100 000 bytes of three-byte characters: cut to whole characters within the bound.
    std::string huge;
    while (huge.size() < 100000)
        huge += "あ";
    const std::string safe = SafeMarkText(huge.data(), huge.size());
    EXPECT_LE(safe.size(), kMaxMarkText);
    // With a size divisible by three, just one length fits both bounds: the cut drops no character
    // that would still fit.
    EXPECT_GT(safe.size(), kMaxMarkText - 3);
    EXPECT_EQ(safe.size() % 3, 0u);
    EXPECT_EQ(SafeMarkText(safe.data(), safe.size()), safe);
}

TEST(SoundMarkTest, ChapterCommentsInOrderOfTheirMoments)
{
    EXPECT_EQ(ChapterTime(0, 44100), "00:00:00.000");
    EXPECT_EQ(ChapterTime(44100 * 83 + 20110, 44100), "00:01:23.456");
    EXPECT_EQ(ChapterTime(22, 44100), "00:00:00.000");  // 0.499 ms
    // 23 / 44100 s is 0.52 ms and rounds up: times go to the nearest millisecond.
    EXPECT_EQ(ChapterTime(23, 44100), "00:00:00.001");
    EXPECT_EQ(ChapterTime(44100ull * 3600 * 2 + 44100 * 61, 44100), "02:01:01.000");

    // Given latest first. Chapters are numbered by time, but the unnamed mark is called after its
    // own number, 3, not its place, 1.
    const std::vector<SoundMark> marks = {{44100 * 5, 7, "後"}, {44100, 3, ""}};
    const std::vector<std::string> want = {"CHAPTER001=00:00:01.000", "CHAPTER001NAME=マーク 3",
                                           "CHAPTER002=00:00:05.000", "CHAPTER002NAME=後"};
    EXPECT_EQ(ChapterComments(marks, 44100), want);
}

}  // namespace
