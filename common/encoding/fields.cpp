/*
 * Composes the scramblers, strict Base64 and hex into the field and URL encodings. Each encoder
 * scrambles, then applies Base64, then hex where used, and each decoder undoes these steps in
 * reverse order.
 */
#include "common/encoding/fields.h"

#include "common/encoding/base64.h"
#include "common/text/hex.h"

namespace zep::encoding {

std::string EncodeProfileField(std::string_view value, const ScrambleParams& params) {
    return text::HexEncode(EncodeScrambledBase64(value, params));
}

std::string DecodeProfileField(std::string_view text, const ScrambleParams& params) {
    return DecodeScrambledBase64(text::HexDecode(text), params);
}

std::string EncodeScrambledBase64(std::string_view value, const ScrambleParams& params) {
    return Base64Encode(ScrambleEncode(value, params));
}

std::string DecodeScrambledBase64(std::string_view text, const ScrambleParams& params) {
    // Rejected Base64 yields an empty string, and descrambling an empty string yields empty, so a
    // damaged value decodes to empty.
    return ScrambleDecode(PairBase64Decode(text), params);
}

std::string EncodeZepUrlBody(std::string_view target, const UrlScrambleParams& params) {
    return text::HexEncode(Base64Encode(UrlScramble(target, params)));
}

std::string DecodeZepUrlBody(std::string_view body, const UrlScrambleParams& params) {
    return UrlDescramble(PairBase64Decode(text::HexDecode(body)), params);
}

}  // namespace zep::encoding
