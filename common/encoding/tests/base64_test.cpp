#include "common/encoding/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zep::encoding {
namespace {

using namespace std::string_literals;

struct Vector {
    std::string bytes;
    std::string text;
};

// RFC 4648 section 10, plus the two characters beyond letters and digits.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/"},
    {"\x00\x00\x00\x00"s, "AAAAAA=="},
};

TEST(Base64, StandardVectorsBothWays) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(Base64Encode(v.bytes), v.text);
        EXPECT_EQ(PairBase64Decode(v.text), v.bytes) << v.text;
    }
}

TEST(PairBase64Decode, AcceptsMissingPadding) {
    EXPECT_EQ(PairBase64Decode("Zg"), "f");
    EXPECT_EQ(PairBase64Decode("Zm8"), "fo");
    EXPECT_EQ(PairBase64Decode("Zm9vYg"), "foob");
}

TEST(PairBase64Decode, RejectsNonCanonicalText) {
    const char* const cases[] = {
        "Z",             // a lone last character
        "Zm9vY",         //
        "Zm9vY=",        //
        "Zg=",           // padding does not complete the group
        "Zm8==",         //
        "Zm9v=",         // padding after a full group
        "Zm9v==",        //
        "Zg===",         // at most two "=" are stripped
        "=",             //
        "==",            //
        "Zh==",          // bits beyond the last byte must be zero
        "Zm9=",          //
        "Zh",            //
        "Zm9vYmF=",      // "F" leaves a non-zero bit beside the two bytes
        "Zm9 v",         // characters outside the alphabet
        "Zm9v\r\nYmFy",  //
        "Zm-v",          // URL-safe alphabet is not the standard one
        "Zm_v",          //
        "=Zg=",          //
        "Zg==Zg==",      // concatenated texts
    };
    for (const char* text : cases) {
        EXPECT_EQ(PairBase64Decode(text), "") << '"' << text << '"';
    }
    EXPECT_EQ(PairBase64Decode("Zm9v\0"s), "");
    EXPECT_EQ(PairBase64Decode("Zm9v\xff"s), "");
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
    std::mt19937 rng(4648);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 200; ++length) {
        for (const char fill : {'\0', '\xff', 'r'}) {
            std::string bytes(length, fill);
            if (fill == 'r') {
                for (char& b : bytes) {
                    b = static_cast<char>(byte(rng));
                }
            }
            const std::string text = Base64Encode(bytes);
            ASSERT_EQ(text.size() % 4, 0u);
            ASSERT_EQ(PairBase64Decode(text), bytes) << text;
            const std::string unpadded = text.substr(0, text.find('='));
            ASSERT_EQ(PairBase64Decode(unpadded), bytes) << unpadded;
        }
    }
}

}  // namespace
}  // namespace zep::encoding
