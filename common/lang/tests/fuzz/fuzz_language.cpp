// Language resources from arbitrary selector and language texts: the installation
// folder is writable by whoever installs, and an edited language file must never
// take a program down.
//
// Input: two bytes of language id (little-endian), the selector text, a zero byte,
// the language file text. Without the zero byte the language file is unreadable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ini/ini.h"
#include "common/lang/LanguageStyle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int languageId = data[0] | (data[1] << 8);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const size_t split = rest.find('\0');
    const std::string_view selector = rest.substr(0, split);
    std::optional<std::string_view> language;
    if (split != std::string_view::npos) {
        language = rest.substr(split + 1);
    }

    using zep::lang::LanguageMember;
    for (const LanguageMember member : {LanguageMember::Agent, LanguageMember::Client}) {
        const auto style = zep::lang::TLanguageStyle::fromTexts(member, "/nonexistent-zep-fuzz",
                                                                selector, language, languageId);
        // Look up every key the language text holds, plus the fixed ones.
        const zep::ini::IniDoc doc(language.value_or(std::string_view()));
        for (const char* section : {"TEXT", "IMAGE", "FONT"}) {
            for (const std::string& key : doc.keys(section)) {
                (void)style.getText(key);
                (void)style.getImage(key);
                (void)style.readValue(section, key);
            }
        }
        (void)style.getFontValue("Name");
        (void)style.getFontValue("size");
        (void)style.getText("");
    }
    return 0;
}
