/*
 * Checks the trimming sets, ASCII-only case folding and comparison, and UTF-8 sanitizing against
 * tables of inputs and expected outputs.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/text/text.h"
#include "common/text/utf8.h"

namespace zep::text {
namespace {

using namespace std::string_literals;

TEST(Trim, EachSetOfCharacters) {
    struct Case {
        std::string text;
        std::string whitespace, blanks, controls;
    };
    // Each row gives the result of trimmed with whitespace, of trimmed with kBlanks, and of
    // trimmedControls. NUL and 0x01 to 0x1F are trimmed only by trimmedControls, and the bytes C2
    // A0 are kept by all three because they lie above 0x7F.
    const Case cases[] = {
        {"", "", "", ""},
        {" \t\r\n", "", "\r\n", ""},
        {"  a b  ", "a b", "a b", "a b"},
        {"\tvalue\r\n", "value", "value\r\n", "value"},
        {"\x01x\x1f"s, "\x01x\x1f"s, "\x01x\x1f"s, "x"},
        {"\x00 a \x00"s, "\x00 a \x00"s, "\x00 a \x00"s, "a"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimmed(c.text), c.whitespace);
        EXPECT_EQ(trimmed(c.text, kBlanks), c.blanks);
        EXPECT_EQ(trimmedControls(c.text), c.controls);
    }
    EXPECT_EQ(trimmedLeft(" \tx \t", kBlanks), "x \t");
    EXPECT_EQ(trimmedRight(" \tx \t\r", " \t\r"), " \tx");
    EXPECT_EQ(trimmedRight("   ", kBlanks), "");
}

TEST(Case, AsciiOnly) {
    EXPECT_EQ(toLowerAscii("MiXeD 09 [_]"), "mixed 09 [_]");
    EXPECT_EQ(toUpperAscii("MiXeD 09 `{}"), "MIXED 09 `{}");
    EXPECT_EQ(toUpperAscii("\xC3\xA9t\xC3\xA9"), "\xC3\xA9T\xC3\xA9");  // UTF-8 untouched

    struct Case {
        std::string_view a, b;
        int order;
    };
    // '_' is 0x5F, below the folded 'a' at 0x61, so it sorts first. A text that is a prefix of the
    // other sorts first, as "ab" before "ABC".
    const Case cases[] = {
        {"", "", 0},
        {"Farm", "fARM", 0},
        {"abc", "abd", -1},
        {"ABD", "abc", 1},
        {"ab", "ABC", -1},
        {"_", "a", -1},                // '_' < 'a', > 'A'
        {"\xC3\x89", "\xC3\xA9", -1},  // no folding above 0x7F
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(compareNoCase(c.a, c.b), c.order);
        // Swapping the operands must negate the order, and equality must agree with a zero order.
        EXPECT_EQ(compareNoCase(c.b, c.a), -c.order);
        EXPECT_EQ(equalsNoCase(c.a, c.b), c.order == 0);
    }
    EXPECT_TRUE(startsWithNoCase("ZEP://host", "zep://"));
    EXPECT_FALSE(startsWithNoCase("ZE", "zep"));
    EXPECT_TRUE(endsWithNoCase("report.PDF", ".pdf"));
    EXPECT_FALSE(endsWithNoCase("pdf", ".pdf"));
}

TEST(Utf8, SanitizedLatin1AndAscii) {
    struct Case {
        std::string in, out;
    };
    // Replacement counts follow the maximal subparts. ED A0 80 fails at A0, because ED allows only
    // 80 to 9F next, so ED, A0 and 80 each take one U+FFFD. C0 is never a lead byte, and F4
    // followed by 90 lies above U+10FFFF.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFFz", "a\xEF\xBF\xBDz"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut sequence: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::sanitized(c.in), c.out);
    }
    EXPECT_EQ(utf8::fromLatin1("A\xE9\xFF\x80"), "A\xC3\xA9\xC3\xBF\xC2\x80");
    // fromLatin1 always yields valid UTF-8, so sanitizing its output changes nothing.
    EXPECT_EQ(utf8::sanitized(utf8::fromLatin1("\x80\xC0\xFF")), utf8::fromLatin1("\x80\xC0\xFF"));
    EXPECT_TRUE(utf8::isAscii("\x7F plain"));
    EXPECT_FALSE(utf8::isAscii("\x80"));
    EXPECT_TRUE(utf8::isAscii(""));
}

}  // namespace
}  // namespace zep::text
