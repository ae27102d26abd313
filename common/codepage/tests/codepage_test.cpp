/*
 * Pins the code page layer's observable behaviour with table-driven cases. The cases cover
 * language-to-code-page lookup, which code pages count as supported, decoding and encoding in each
 * supported code page, and the loss rules for bad input. They also cover UTF-8 sanitising and
 * cutting text to a byte width without splitting characters.
 */
#include "common/codepage/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zep::codepage {
namespace {

using namespace std::string_literals;

// Byte sequences checked with iconv(1) on the command line.
const std::string kGbkSimplified = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4";    // 简体中文
const std::string kBig5Traditional = "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5";  // 繁體中文
const std::string kSjisNihongo = "\x93\xFA\x96\x7B\x8C\xEA";              // 日本語
const std::string kFffd = "\xEF\xBF\xBD";

TEST(CodePage, AnsiCodePageForLanguage) {
    const struct {
        int language;
        int codePage;
    } cases[] = {
        {2052, 936}, {4100, 936},  {1028, 950},  {3076, 950},  {5124, 950},
        {1041, 932}, {1033, 1252}, {1042, 1252}, {1031, 1252}, {0, 1252},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ansiCodePageForLanguage(c.language), c.codePage) << c.language;
    }
}

// 1251 counts as supported because iconv knows it. 0, -1 and 99999 are reported unsupported, even
// though decode still handles 99999 as 1252.
TEST(CodePage, SupportedCodePages) {
    for (const int cp : {936, 950, 932, 1252, 65001, 1251}) {
        EXPECT_TRUE(isSupportedCodePage(cp)) << cp;
    }
    for (const int cp : {0, -1, 99999}) {
        EXPECT_FALSE(isSupportedCodePage(cp)) << cp;
    }
}

// Shared by Decode and Encode: Encode reads utf8 as input and bytes as the expected output.
struct DecodeCase {
    const char* what;
    std::string bytes;
    int codePage;
    std::string utf8;
};

// A bad trail byte costs only the lead byte. The case expects one U+FFFD followed by the next byte
// decoded afresh, so " x" and "\nA" survive. The s-suffixed literals keep their embedded zero
// bytes, which must pass through.
TEST(CodePage, Decode) {
    const DecodeCase cases[] = {
        {"GBK", kGbkSimplified, 936, "简体中文"},
        {"Big5", kBig5Traditional, 950, "繁體中文"},
        {"Shift JIS", kSjisNihongo, 932, "日本語"},
        {"Western", "caf\xE9 \x80", 1252, "café €"},
        {"euro in 936", "\x80", 936, "€"},
        {"other code page through iconv", "\xCF\xF0\xE8", 1251, "При"},
        {"unknown code page as 1252", "\xE9", 99999, "é"},
        {"UTF-8 passes through", "中文 ok", 65001, "中文 ok"},
        {"invalid UTF-8", "a\xFF"s + "b", 65001, "a" + kFffd + "b"},
        {"byte 1252 does not define", "a\x81"s + "b", 1252, "a" + kFffd + "b"},
        {"lead byte at the end", "ab\xD6", 936, "ab" + kFffd},
        {"bad trail byte survives", "\xD6 x", 936, kFffd + " x"},
        {"bad trail byte in Big5", "\xA4\nA", 950, kFffd + "\nA"},
        {"zero byte in the middle", "\xD6\xD0\0\xCE\xC4"s, 936, "中\0文"s},
        {"empty", "", 936, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.bytes, c.codePage), c.utf8) << c.what;
    }
}

