/*
 * Merges chosen texts of a supplementary ini into the main one. The [OEM] section list and each
 * listed section's Collection list pick the keys, and every non-empty value is written into the
 * main file. A failed write or an exception ends the merge without a report, and the supplement is
 * removed in every case once both files were found.
 */
#include "tools/langsetup/langmerge.h"

#include <string>
#include <system_error>

#include "common/ini/commalist.h"
#include "common/ini/ini.h"

namespace zep::langsetup {
namespace fs = std::filesystem;

namespace {

// Returns false at the first text that cannot be stored.
bool mergeListedTexts(const ini::Ini& supplement, ini::Ini& main) {
    for (const std::string& section :
         ini::splitCommaList(supplement.readString("OEM", "section"))) {
        for (const std::string& key :
             ini::splitCommaList(supplement.readString(section, "Collection"))) {
            const std::string value = supplement.readString(section, key);
            // An empty value is skipped and keeps the main file's text, as is a key named in
            // Collection that the supplement lacks.
            if (!value.empty() && !main.writeString(section, key, value)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

void mergeLanguageFiles(const fs::path& folder) {
    const fs::path mainFile = folder / "Language.ini";
    const fs::path supplementFile = folder / "Language3.ini";
    std::error_code ec;
    if (!fs::is_regular_file(mainFile, ec) || !fs::is_regular_file(supplementFile, ec)) {
        return;
    }
    try {
        const ini::IniFile supplement(supplementFile);
        ini::IniFile main(mainFile);
        mergeListedTexts(supplement, main);
    } catch (...) {
        // Whatever stopped the merge, the supplement goes.
    }
    fs::remove(supplementFile, ec);
}

}  // namespace zep::langsetup
