#pragma once
// The agent's launch-profile writer. The line order is fixed because the gateway's
// own profiles have it and people compare the files; the empty [ProxySet] at the end
// is kept for the same reason although no reader takes proxy settings from a profile.
// Values are written as held: the text fields keep the encodings the gateway gave
// them, integers are decimal and the two flags "1" or "0".

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/profile/zepfile.h"

namespace zep::profile {

struct ProfileSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;  // key, value in file order
};

// [Farm], [Session], [Application] and [Server] with their keys in file order. Used by
// the writer and by the last-launch records.
std::vector<ProfileSection> profileSections(const TZEPFile& record);

// The profile as UTF-8 lines: the four sections, each followed by an empty line, and
// then the empty [ProxySet] section.
std::vector<std::string> profileLines(const TZEPFile& record);

// The file's bytes: every line converted to the ANSI code page and ended by CR LF.
std::string profileText(const TZEPFile& record, int codePage);

// Makes the profile the whole content of the file (folders created as needed). The
// file is replaced in one step (a failed write leaves the old file) and is readable by
// its owner only, since it carries the user's gateway credential. False when it could
// not be written.
bool writeProfileFile(const std::filesystem::path& file, const TZEPFile& record, int codePage);

}  // namespace zep::profile
