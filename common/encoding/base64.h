#pragma once
// Base64 of profile fields and URLs (RFC 4648, standard alphabet, "=" padding).
//
// The decoder is strict on purpose: a field that is not exactly what an encoder writes
// has been damaged or forged, and it reads as empty rather than as some other value.
// The lenient decoder for channel messages is in channel_base64.h.

#include <string>
#include <string_view>

namespace zep::encoding {

// Padded Base64 text of the bytes; empty for empty input.
std::string Base64Encode(std::string_view bytes);

// Decodes canonical Base64 text. Up to two trailing "=" are stripped; what remains
// must consist of alphabet characters only, its length must be 0, 2 or 3 modulo 4,
// the bits of the last character that carry no data must be zero, and when padding
// was present there must be exactly as much as the length calls for ("QQ==" and "QQ"
// are both accepted, "QQ=" is not). Anything else gives an empty result. In
// particular a lone trailing character (length 1 modulo 4) makes the whole text
// non-canonical here, unlike the channel decoder, which ignores it.
std::string PairBase64Decode(std::string_view text);

}  // namespace zep::encoding
