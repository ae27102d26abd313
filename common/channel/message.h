#pragma once
// The text form of one channel message: the Base64 of the whole record, CR LF after
// every 76 characters, and the receiving side's view of what arrived.

#include <string>
#include <string_view>

namespace zep::channel {

// The text that carries this record.
std::string EncodeMessage(std::string_view record);

// The record bytes of a received text. The peer's readers take the data as a
// NUL-terminated single-byte string, so the text ends at its first NUL; every character
// outside the Base64 alphabet is skipped. Never fails.
std::string DecodeMessage(std::string_view text);

// The received data up to its first NUL: what a handler sees of it.
std::string_view MessageText(std::string_view data);

// The text with every CR and LF removed, as one line of a record file.
std::string WithoutLineBreaks(std::string_view text);

}  // namespace zep::channel
