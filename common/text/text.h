#pragma once
// Plain text helpers on bytes: trimming and ASCII case. Case folding here is ASCII
// only on purpose: names in files, headers and protocols compare that way whatever
// the locale, and UTF-8 bytes above 0x7F pass unchanged.

#include <string>
#include <string_view>

namespace zep::text {

// Blank and tab, as ini files and header parameters know blanks.
inline constexpr std::string_view kBlanks = " \t";
// Blanks and line ends, as text read from system files ends.
inline constexpr std::string_view kWhitespace = " \t\r\n";

// Without leading and trailing characters from `chars`.
std::string_view trimmed(std::string_view text, std::string_view chars = kWhitespace);
std::string_view trimmedLeft(std::string_view text, std::string_view chars = kWhitespace);
std::string_view trimmedRight(std::string_view text, std::string_view chars = kWhitespace);

// A line of a text file as ini and desktop-entry readers take it: without leading
// blanks, and without trailing blanks and the carriage return of a CR LF line end.
std::string_view trimmedLine(std::string_view line);

// Without leading and trailing characters up to the blank, control characters
// included, as the Windows design's Trim.
std::string_view trimmedControls(std::string_view text);

constexpr char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

// Equality, ordering and affixes ignoring ASCII case.
bool equalsNoCase(std::string_view a, std::string_view b);
// Negative, zero or positive as a sorts before, with or after b (by lower-cased bytes).
int compareNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
bool endsWithNoCase(std::string_view text, std::string_view suffix);

}  // namespace zep::text
