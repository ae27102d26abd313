#pragma once
// Shortcuts of catalogue entries as desktop entries (".desktop" files), the Linux
// launchers that take the place of shell links:
//   - an application's shortcut is "<file name>.desktop" in the farm's folder of the
//     per-user data folder, inside the sub-folder of its parent folder entry when it
//     has one; an entry with a web address starts ZepClient from the program folder
//     with the entry's ".qvt" cache file (which holds that address), or, for a download
//     (App_Type_mode 2), ZepUpdater with the address and the farm (updatercall.h
//     updaterArguments); an entry without one has nothing for them to read and starts
//     "ZepAgent launch <ID> --farm <address>" instead, which signs in to the farm and
//     asks for the launch the way the agent's window does;
//   - a folder entry's shortcut is a sub-folder holding its applications' shortcuts.
// Desktop shortcuts are copies in the user's desktop folder. Every shortcut is
// executable and, where GNOME's desktop asks for it, marked trusted (through gio when
// it is installed; a desktop that cannot mark files is no failure).
//
// The file name of an entry is catalogue.h's entryFileName; the ".ico" and ".qvt"
// files are the icon cache files that the catalogue writes at every build.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/gateway/gateway.h"

namespace zep::agent {

struct ShortcutPlaces {
    std::filesystem::path programDir;   // ZepAgent, ZepClient and ZepUpdater
    std::filesystem::path cacheFolder;  // the current farm's folder (icon cache files)
    std::string farmAddress;            // the farm's address; empty: the agent's auto farm
};

// One argument of an Exec key as it stands in the file: "%" doubled, quoted when it
// holds a blank or another character the desktop entry rules reserve, and with the
// escapes of a string value applied over the quoting.
std::string execArgument(std::string_view argument);

// The desktop entry of an application entry.
std::string shortcutText(const gateway::TApplicationRecord& entry, const ShortcutPlaces& places);

// Writes the entry's shortcut (for a folder entry: the sub-folder with the shortcuts
// of its applications) and gives its path; empty when it could not be written.
// `catalogue` is the whole record list: it names the parent folder and a folder's
// entries.
std::filesystem::path createShortcut(const gateway::TApplicationRecord& entry,
                                     const std::vector<gateway::TApplicationRecord>& catalogue,
                                     const ShortcutPlaces& places);

// Creates the entry's shortcut and copies it into `desktop` (created when missing),
// overwriting what is there; a folder entry's launchers are copied into a sub-folder
// of that name. Only the copies are made executable and trusted (markLauncher): other
// files in that sub-folder stay as they are. The path of the copy, empty on failure.
std::filesystem::path desktopShortcut(const gateway::TApplicationRecord& entry,
                                      const std::vector<gateway::TApplicationRecord>& catalogue,
                                      const ShortcutPlaces& places,
                                      const std::filesystem::path& desktop);

// The user's desktop folder: what `xdg-user-dir DESKTOP` says, else $HOME/Desktop.
std::filesystem::path desktopFolder();

// Executable for the owner, group and others that may read it, and trusted where
// the desktop keeps such a mark. Best effort.
void markLauncher(const std::filesystem::path& file);

}  // namespace zep::agent
