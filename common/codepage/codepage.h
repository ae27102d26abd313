#pragma once
// Windows code pages at the boundary to the peers.
//
// The gateway and the Windows farm servers speak single-byte or double-byte text in a
// Windows "ANSI" code page; everything inside the programs is UTF-8. These functions
// convert between the two with the same loss rules as the Windows conversion calls:
//  - decoding: a byte sequence that is not valid in the code page becomes U+FFFD and
//    decoding goes on with the next byte (so an ASCII byte after a broken lead byte
//    survives);
//  - encoding: a character the code page cannot hold becomes '?' (the Windows default
//    character), and so does each byte of invalid UTF-8 input.
// Nothing here throws, and no conversion stops before the end of its input.
//
// Code pages are named by their Windows numbers. 936 (GBK), 950 (Big5), 932 (Shift
// JIS) and 1252 (Western) are the ones the system relies on; 65001 is UTF-8, passed
// through (invalid sequences still become U+FFFD or '?'). Any other number is tried as
// "CPnnnn" with iconv, and one iconv does not know is treated as 1252.
//
// Thread-safe: iconv descriptors are cached per thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace zep::codepage {

inline constexpr int kGbk = 936;
inline constexpr int kBig5 = 950;
inline constexpr int kShiftJis = 932;
inline constexpr int kWestern = 1252;
inline constexpr int kUtf8 = 65001;

// The ANSI code page Windows uses for a language id: Chinese (PRC, Singapore) 936,
// Chinese (Taiwan, Hong Kong, Macao) 950, Japanese 932, anything else 1252.
int ansiCodePageForLanguage(int languageId);

// Whether text in this code page can be converted (65001 always can).
bool isSupportedCodePage(int codePage);

// Bytes in the code page to UTF-8.
std::string decode(std::string_view bytes, int codePage);

// UTF-8 to bytes in the code page.
std::string encode(std::string_view utf8, int codePage);

// The text with every invalid UTF-8 sequence replaced by U+FFFD; valid text comes
// back unchanged.
std::string sanitizeUtf8(std::string_view text);

// Fixed-width text fields of peer records: the longest prefix of the text whose
// encoding in the code page takes at most maxBytes bytes (leave room for the field's
// terminating zero yourself). A character is never cut in half: a double-byte
// character that would only half fit is left out. The result is UTF-8 (invalid input
// sequences come back as U+FFFD, each counted as the '?' it would be sent as).
std::string cutToWidth(std::string_view utf8, size_t maxBytes, int codePage);

}  // namespace zep::codepage
