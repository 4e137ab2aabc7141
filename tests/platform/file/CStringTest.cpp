#include "platform/file/CString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Blanks at either end go, ASCII white space and the ideographic space alike; blanks inside a
// name and bytes of other multibyte characters stay.
TEST(CStringTest, TrimRemovesBlanksAtBothEndsOnly)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"nothing to trim", "take.wav", "take.wav"},
        {"empty", "", ""},
        {"ASCII blanks", " \t\r\n\v\ftake.wav \t\r\n\v\f", "take.wav"},
        {"ideographic spaces", "\u3000\u3000take.wav\u3000", "take.wav"},
        {"mixed", " \u3000 take.wav\u3000 \t", "take.wav"},
        {"blanks only", " \t\u3000 \u3000", ""},
        {"one ideographic space", "\u3000", ""},
        {"inner blanks kept", "  my take\u30001.wav  ", "my take\u30001.wav"},
        {"multibyte name", "\u3000録音　テイク.wav ", "録音　テイク.wav"},
        // Characters whose UTF-8 shares the ideographic space's lead bytes are not blanks.
        {"near misses", "\u3001\u3002take\u3001", "\u3001\u3002take\u3001"},
        {"lone lead bytes", "\xE3\x80take.wav\xE3\x80", "\xE3\x80take.wav\xE3\x80"},
        {"last byte cut off", " take\xE3\x80", "take\xE3\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString s(c.in);
        CString& r = s.Trim();
        EXPECT_EQ(&r, &s);
        EXPECT_EQ(s.str(), std::string(c.out));
    }
}

// The formats the program words its messages and names with, the same on both systems (on
// Windows through mingw-w64's own printf, not the system's).
TEST(CStringTest, FormatsAsTheProgramUsesThem)
{
    CString s;
    s.Format("%03d", 7);
    EXPECT_EQ(s.str(), "007");
    s.Format("%s-%d.wav", "Corvantis-20261216-084400", 2);
    EXPECT_EQ(s.str(), "Corvantis-20261216-084400-2.wav");
    s.Format("空きは %.1f MB しかありません。", 95.24);
    EXPECT_EQ(s.str(), "空きは 95.2 MB しかありません。");
    s.Format("\"%s\"", "録音 1.wav");
    EXPECT_EQ(s.str(), "\"録音 1.wav\"");
    const std::string longName(5000, 'n');
    s.Format("%s.wav", longName.c_str());
    EXPECT_EQ(s.GetLength(), 5004);
}

}  // namespace

// A path quoted in a message loses its middle, never its end nor a part of a character.
TEST(CStringTest, ShortenPathMiddleKeepsTheNameAndWholeCharacters)
{
    const std::string folder = "/home/user/" + std::string(80, 'f') + "/";
    std::string longName;
    for (int i = 0; i < 100; ++i)
        longName += "録";
    const struct {
        std::string in;
        std::string begins, ends;
    } cases[] = {
        {"take.wav", "take.wav", "take.wav"},
        {folder + "take.wav", "/home/user/fff", "…/take.wav"},
        {folder + "録音.wav", "/home/user/fff", "…/録音.wav"},
        {longName + ".wav", "録録録録…", "録録録.wav"},
        {folder + longName, "/hom", "録録録"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string out = ShortenPathMiddle(c.in.c_str(), 40).str();
        EXPECT_EQ(out.rfind(c.begins, 0), 0u) << out;
        ASSERT_GE(out.size(), c.ends.size());
        EXPECT_EQ(out.substr(out.size() - c.ends.size()), c.ends) << out;
        // Whole UTF-8 characters, at most 40 of them.
        int chars = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(out[i]);
            if ((b & 0xC0) != 0x80)
                ++chars;
        }
        EXPECT_LE(chars, 40) << out;
        if (c.in.size() <= 40) {
            EXPECT_EQ(out, c.in);
        }
    }
}
