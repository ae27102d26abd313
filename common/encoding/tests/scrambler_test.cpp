/*
 * Tests the two scramblers. ScrambleEncode/ScrambleDecode must keep the length, XOR the first byte
 * with the high byte of start, and invert each other both ways. UrlScramble XORs each byte with
 * the low byte of start, start+step, start+2*step and so on, and UrlDescramble undoes it.
 */
#include "common/encoding/scrambler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zep::encoding {
namespace {

using namespace std::string_literals;

// The sets cover the defaults, a multiplier of 1 with no addend, all-ones values that overflow 16
// bits at each step, and an even multiplier.
const ScrambleParams kParamSets[] = {
    ScrambleParams{},
    {0x0000, 0x0001, 0x0000},
    {0xFFFF, 0xFFFF, 0xFFFF},
    {0x1234, 0x0002, 0x0003},  // an even multiplier still round-trips
};

// Both directions apply the same first-byte rule, so it is checked on encode and decode alike.
TEST(Scramble, FirstByteIsXoredWithTheHighByteOfTheStartValue) {
    for (const ScrambleParams& p : kParamSets) {
        const auto high = static_cast<unsigned char>(p.start >> 8);
        for (const unsigned char x : {0x00, 0x5A, 0xFF}) {
            const std::string in(1, static_cast<char>(x));
            EXPECT_EQ(static_cast<unsigned char>(ScrambleEncode(in + "tail", p)[0]), x ^ high);
            EXPECT_EQ(static_cast<unsigned char>(ScrambleDecode(in + "tail", p)[0]), x ^ high);
        }
    }
}

// Worked by hand from the recurrence; the second set wraps at every step.
TEST(Scramble, KeyFollowsTheScrambledBytes) {
    // The first byte is 0x10 XOR 0x01 (the high byte of 0x0100), which gives 0x11; the later bytes
    // depend on the evolving key.
    const ScrambleParams small{0x0100, 3, 5};
    EXPECT_EQ(ScrambleEncode("\x10\x20\x30", small), "\x11\x23\x3a");
    EXPECT_EQ(ScrambleDecode("\x11\x23\x3a", small), "\x10\x20\x30");

    const ScrambleParams wrapping{0xFFFF, 0xFFFF, 0xFFFF};
    // The first byte is 0x00 XOR 0xFF, which gives 0xFF.
    EXPECT_EQ(ScrambleEncode("\x00\x0f\x55"s, wrapping), "\xff\xf0\x55");
    EXPECT_EQ(ScrambleDecode("\xff\xf0\x55", wrapping), "\x00\x0f\x55"s);
}

TEST(Scramble, DecodeInvertsEncode) {
    std::mt19937 rng(65536);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::string> inputs = {"", "\0"s, "\xff", std::string(300, '\0'),
                                       std::string(300, '\xff')};
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    inputs.push_back(all);
    for (std::size_t length = 1; length <= 200; ++length) {
        std::string random(length, '\0');
        for (char& b : random) {
            b = static_cast<char>(byte(rng));
        }
        inputs.push_back(random);
    }
    for (const ScrambleParams& p : kParamSets) {
        for (const std::string& in : inputs) {
            const std::string scrambled = ScrambleEncode(in, p);
            ASSERT_EQ(scrambled.size(), in.size());
            ASSERT_EQ(ScrambleDecode(scrambled, p), in);
            // Decoding arbitrary text and re-encoding it returns the text, so neither direction
            // loses information at the same length.
            ASSERT_EQ(ScrambleEncode(ScrambleDecode(in, p), p), in);
        }
    }
}

TEST(UrlScramble, XorsWithTheLowByteOfAnArithmeticSequence) {
    const std::string zeros(4, '\0');
    // Starting at 0x01FE with step 1 gives low bytes FE, FF, 00, 01: the carry into the high byte
    // is ignored.
    EXPECT_EQ(UrlScramble(zeros, {0x01FE, 0x0001}), "\xfe\xff\x00\x01"s);
    // 0xFFFF plus 0xFFFF wraps to 0xFFFE, then 0xFFFD and 0xFFFC.
    EXPECT_EQ(UrlScramble(zeros, {0xFFFF, 0xFFFF}), "\xff\xfe\xfd\xfc");
    EXPECT_EQ(UrlScramble(zeros, {0x0000, 0x0100}), zeros);  // the high byte never counts
    // Start and step 0x0101 give low bytes 01, 02, 03, so "ABC" XOR those is "@@@".
    EXPECT_EQ(UrlDescramble("\x41\x42\x43", {0x0101, 0x0101}), "\x40\x40\x40");
}

TEST(UrlScramble, DescrambleInvertsScramble) {
    std::string text = "farm.example:8080/ZEPAGENT.xgi?CMD=GetZep&ID=42";
    // Text longer than 256 bytes makes the key sequence repeat within one string.
    text += std::string(600, 'x');  // longer than the 256-byte period of an odd step
    for (const UrlScrambleParams& p :
         {UrlScrambleParams{}, UrlScrambleParams{0, 1}, UrlScrambleParams{0xFFFF, 0xFFFF}}) {
        EXPECT_EQ(UrlDescramble(UrlScramble(text, p), p), text);
    }
}

}  // namespace
}  // namespace zep::encoding
