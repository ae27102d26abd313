#pragma once
// The language setup run by the installer: an edition's supplementary language file
// "Language3.ini" overrides selected texts of the main language file "Language.ini"
// in the same folder, and is removed afterwards.
//
// Language3.ini says what it overrides: [OEM] section=<comma list of sections>, and in
// each listed section Collection=<comma list of keys> beside the keys themselves. A
// key whose value is empty keeps the main file's text.

#include <filesystem>

namespace zep::langsetup {

// Merges folder/Language3.ini into folder/Language.ini when both exist, then deletes
// Language3.ini; otherwise touches nothing. Each text is on disk as soon as it is
// merged. The first error ends the merge: texts merged so far stay, and
// Language3.ini is deleted all the same, so a broken supplement is not retried at
// every installation. Reports nothing.
void mergeLanguageFiles(const std::filesystem::path& folder);

}  // namespace zep::langsetup
