/*
 * Checks OpenCC script mapping and the three boundary conversions built on it. The three are
 * catalogue text chosen by the gateway and language charsets, and titles and input-method text
 * chosen by CodeConversion. Expected results are written as code page bytes or UTF-8, so each case
 * fixes both the code page used and the script mapping applied.
 */
#include "common/codepage/conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "common/codepage/hanzi.h"
#include "common/codepage/sessiontext.h"

namespace zep::codepage {
namespace {

using namespace std::string_literals;

// Byte sequences checked with iconv(1) on the command line.
const std::string kGbkSimplified = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4";    // 简体中文
const std::string kGbkTraditional = "\xB7\xB1\xF3\x77\xD6\xD0\xCE\xC4";   // 繁體中文
const std::string kGbkFanti = "\xB7\xB1\xCC\xE5\xD6\xD0\xCE\xC4";         // 繁体中文
const std::string kBig5Traditional = "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5";  // 繁體中文
const std::string kBig5Jianti = "\xC2\xB2\xC5\xE9\xA4\xA4\xA4\xE5";       // 簡體中文
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Hanzi, MapsBothWays) {
    // ASSERT stops the test when OpenCC data is missing, instead of failing every mapping line
    // below.
    ASSERT_TRUE(hanziMappingAvailable());
    EXPECT_EQ(toTraditional("简体中文"), "簡體中文");
    EXPECT_EQ(toSimplified("繁體中文"), "繁体中文");
    // Phrase tables are in use: 发 is 髮 in "hair", not 發.
    EXPECT_EQ(toTraditional("头发"), "頭髮");
    EXPECT_EQ(toSimplified("abc"), "abc");
    // The zero byte survives, and the text on both sides of it is still mapped.
    EXPECT_EQ(toTraditional("简\0体"s), "簡\0體"s);
    // The invalid byte is sanitised to U+FFFD before OpenCC sees it. The character after it is
    // still mapped.
    EXPECT_EQ(toSimplified("\xFF體"), kFffd + "体");
}

// 1033 is neither 2052 nor 1028, so that case only decodes in the ANSI code page. In the last case
// the ANSI 1252 is ignored: Big5 is chosen by the charsets, and the bad byte becomes U+FFFD in
// place.
TEST(Conversion, CatalogueText) {
    const struct {
        const char* what;
        std::string bytes;
        int server;
        int language;
        int ansi;
        std::string expected;
    } cases[] = {
        {"Big5 gateway, simplified language", kBig5Traditional, 1028, 2052, 936, "繁体中文"},
        {"GBK gateway, traditional language", kGbkSimplified, 2052, 1028, 936, "簡體中文"},
        {"same script: ANSI code page", kGbkSimplified, 2052, 2052, 936, "简体中文"},
        {"Big5 both sides on a Big5 system", kBig5Traditional, 1028, 1028, 950, "繁體中文"},
        {"English language file", kGbkSimplified, 2052, 1033, 936, "简体中文"},
        {"bad byte kept in place", kBig5Traditional + "\xFF" + "x", 1028, 2052, 1252,
         "繁体中文" + kFffd + "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeCatalogueText(c.bytes, c.server, c.language, c.ansi), c.expected) << c.what;
    }
}

// Mode 3 still decodes GBK even with ANSI 950, because the row fixes the code page. Mode 7 falls
// back to row 0. ASCII is unchanged by mapping in mode 1.
TEST(Conversion, Title) {
    const struct {
        std::string bytes;
        int mode;
        int ansi;
        std::string expected;
    } cases[] = {
        {kBig5Traditional, 1, 936, "繁体中文"},     {kGbkSimplified, 2, 936, "簡體中文"},
        {kGbkSimplified, 3, 950, "簡體中文"},       {kGbkSimplified, 0, 936, "简体中文"},
        {kBig5Traditional, 0, 950, "繁體中文"},     {kGbkSimplified, 7, 936, "简体中文"},
        {"\xD6\xD0\0\xCE\xC4"s, 2, 936, "中\0文"s}, {"Notepad - a.txt", 1, 1252, "Notepad - a.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeTitle(c.bytes, c.mode, c.ansi), c.expected) << "mode " << c.mode;
    }
}

// Mode 2 with ANSI 950 maps "繁體中文" to simplified before GBK encoding, which gives kGbkFanti. Mode
// 3 sends the same text unmapped, because GBK holds those characters. Mode 0 with ANSI 1252 turns
// each Chinese character into '?'. In mode 1 the emoji becomes '?' after the mapped character.
TEST(Conversion, ImeText) {
    const struct {
        std::string utf8;
        int mode;
        int ansi;
        std::string expected;
    } cases[] = {
        {"简体中文", 1, 936, kBig5Jianti},      {"繁體中文", 2, 950, kGbkFanti},
        {"繁體中文", 3, 950, kGbkTraditional},  {"简体中文", 0, 936, kGbkSimplified},
        {"繁體中文", 0, 950, kBig5Traditional}, {"简体", 0, 1252, "??"},
        {"简😀", 1, 936, "\xC2\xB2?"},           {"abc", 2, 936, "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeImeText(c.utf8, c.mode, c.ansi), c.expected) << "mode " << c.mode;
    }
}

// The table behind both directions: which code page the server's side is in.
TEST(Conversion, SessionTextCodePages) {
    const struct {
        int mode;
        int expected;
    } cases[] = {{0, 1252}, {1, 950}, {2, 936}, {3, 936}, {4, 1252}, {-1, 1252}};
    for (const auto& c : cases) {
        EXPECT_EQ(SessionText(c.mode, 1252).serverCodePage(), c.expected) << "mode " << c.mode;
    }
    // Mode 1 sends "简体" as traditional Big5, and fromServer decodes Big5 and maps back to
    // simplified. The round trip returns the original text.
    const SessionText big5(1, 936);
    EXPECT_EQ(big5.fromServer(big5.toServer("简体")), "简体");
}

}  // namespace
}  // namespace zep::codepage
