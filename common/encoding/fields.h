#pragma once
// The composed encodings of profile fields and ZEP:// URLs. Readers decode what the
// gateway (or the farm simulator playing it) wrote with the matching encoder; a
// damaged value decodes to whatever its strict steps let through, usually empty.

#include <string>
#include <string_view>

#include "common/encoding/scrambler.h"

namespace zep::encoding {

// "Field-encoded" profile values (server login user, password, domain): hex text of
// the Base64 text of the scrambled value.
std::string EncodeProfileField(std::string_view value, const ScrambleParams& params);
// HexDecode, then PairBase64Decode, then ScrambleDecode.
std::string DecodeProfileField(std::string_view text, const ScrambleParams& params);

// "Scrambled and Base64" values (the remote shell path): as above without the hex step.
std::string EncodeScrambledBase64(std::string_view value, const ScrambleParams& params);
std::string DecodeScrambledBase64(std::string_view text, const ScrambleParams& params);

// The part of a ZEP:// URL after the scheme, which hides host[:port]/path?query:
// hex text of the Base64 text of the URL-scrambled target. Decoding is HexDecode,
// PairBase64Decode, UrlDescramble. Browsers tend to append a "/" to such URLs; the
// hex step stops before it, so the body may be passed with or without it.
std::string EncodeZepUrlBody(std::string_view target, const UrlScrambleParams& params);
std::string DecodeZepUrlBody(std::string_view body, const UrlScrambleParams& params);

}  // namespace zep::encoding
