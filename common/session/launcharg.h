#pragma once
// What ZepClient was started with. The command line is one of four forms, told
// apart in a fixed order:
//   1. the path of an existing file ending in ".ZEP" (any case): a launch profile,
//      read directly; "/open" is not looked for in this form;
//   2. text containing "/open" (exactly that case) as an argument of its own (at the
//      start or after a blank, followed by a blank or the end; a path holding
//      "/open" does not count): the text after "/open" and one
//      separator character, trimmed, is a local document to open with the
//      application; the text before it, trimmed, goes on to forms 3 and 4;
//   3. the path of an existing file ending in ".QVT" (any case): its text, with
//      every CR LF pair removed, stands in for the argument (a desktop shortcut
//      holding a "ZEP://" URL, possibly wrapped over several lines);
//   4. anything else is a "ZEP://" URL for the web-launch fetch (zepurl.h), which
//      refuses what is not one.
// The file system is reached through LaunchFiles so that tests need no files.
// Nothing here keeps state.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::session {

struct LaunchFiles {
    // True when a regular file exists at the path.
    std::function<bool(const std::string& path)> isFile;
    // The file's bytes; nullopt when it cannot be read.
    std::function<std::optional<std::string>(const std::string& path)> readText;
};

// LaunchFiles on the real file system (std::filesystem and std::ifstream).
LaunchFiles realLaunchFiles();

enum class LaunchKind {
    None,     // no argument: the program ends at once
    Profile,  // form 1: profilePath names the launch profile
    Url,      // forms 2 to 4: url goes to the ZEP:// fetch
};

struct LaunchArg {
    LaunchKind kind = LaunchKind::None;
    std::string profilePath;   // Profile
    std::string url;           // Url: the text to fetch (not checked here)
    std::string openDocument;  // local path given with "/open", or empty
    // Only meaningful with openDocument set: the document does not exist, which the
    // caller reports with "FileNotExist" before anything else happens.
    bool openDocumentMissing = false;
};

// The arguments joined with single blanks and trimmed (FLaunchArg).
std::string joinArguments(const std::vector<std::string>& args);

// Resolves FLaunchArg (already joined and trimmed) by the forms above.
LaunchArg resolveLaunchArg(std::string_view launchArg, const LaunchFiles& files);

// The document path as the server sees it through the client's drive redirection:
// "\\tsclient\" + the path with its first ":\" replaced by "\" (D:\a\b.doc gives
// \\tsclient\D\a\b.doc). The path is the document's Windows-form path, which the
// caller builds from the local path with its drive map.
std::string tsclientPath(std::string_view localWindowsPath);

}  // namespace zep::session
