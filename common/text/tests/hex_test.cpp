#include "common/text/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace zep::text {
namespace {

using namespace std::string_literals;

TEST(HexEncode, TwoUpperCaseDigitsPerByte) {
    EXPECT_EQ(HexEncode(""), "");
    EXPECT_EQ(HexEncode("\x00\x01\x7f\x80\xab\xff"s), "00017F80ABFF");
    EXPECT_EQ(HexEncode("Zep"), "5A6570");
    EXPECT_EQ(HexEncodeLower("\x00\x01\x7f\x80\xab\xff"s), "00017f80abff");
    EXPECT_EQ(HexDecodeExact(HexEncodeLower("\x00\xfe"s)), "\x00\xfe"s);
}

TEST(HexDecode, SalvagesWhatPrecedesTheFirstBadPairOrZeroByte) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"5A6570", "Zep"},
        {"6a6B", "jk"},         // either case
        {"41G242", "A"},        // stops at the first pair that is not hex
        {"41 4243", "A"},       // a blank is not a digit
        {"0x41", ""},           // no prefix is understood
        {"4142434", "ABC"},     // odd last digit dropped
        {"4", ""},              //
        {"41004243", "A"},      // the value ends at the first zero byte
        {"0041", ""},           //
        {"FF80", "\xff\x80"s},  // high bytes pass
        {"41\x00"s
         "42",
         "A"s},  // a NUL character is not a digit either
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexDecode(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(HexDecode, InvertsHexEncodeForEveryNonZeroByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(HexDecode(HexEncode(all)), all);
}

TEST(HexDecodeBytes, KeepsZeroBytesOfBinaryValues) {
    EXPECT_EQ(HexDecodeBytes("000100FF"), "\x00\x01\x00\xff"s);
    EXPECT_EQ(HexDecodeBytes("0041zz42"), "\x00\x41"s) << "still stops at a bad pair";
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(HexDecodeBytes(HexEncode(all)), all);
}

TEST(HexDecodeExact, AllOrNothing) {
    EXPECT_EQ(HexDecodeExact(""), std::optional<std::string>(""));
    EXPECT_EQ(HexDecodeExact("00ff0A"), std::optional<std::string>("\x00\xff\x0a"s));
    for (const char* bad : {"0", "00f", "zz", "00 1", "0x00"}) {
        EXPECT_EQ(HexDecodeExact(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace zep::text