// A truncated two-byte UTF-8 sequence is expected to become a single '?'. A supplementary-plane
// character also becomes one '?'. Only the 65001 target yields U+FFFD instead of '?'.
TEST(CodePage, Encode) {
    const DecodeCase cases[] = {
        {"GBK", kGbkSimplified, 936, "简体中文"},
        {"Big5", kBig5Traditional, 950, "繁體中文"},
        {"Shift JIS", kSjisNihongo, 932, "日本語"},
        {"Western", "caf\xE9 \x80", 1252, "café €"},
        {"traditional characters GBK holds", "\xB7\xB1\xF3\x77", 936, "繁體"},
        {"simplified character Big5 lacks", "?A", 950, "简A"},
        {"Hangul in GBK", "?", 936, "한"},
        {"outside the BMP", "a?b", 936, "a😀b"},
        {"Chinese in 1252", "??", 1252, "中文"},
        {"invalid UTF-8 byte", "a?b", 936, "a\xFF"s + "b"},
        {"truncated sequence inside", "?A", 936, "\xE4\xB8"s + "A"},
        {"truncated sequence at the end", "\xD6\xD0?", 936, "中\xE4\xB8"},
        {"UTF-8 target sanitises", "a" + kFffd, 65001, "a\xC0"},
        {"zero byte in the middle", "\xD6\xD0\0\xCE\xC4"s, 936, "中\0文"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.utf8, c.codePage), c.bytes) << c.what;
    }
}

// Longer than iconv's working buffer, so that the conversion has to go round.
TEST(CodePage, LongTextRoundTrips) {
    std::string utf8;
    std::string gbk;
    // Each round adds 13 UTF-8 bytes and 9 GBK bytes. 1500 rounds therefore give 19500 and 13500
    // bytes before the trailing 0xFF.
    for (int i = 0; i < 1500; ++i) {
        utf8 += "简体中文a";
        gbk += kGbkSimplified + "a";
    }
    utf8 += "\xFF";
    gbk += "\xFF";
    // Only the final invalid byte is lost: U+FFFD when decoding, '?' when encoding.
    EXPECT_EQ(decode(gbk, 936), utf8.substr(0, utf8.size() - 1) + kFffd);
    EXPECT_EQ(encode(utf8, 936), gbk.substr(0, gbk.size() - 1) + "?");
}

// Overlong, surrogate and above-U+10FFFF sequences give one U+FFFD per byte. A sequence cut short
// gives only one U+FFFD for all its bytes.
TEST(CodePage, SanitizeUtf8) {
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"valid text unchanged", "a中😀", "a中😀"},
        {"overlong slash", "\xC0\xAF", kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"truncated at the end", "a\xE4\xB8", "a" + kFffd},
        {"truncated before ASCII", "\xF0\x9F\x98"s + "b", kFffd + "b"},
        {"stray continuation", "\x80"s + "a", kFffd + "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeUtf8(c.in), c.out) << c.what;
    }
}

// Each Chinese character takes 2 bytes in 936, 950 and 932. So "简体中文" in 5 bytes stops at 4, and
// "日本語" in 3 keeps one character. In 65001 each one takes 3 bytes, so 5 bytes keep only "简". The
// last case encodes to "a?b": 2 bytes hold "a?", and the invalid byte comes back as U+FFFD.
TEST(CodePage, CutToWidth) {
    const struct {
        std::string text;
        size_t maxBytes;
        int codePage;
        std::string expected;
    } cases[] = {
        {"简体中文", 5, 936, "简体"},  // the third character would only half fit
        {"简体中文", 8, 936, "简体中文"},
        {"a简体", 4, 936, "a简"},
        {"a简体", 5, 936, "a简体"},
        {"繁體中文", 7, 950, "繁體中"},
        {"日本語", 3, 932, "日"},
        {"简体", 5, 65001, "简"},
        {"简体", 6, 65001, "简体"},
        {"café", 4, 1252, "café"},  // four bytes in 1252, five in UTF-8
        {"😀😀a", 3, 936, "😀😀a"},     // each sent as one '?'
        {"简A", 2, 950, "简A"},     // '?' in Big5
        {"abc", 0, 936, ""},
        {"", 4, 936, ""},
        {"a\xFF"s + "b", 2, 936, "a" + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cutToWidth(c.text, c.maxBytes, c.codePage), c.expected)
            << c.text << " in " << c.maxBytes << " bytes of " << c.codePage;
    }
}

}  // namespace
}  // namespace zep::codepage
