#include "common/codepage/conversion.h"

#include "common/codepage/codepage.h"
#include "common/codepage/hanzi.h"

namespace zep::codepage {

namespace {

constexpr int kLangSimplified = 2052;
constexpr int kLangTraditional = 1028;

}  // namespace

std::string decodeCatalogueText(std::string_view bytes, int serverCharset, int languageCharset,
                                int ansiCodePage) {
    if (serverCharset == kLangTraditional && languageCharset == kLangSimplified) {
        return toSimplified(decode(bytes, kBig5));
    }
    if (serverCharset == kLangSimplified && languageCharset == kLangTraditional) {
        return toTraditional(decode(bytes, kGbk));
    }
    return decode(bytes, ansiCodePage);
}

std::string decodeTitle(std::string_view bytes, int codeConversion, int ansiCodePage) {
    switch (codeConversion) {
        case 1:
            return toSimplified(decode(bytes, kBig5));
        case 2:
        case 3:
            return toTraditional(decode(bytes, kGbk));
        default:
            return decode(bytes, ansiCodePage);
    }
}

std::string encodeImeText(std::string_view utf8, int codeConversion, int ansiCodePage) {
    switch (codeConversion) {
        case 1:
            return encode(toTraditional(utf8), kBig5);
        case 2:
            return encode(toSimplified(utf8), kGbk);
        case 3:
            return encode(utf8, kGbk);
        default:
            return encode(utf8, ansiCodePage);
    }
}

}  // namespace zep::codepage
