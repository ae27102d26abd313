/*
 * Tests how a POSIX locale string becomes a numeric language id, how the system language is picked
 * from the environment, and how the ANSI code page is chosen from settings or language. ScopedEnv
 * swaps one variable per case and restores it at the end of the case, so a case cannot leak into
 * later cases or other tests.
 */
#include "platform/base/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/ini/ini.h"

namespace zep::platform {
namespace {

// The cases show that the codeset and @modifier are ignored, that letter case and "-" versus "_"
// do not matter, and that a bare language takes one fixed territory ("zh" and "zh_CN" both give
// 2052). Only some languages differ by territory: zh_TW differs from zh_CN, pt_PT from pt_BR, but
// en_GB matches en_US. Empty, C, POSIX and unknown names all give 1033.
TEST(Locale, LanguageIdForLocale) {
    const struct {
        const char* locale;
        int id;
    } cases[] = {
        {"zh_CN.UTF-8", 2052}, {"zh_TW.UTF-8", 1028}, {"zh_HK.Big5-HKSCS", 3076},
        {"zh_SG", 4100},       {"zh_MO.UTF-8", 5124}, {"zh", 2052},
        {"ja_JP.eucJP", 1041}, {"ko_KR.UTF-8", 1042}, {"en_US.UTF-8", 1033},
        {"en_GB.UTF-8", 1033}, {"en_AU", 1033},       {"C", 1033},
        {"C.UTF-8", 1033},     {"POSIX", 1033},       {"", 1033},
        {"de_DE.UTF-8", 1031}, {"de_AT@euro", 1031},  {"de_CH", 1031},
        {"fr_FR", 1036},       {"fr_CA.UTF-8", 1036}, {"es_ES@euro", 3082},
        {"es_MX", 3082},       {"it_IT", 1040},       {"ru_RU.KOI8-R", 1049},
        {"pt_BR.UTF-8", 1046}, {"pt_PT", 2070},       {"pt", 1046},
        {"nl_NL", 1043},       {"zh-TW", 1028},       {"ZH_tw.utf8", 1028},
        {"xx_YY", 1033},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(languageIdForLocale(c.locale), c.id) << '"' << c.locale << '"';
    }
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied at once, because a later setenv may overwrite the buffer that
        // getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A non-empty LC_ALL wins over everything. An empty value is skipped as if it were unset, so an
// empty LC_ALL falls through to LC_MESSAGES. When every variable is empty or unset, the result is
// 1033.
TEST(Locale, SystemLanguageFollowsThePosixOrder) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int id;
    } cases[] = {
        {"ja_JP.UTF-8", "zh_TW.UTF-8", "de_DE.UTF-8", 1041},
        {"", "zh_TW.UTF-8", "de_DE.UTF-8", 1028},
        {nullptr, nullptr, "zh_CN.UTF-8", 2052},
        {"", "", "", 1033},
        {nullptr, nullptr, nullptr, 1033},
    };
    for (const auto& c : cases) {
        // These are declared inside the loop, so each case's values are restored before the next
        // case sets its own.
        const ScopedEnv all("LC_ALL", c.lcAll);
        const ScopedEnv messages("LC_MESSAGES", c.lcMessages);
        const ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(systemLanguageId(), c.id) << (c.lang ? c.lang : "(unset)");
    }
}

// Without an AnsiCodePage key, the code page follows the language. A given key overrides the
// language, even with a foreign value such as 1251 for 2052. Values of 0, non-numeric text and
// 99999 are ignored, so the language's page is used instead.
TEST(Locale, AnsiCodePage) {
    const struct {
        const char* ini;
        int language;
        int codePage;
    } cases[] = {
        {"", 2052, 936},
        {"", 3076, 950},
        {"", 1033, 1252},
        {"[Local Property]\nAnsiCodePage=950\n", 2052, 950},
        {"[Local Property]\nAnsiCodePage=1251\n", 2052, 1251},
        {"[Local Property]\nAnsiCodePage=65001\n", 1041, 65001},
        {"[Local Property]\nAnsiCodePage=0\n", 2052, 936},
        {"[Local Property]\nAnsiCodePage=gbk\n", 2052, 936},
        {"[Local Property]\nAnsiCodePage=99999\n", 1028, 950},
    };
    for (const auto& c : cases) {
        const ini::IniDoc settings(c.ini);
        EXPECT_EQ(ansiCodePageFor(settings, c.language), c.codePage) << c.ini;
    }
}

}  // namespace
}  // namespace zep::platform
