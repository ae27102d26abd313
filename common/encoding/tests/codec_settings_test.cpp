/*
 * Checks that codecParamsFrom reads the [Codec] section of an IniDoc into CodecParams, where
 * numbers may be decimal or hex with a "0x" or "$" prefix. A key whose value is not a 16-bit
 * number keeps its built-in default.
 */
#include "common/encoding/codec_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "common/ini/ini.h"

namespace zep::encoding {
namespace {

// With no [Codec] section, even keys of the same name elsewhere are ignored.
TEST(CodecSettings, MissingSectionGivesBuiltInDefaults) {
    EXPECT_EQ(codecParamsFrom(zep::ini::IniDoc("")), CodecParams{});
    EXPECT_EQ(codecParamsFrom(zep::ini::IniDoc("[Other]\nScrambleStart=1\n")), CodecParams{});
}

TEST(CodecSettings, ReadsEveryKeyInDecimalOrHex) {
    const zep::ini::IniDoc ini(
        "[Codec]\r\n"
        "ScrambleStart=0x1234\r\n"
        "ScrambleMultiplier=4660\r\n"
        "ScrambleAddend=$00ff\r\n"
        "UrlStart=0\r\n"
        "UrlStep=65535\r\n");
    const CodecParams p = codecParamsFrom(ini);
    EXPECT_EQ(p.scramble, (ScrambleParams{0x1234, 4660, 0x00FF}));
    EXPECT_EQ(p.url, (UrlScrambleParams{0, 0xFFFF}));
}

// Out-of-range, negative, non-numeric and empty values all fall back to the default.
TEST(CodecSettings, ValuesThatAreNot16BitKeepTheirDefault) {
    const zep::ini::IniDoc ini(
        "[Codec]\n"
        "ScrambleStart=65536\n"
        "ScrambleMultiplier=-1\n"
        "ScrambleAddend=seven\n"
        "UrlStart=\n"
        "UrlStep=0x10000\n");
    EXPECT_EQ(codecParamsFrom(ini), CodecParams{});

    // One key failing does not stop another valid key from being applied.
    const zep::ini::IniDoc partly("[Codec]\nUrlStep=3\nScrambleStart=99999\n");
    CodecParams expected;
    expected.url.step = 3;
    EXPECT_EQ(codecParamsFrom(partly), expected);
}

}  // namespace
}  // namespace zep::encoding
