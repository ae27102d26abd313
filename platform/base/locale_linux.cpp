/*
 * Maps the environment's POSIX locale to a Windows language id through two fixed tables, then
 * picks the ANSI code page from ZepClient.ini or from that language. systemAnsiCodePage() runs
 * systemLanguageId(), opens the layered settings file and calls ansiCodePageFor() once, then
 * caches the result.
 */
#include "platform/base/locale.h"

#include <cstdlib>
#include <string>

#include "common/codepage/codepage.h"
#include "common/text/text.h"
#include "platform/base/settings.h"

namespace zep::platform {

namespace {

// Result for C, POSIX, empty and unmatched names, and when no locale variable is set.
constexpr int kEnglish = 1033;

struct Entry {
    std::string_view name;
    int id;
};

// Pairs whose id differs from their language's primary one, or that the system
// treats specially (the Chinese territories pick the code page).
constexpr Entry kTerritories[] = {
    {"zh_CN", 2052}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_SG", 4100}, {"zh_MO", 5124},
    {"ja_JP", 1041}, {"ko_KR", 1042}, {"de_DE", 1031}, {"fr_FR", 1036}, {"es_ES", 3082},
    {"it_IT", 1040}, {"ru_RU", 1049}, {"pt_BR", 1046}, {"pt_PT", 2070},
};

// The id Windows gives a language without a territory (its default sub-language).
// English is 1033 for every territory.
constexpr Entry kLanguages[] = {
    {"ar", 1025}, {"bg", 1026}, {"ca", 1027}, {"zh", 2052}, {"cs", 1029}, {"da", 1030},
    {"de", 1031}, {"el", 1032}, {"en", 1033}, {"es", 3082}, {"fi", 1035}, {"fr", 1036},
    {"he", 1037}, {"hu", 1038}, {"is", 1039}, {"it", 1040}, {"ja", 1041}, {"ko", 1042},
    {"nl", 1043}, {"nb", 1044}, {"no", 1044}, {"pl", 1045}, {"pt", 1046}, {"ro", 1048},
    {"ru", 1049}, {"hr", 1050}, {"sk", 1051}, {"sq", 1052}, {"sv", 1053}, {"th", 1054},
    {"tr", 1055}, {"ur", 1056}, {"id", 1057}, {"uk", 1058}, {"be", 1059}, {"sl", 1060},
    {"et", 1061}, {"lv", 1062}, {"lt", 1063}, {"fa", 1065}, {"vi", 1066}, {"hy", 1067},
    {"eu", 1069}, {"mk", 1071}, {"af", 1078}, {"ka", 1079}, {"hi", 1081}, {"ms", 1086},
    {"kk", 1087}, {"nn", 2068},
};

}  // namespace

// Worked through: "zh-TW.Big5" is cut to "zh-TW" and split at the dash into language "zh" and pair
// "zh_TW", which the territory table gives 1028. "de_AT@euro" has no pair entry, so language "de"
// gives 1031. "C" lowercases to "c", which is in neither table, so the result is 1033.
int languageIdForLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]; "zh-TW" is accepted as well.
    locale = locale.substr(0, locale.find_first_of(".@"));
    const size_t separator = locale.find_first_of("_-");
    std::string language;
    for (const char c : locale.substr(0, separator)) {
        language += text::lowerAscii(c);
    }
    // The pair is built as language_TERRITORY, so "ZH_tw" and "zh-tw" still match a table entry.
    std::string pair = language;
    if (separator != std::string_view::npos) {
        pair += '_';
        for (const char c : locale.substr(separator + 1)) {
            pair += text::upperAscii(c);
        }
        for (const Entry& entry : kTerritories) {
            if (entry.name == pair) {
                return entry.id;
            }
        }
    }
    for (const Entry& entry : kLanguages) {
        if (entry.name == language) {
            return entry.id;
        }
    }
    return kEnglish;
}

int systemLanguageId() {
    // LC_ALL overrides the other two, and LC_MESSAGES overrides LANG. An empty value is passed
    // over, so LC_ALL="" falls through to the next variable.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            return languageIdForLocale(value);
        }
    }
    return kEnglish;
}

int ansiCodePageFor(const ini::Ini& clientSettings, int languageId) {
    // The default 0 stands for no key. Zero, negative and unsupported values all fall back to the
    // language's code page.
    const int configured = clientSettings.readInt("Local Property", "AnsiCodePage", 0);
    if (configured > 0 && codepage::isSupportedCodePage(configured)) {
        return configured;
    }
    return codepage::ansiCodePageForLanguage(languageId);
}

int systemAnsiCodePage() {
    // Set once by the first caller, under the language's thread-safe static initialization. Later
    // changes to ZepClient.ini or to the environment are not seen.
    static const int codePage = [] {
        const SettingsFile settings(kClientSettings);
        return ansiCodePageFor(settings, systemLanguageId());
    }();
    return codePage;
}

}  // namespace zep::platform
