/*
 * Turns arbitrary text into one file-name component. The text is first made valid UTF-8, then
 * walked one character at a time. Separators, control characters and a dot that follows a dot
 * become "_", and the walk stops before kMaxSafeNameBytes would be passed. profileFileName picks
 * which part of an application id becomes the name and appends ".zep".
 */
#include "common/profile/safename.h"

#include "common/codepage/codepage.h"
#include "common/text/utf8.h"

namespace zep::profile {
namespace {

// The argument is one whole UTF-8 sequence. A single byte is a control when it is a C0 control or
// DEL.
bool isControl(std::string_view character) {
    if (character.size() == 1) {
        const auto c = static_cast<unsigned char>(character[0]);
        return c < 0x20 || c == 0x7F;
    }
    // C1 controls, U+0080 to U+009F.
    return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
           static_cast<unsigned char>(character[1]) < 0xA0;
}

}  // namespace

std::string safeFileName(std::string_view name) {
    const std::string text = zep::codepage::sanitizeUtf8(name);
    std::string out;
    std::string_view rest = text;
    while (!rest.empty()) {
        // Whole sequences are taken, so a multi-byte character is never split at the byte limit.
        const size_t length = zep::text::utf8::sequenceAt(rest).length;
        const std::string_view character = rest.substr(0, length);
        rest.remove_prefix(length);
        std::string_view piece = character;
        if (character == "/" || character == "\\" || isControl(character) ||
            (character == "." && !out.empty() && out.back() == '.')) {
            piece = "_";
        }
        // The walk stops at the first character that does not fit; shorter characters after it are
        // not tried.
        if (out.size() + piece.size() > kMaxSafeNameBytes) {
            break;
        }
        out += piece;
    }
    // Empty text and a lone "." both give "_".
    if (out.empty() || out == ".") {
        return "_";
    }
    return out;
}

std::string profileFileName(std::string_view appId) {
    std::string_view name = appId;
    // An id starting with "APP" in any case keeps its whole text. Anything else keeps what follows
    // its last "\" or ":", so "C:\apps\Word" gives "Word", and any "/" is left for safeFileName to
    // replace.
    const bool isAppId = appId.size() >= 3 && (appId[0] == 'A' || appId[0] == 'a') &&
                         (appId[1] == 'P' || appId[1] == 'p') &&
                         (appId[2] == 'P' || appId[2] == 'p');
    if (!isAppId) {
        const size_t sep = appId.find_last_of("\\:");
        if (sep != std::string_view::npos) {
            name = appId.substr(sep + 1);
        }
    }
    return safeFileName(name) + ".zep";
}

}  // namespace zep::profile
