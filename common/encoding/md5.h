#pragma once
// MD5 digests (RFC 1321) as the gateway and the fingerprint expect them.

#include <string>
#include <string_view>

namespace zep::encoding {

// The digest of the bytes as 32 lower-case hexadecimal digits. Empty only when
// libcrypto cannot compute MD5 at all (an installation without the default provider).
std::string Md5Hex(std::string_view bytes);

}  // namespace zep::encoding
