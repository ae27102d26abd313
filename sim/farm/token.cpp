/*
 * Computes a token's answer as the HMAC-SHA1 of the challenge under the key, written as lower-case
 * hex: 40 characters for SHA-1's 20 bytes.
 */
#include "sim/farm/token.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace zep::sim {

std::string tokenResponse(std::string_view key, std::string_view challenge) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
              &length)) {
        // An HMAC failure yields an empty string.
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 15]);
    }
    return out;
}

}  // namespace zep::sim
