#pragma once
// Names that come from the gateway (application ids, catalogue entry ids, folder
// names) become names of files and folders in the user's data folder. A gateway,
// or anyone between it and the agent, must not be able to write outside that folder
// or make names the file system refuses, so every such name goes through here.

#include <cstddef>
#include <string>
#include <string_view>

namespace zep::profile {

// Long enough for any id the gateway gives, with room for an extension within the
// 255-byte name limit of Linux file systems.
inline constexpr size_t kMaxSafeNameBytes = 200;

// The name as one safe path component (UTF-8 in, UTF-8 out): "/", "\" and control
// characters become "_"; a "." right after another "." becomes "_", so that ".." never
// appears; a name that would be empty or "." becomes "_"; invalid UTF-8 becomes U+FFFD;
// the result is cut to kMaxSafeNameBytes without splitting a character.
std::string safeFileName(std::string_view name);

// The agent's profile file name for an application id: the id itself when it starts
// with "APP" (any letter case), else its part after the last "\" or ":"; made safe,
// with ".zep" appended.
std::string profileFileName(std::string_view appId);

}  // namespace zep::profile
