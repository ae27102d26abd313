/*
 * Checks that Md5Hex returns the digest as 32 lower-case hex digits for a table of known inputs.
 * The last case, a single NUL byte, shows that the whole std::string length is hashed.
 */
#include "common/encoding/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace zep::encoding {
namespace {

using namespace std::string_literals;

TEST(Md5Hex, Rfc1321TestSuite) {
    struct Case {
        std::string input;
        std::string digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"\0"s, "93b885adfe0da089cdf634904fd59f71"},  // the whole input, not a C string
    };
    // On a mismatch, the input is streamed with the failure.
    for (const Case& c : cases) {
        EXPECT_EQ(Md5Hex(c.input), c.digest) << c.input;
    }
}

}  // namespace
}  // namespace zep::encoding
