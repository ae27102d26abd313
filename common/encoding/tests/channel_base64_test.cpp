/*
 * Tests ChannelBase64Encode's line layout and ChannelBase64Decode's lenient rule. The encoder is
 * expected to give plain Base64 broken into 76-character lines joined by "\r\n", with no break
 * after the last line. The decoder skips every byte outside the alphabet, "=" included, decodes a
 * short last group of two or three characters and drops a lone leftover character. Randomised
 * cases are checked against reference::ChannelDecode as an oracle. Each test seeds its own
 * std::mt19937, so every run sees the same inputs.
 */
#include "common/encoding/channel_base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/encoding/base64.h"
#include "common/encoding/tests/reference_base64.h"

namespace zep::encoding {
namespace {

using namespace std::string_literals;

// Uniformly random bytes 0-255; it advances the caller's generator, so the seed and the order of
// calls fix the output.
std::string randomBytes(std::mt19937& rng, std::size_t length) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(length, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(byte(rng));
    }
    return bytes;
}

TEST(ChannelBase64Encode, BreaksLinesAfterEvery76Characters) {
    std::mt19937 rng(2045);
    // Lengths sit on both sides of the 57-byte multiples (57, 114, 171), where a full 76-character
    // line ends.
    for (const std::size_t length : {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 171, 172, 1000}) {
        const std::string bytes = randomBytes(rng, length);
        const std::string text = ChannelBase64Encode(bytes);

        std::string joined;
        std::vector<std::string> lines;
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find("\r\n", start);
            lines.push_back(text.substr(start, end - start));
            joined += lines.back();
            if (end == std::string::npos) {
                break;
            }
            start = end + 2;
        }
        EXPECT_EQ(joined, Base64Encode(bytes)) << length;
        // 57 bytes fill one 76-character line, so the count is length/57 rounded up (58 bytes give
        // 2 lines); empty input still yields one empty line.
        EXPECT_EQ(lines.size(), length == 0 ? 1 : (length + 56) / 57) << length;
        // Only the last line may be shorter than 76.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].size(), 76u) << length << " line " << i;
        }
    }
}

TEST(ChannelBase64Encode, ExactLayoutAtTheLineBoundary) {
    const std::string line = std::string(76, 'A');
    // Exactly 57 bytes make one full line and no trailing "\r\n".
    EXPECT_EQ(ChannelBase64Encode(std::string(57, '\0')), line);
    EXPECT_EQ(ChannelBase64Encode(std::string(58, '\0')), line + "\r\nAA==");
    EXPECT_EQ(ChannelBase64Encode(std::string(114, '\0')), line + "\r\n" + line);
    EXPECT_EQ(ChannelBase64Encode("\x10\xee\x03"s), "EO4D");
}

// The decoder is fed junk in many positions: whitespace, URL-safe characters, high bytes, NUL and
// "=".
TEST(ChannelBase64Decode, SkipsCharactersOutsideTheAlphabet) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\r\nYmFy", "foobar"},
        {"Zm9vYg==", "foob"},
        {" Zm\t9v-Ym*F_y\n", "foobar"},
        {"Zm9v\rYmFy\n\n", "foobar"},
        {"\r\n\r\nZm9vYmFy", "foobar"},
        {"Zm9v\xff\x80\x00YmFy"s, "foobar"},
        {"Zg==Zg==", "\x66\x06\x60"},  // "=" is skipped like any other
        {"=Z=m=9=v=", "foo"},
    };
    // "Zg==Zg==" keeps only Z, g, Z, g, one full group of three bytes; "=Z=m=9=v=" keeps "Zm9v".
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelBase64Decode(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ChannelBase64Decode, ShortLastGroup) {
    // Z=25 and h=33 give (25<<2)|(33>>4) = 102, "f"; the low four bits of "h" are discarded
    // without any check.
    EXPECT_EQ(ChannelBase64Decode("Zm9vYg"), "foob");
    EXPECT_EQ(ChannelBase64Decode("Zm9vYmE"), "fooba");
    EXPECT_EQ(ChannelBase64Decode("Zh"), "f");  // leftover bits dropped
    EXPECT_EQ(ChannelBase64Decode("Zm9="), "fo");
    EXPECT_EQ(ChannelBase64Decode("Zm9vY"), "foo");  // a lone character is ignored
    EXPECT_EQ(ChannelBase64Decode("Zm9vY=\r\n"), "foo");
    EXPECT_EQ(ChannelBase64Decode("Z"), "");
}

TEST(ChannelBase64, RoundTripsEveryLength) {
    std::mt19937 rng(76);
    for (std::size_t length = 0; length <= 400; ++length) {
        const std::string bytes = randomBytes(rng, length);
        ASSERT_EQ(ChannelBase64Decode(ChannelBase64Encode(bytes)), bytes) << length;
    }
    // A 1 MiB input exercises the large-buffer path once.
    const std::string large = randomBytes(rng, 1 << 20);
    EXPECT_EQ(ChannelBase64Decode(ChannelBase64Encode(large)), large);
}

// The decoder takes different paths for clean runs, line breaks and other junk;
// whatever the mix and alignment, it must agree with the plain rule.
TEST(ChannelBase64Decode, AgreesWithPlainDecoderOnDamagedText) {
    std::mt19937 rng(57);
    const std::string junk = "\r\n=\r\n \t-_.\x80\xff\x00"s;
    std::uniform_int_distribution<std::size_t> pickJunk(0, junk.size() - 1);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 600)(rng);
        std::string text = ChannelBase64Encode(randomBytes(rng, length));
        const double density = std::uniform_real_distribution<double>(0.0, 0.3)(rng);
        std::bernoulli_distribution insert(density);
        std::string damaged;
        for (const char c : text) {
            while (insert(rng)) {
                damaged += junk[pickJunk(rng)];
            }
            damaged += c;
        }
        // Cut anywhere, so that every short last group occurs.
        damaged.resize(std::uniform_int_distribution<std::size_t>(0, damaged.size())(rng));
        // Text is random Base64 with junk inserted at a random density, then cut at a random
        // point; the decoder must match the oracle byte for byte.
        ASSERT_EQ(ChannelBase64Decode(damaged), reference::ChannelDecode(damaged))
            << testing::PrintToString(damaged);
    }
    // Pure random bytes, 1 to 1394 long, where most input is junk.
    for (int round = 0; round < 200; ++round) {
        const std::string noise = randomBytes(rng, 1 + round * 7);
        ASSERT_EQ(ChannelBase64Decode(noise), reference::ChannelDecode(noise))
            << testing::PrintToString(noise);
    }
}

}  // namespace
}  // namespace zep::encoding
