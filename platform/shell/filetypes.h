#pragma once
// The ".zep" launch profile type and the "zep" URL scheme, registered for the user on
// every start of the session client, so that opening a profile (browser download,
// file manager, shortcut) or a "zep://" link runs the session client with it.
//
// What is written (all per user, below the XDG base folders):
//   $XDG_DATA_HOME/mime/packages/zep.xml    shared-mime-info: "application/x-zep",
//                                           glob "*.zep", the description given
//   $XDG_DATA_HOME/applications/zep-client.desktop
//                                           the entry that opens both types
//   $XDG_CONFIG_HOME/mimeapps.list          [Default Applications] for both types;
//                                           every other line is kept as it stands
// then update-mime-database and update-desktop-database, when they are installed and
// something changed (started with an argument vector, never through a shell).
//
// The entry's command depends on the name of the running program (upper-cased):
//   "ZEPCLIENT"  Exec="<program>" %u
//   "CONN"       Exec="<folder>/ZepClient" Conn %u   (ZepClient beside it)
//   other        the entry is written without an Exec key: the type exists and names
//                its application, but nothing can be started by it (desktops skip an
//                entry without a command), as a class key without a command would.
// %u: desktops hand over a "zep://" link, a local path or a "file://" URL;
// localPathFromArgument() turns the last into a path.
//
// Files are rewritten only when their content changes, so a start with everything in
// place writes nothing and runs no tool. Each group (type, entry, defaults, caches)
// fails on its own and silently: the result says what failed, for the log.
//
// The browser-specific lists the Windows client also fills have no Linux counterpart:
// browsers here follow the shared-mime-info and mimeapps.list registrations.
//
// Any thread; two processes registering at once write the same content (each file is
// replaced atomically).

#include <filesystem>
#include <string>
#include <string_view>

namespace zep::platform::shell {

inline constexpr std::string_view kZepMimeType = "application/x-zep";
inline constexpr std::string_view kZepSchemeType = "x-scheme-handler/zep";
inline constexpr std::string_view kZepDesktopId = "zep-client.desktop";

class FileTypes {
  public:
    // The base folders written to; forUser() reads XDG_DATA_HOME and XDG_CONFIG_HOME
    // (default ~/.local/share and ~/.config).
    struct Places {
        std::filesystem::path dataHome;
        std::filesystem::path configHome;
        static Places forUser();
    };

    enum class Command {
        Client,  // the running program is the session client
        Conn,    // "Conn": the session client beside it, "Conn" first
        None,    // any other name: no command
    };

    struct Result {
        bool mimeType = false;      // zep.xml in place
        bool desktopEntry = false;  // zep-client.desktop in place
        bool defaults = false;      // mimeapps.list names the entry for both types
        bool caches = false;        // databases updated, or nothing to update
        bool changed = false;       // some file was written
        std::string failure;        // the first failure, for the log; empty when none
        bool ok() const { return mimeType && desktopEntry && defaults && caches; }
    };

    explicit FileTypes(Places places = Places::forUser());

    // Registers both types for `program` (the running executable's full path).
    // `description` is the type's description (language key "KeyDes").
    Result registerZep(const std::filesystem::path& program, std::string_view description) const;

    static Command commandFor(const std::filesystem::path& program);

    // The file contents, for tests and for the comparison before a write.
    static std::string mimeInfoText(std::string_view description);
    static std::string desktopEntryText(const std::filesystem::path& program,
                                        std::string_view description);
    // `existing` with [Default Applications] naming `desktopId` for both types; other
    // groups, keys and comments stay as they are. The section is added when missing.
    static std::string mergedMimeApps(std::string_view existing, std::string_view desktopId);

    const Places& places() const { return places_; }

  private:
    Places places_;
};

// An argument the desktop handed over: a "file://" URL becomes its local path
// (percent escapes decoded); anything else (a path, a "zep://" link) is returned as
// it is.
std::string localPathFromArgument(std::string_view argument);

// One argument of a desktop entry's Exec key as it must stand in the file: "%"
// doubled, quoted when it holds a reserved character, escapes applied.
std::string execArgument(std::string_view argument);

}  // namespace zep::platform::shell
