/*
 * Converts peer text to and from UTF-8 for three uses: catalogue text from the gateway, remote
 * window titles and input-method text. Catalogue text chooses its code page and script mapping
 * from the two charsets here. Titles and input text go through a SessionText built for each call,
 * so they follow the single session table.
 */
#include "common/codepage/conversion.h"

#include "common/codepage/codepage.h"
#include "common/codepage/hanzi.h"
#include "common/codepage/sessiontext.h"

namespace zep::codepage {

namespace {

// Language ids. Only the two mixed pairs of these trigger a script mapping; every other pair
// decodes in the ANSI code page.
constexpr int kLangSimplified = 2052;
constexpr int kLangTraditional = 1028;

}  // namespace

std::string decodeCatalogueText(std::string_view bytes, int serverCharset, int languageCharset,
                                int ansiCodePage) {
    // These branches ignore ansiCodePage: the gateway's charset fixes the source code page.
    if (serverCharset == kLangTraditional && languageCharset == kLangSimplified) {
        return toSimplified(decode(bytes, kBig5));
    }
    if (serverCharset == kLangSimplified && languageCharset == kLangTraditional) {
        return toTraditional(decode(bytes, kGbk));
    }
    return decode(bytes, ansiCodePage);
}

std::string decodeTitle(std::string_view bytes, int codeConversion, int ansiCodePage) {
    return SessionText(codeConversion, ansiCodePage).fromServer(bytes);
}

std::string encodeImeText(std::string_view utf8, int codeConversion, int ansiCodePage) {
    return SessionText(codeConversion, ansiCodePage).toServer(utf8);
}

}  // namespace zep::codepage
