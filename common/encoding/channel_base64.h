#pragma once
// Base64 text form of virtual channel messages (RFC 2045 alphabet and line layout).
//
// Every channel message crosses the wire in this form, and print jobs and file
// transfers make some of them megabytes long, so both directions are table-driven and
// the decoder is benchmarked against OpenSSL (common/encoding/bench).

#include <cstddef>
#include <string>
#include <string_view>

namespace zep::encoding {

// Characters per line of the text form; 57 input bytes make one line.
inline constexpr std::size_t kChannelBase64LineLength = 76;

// Padded Base64 text with CR LF after every 76 characters and none after the last
// line, the layout the peers on the server side expect.
std::string ChannelBase64Encode(std::string_view bytes);

// Lenient decoder: every character outside the alphabet ("=", CR and LF included) is
// skipped, the rest is decoded in groups of four. A trailing group of two or three
// characters gives one or two bytes (the leftover bits are dropped); a lone trailing
// character is ignored. Never fails: any text decodes to something, possibly empty.
// A NUL is skipped like any other stray byte; where a message ends at its first NUL,
// cutting it there is the caller's business.
std::string ChannelBase64Decode(std::string_view text);

}  // namespace zep::encoding
