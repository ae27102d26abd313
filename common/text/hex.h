#pragma once
// Hexadecimal text: two digits per byte, as profiles, farm files, key files and logs
// store binary values.

#include <optional>
#include <string>
#include <string_view>

namespace zep::text {

// Every byte as two upper-case hexadecimal digits.
std::string HexEncode(std::string_view bytes);

// Every byte as two lower-case hexadecimal digits (key files, digests).
std::string HexEncodeLower(std::string_view bytes);

// Pairs of hexadecimal digits (either case) back to bytes. Values written by other
// programs are often damaged or padded, and readers want what can be salvaged rather
// than an error: decoding stops at the first pair that is not hexadecimal (an odd last
// digit is dropped), and the result ends before the first zero byte, because the
// stored value is a NUL-terminated text.
std::string HexDecode(std::string_view text);

// The same for binary values (icon and bitmap files): zero bytes are kept.
std::string HexDecodeBytes(std::string_view text);

// Binary values that are useless when damaged (keys, protected blobs): the whole text
// must be pairs of hexadecimal digits; anything else gives nullopt, never a shorter
// value. The empty text gives the empty value.
std::optional<std::string> HexDecodeExact(std::string_view text);

// The value of one hexadecimal digit (either case), or -1.
int HexDigitValue(char c);

}  // namespace zep::text
