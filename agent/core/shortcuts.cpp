#include "agent/core/shortcuts.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "agent/core/catalogue.h"
#include "agent/core/updatercall.h"
#include "platform/shell/process.h"

namespace zep::agent {
namespace fs = std::filesystem;
using gateway::TApplicationRecord;

namespace {

// Helpers (xdg-user-dir, gio) are small programs that answer at once; one that hangs
// (a desktop bus that does not answer) must not hang the agent with it.
constexpr auto kHelperLimit = std::chrono::seconds(5);

// Runs a helper found on PATH with an argument vector and gives its standard output;
// false when it cannot start, fails or takes too long.
bool runHelper(const std::vector<std::string>& args, std::string& output) {
    const platform::shell::ToolResult result = platform::shell::runTool(args, kHelperLimit);
    output += result.output;
    return result.ok();
}

// The escapes of a string value: backslash and the control characters a line
// cannot hold.
std::string escapeValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    // A leading blank would be taken for the space after "=".
    if (!out.empty() && out.front() == ' ') {
        out.replace(0, 1, "\\s");
    }
    return out;
}

// The entry's file name, or its ID's cache file stem when its name leaves nothing
// usable: a name from the gateway must not make "." or ".." of a shortcut path.
std::string shortcutName(const TApplicationRecord& entry) {
    const std::string name = entryFileName(entry.Name);
    if (name.empty() || name == "." || name == "..") {
        return cacheFileStem(entry.ID);
    }
    return name;
}

const TApplicationRecord* findFolder(const std::vector<TApplicationRecord>& catalogue,
                                     const std::string& id) {
    for (const auto& r : catalogue) {
        if (r.IsFolder && r.ID == id) {
            return &r;
        }
    }
    return nullptr;
}

fs::path applicationShortcut(const TApplicationRecord& entry,
                             const std::vector<TApplicationRecord>& catalogue,
                             const ShortcutPlaces& places) {
    fs::path folder = places.cacheFolder;
    if (!entry.ParentID.empty()) {
        if (const TApplicationRecord* parent = findFolder(catalogue, entry.ParentID)) {
            folder /= shortcutName(*parent);
        }
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path file = folder / (shortcutName(entry) + ".desktop");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << shortcutText(entry, places);
        out.flush();
        if (!out) {
            return {};
        }
    }
    markLauncher(file);
    return file;
}

}  // namespace

std::string execArgument(std::string_view argument) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty();
    std::string text;
    for (const char c : argument) {
        quote = quote || kReserved.find(c) != std::string_view::npos;
        if (c == '%') {
            text += '%';
        }
        text += c;
    }
    if (quote) {
        std::string quoted = "\"";
        for (const char c : text) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                quoted += '\\';
            }
            quoted += c;
        }
        text = quoted + '"';
    }
    return escapeValue(text);
}

std::string shortcutText(const TApplicationRecord& entry, const ShortcutPlaces& places) {
    const fs::path program =
        places.programDir / (entry.App_Type_mode == 2 ? "ZepUpdater" : "ZepClient");
    const std::string stem = cacheFileStem(entry.ID);
    const fs::path qvt = places.cacheFolder / (stem + ".qvt");
    const fs::path ico = places.cacheFolder / (stem + ".ico");
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + escapeValue(entry.Name.empty() ? stem : entry.Name) + "\n";
    if (!entry.Description.empty()) {
        text += "Comment=" + escapeValue(entry.Description) + "\n";
    }
    text += "Exec=";
    if (entry.URL.empty()) {
        text += execArgument((places.programDir / "ZepAgent").string()) + " launch " +
                execArgument(entry.ID);
        if (!places.farmAddress.empty()) {
            text += " --farm " + execArgument(places.farmAddress);
        }
    } else if (entry.App_Type_mode == 2) {
        // The updater takes the download address itself, and only of this farm.
        text += execArgument(program.string());
        for (const std::string& arg : updaterArguments(entry.URL, places.farmAddress)) {
            text += " " + execArgument(arg);
        }
    } else {
        text += execArgument(program.string()) + " " + execArgument(qvt.string());
    }
    text += "\n";
    text += "Icon=" + escapeValue(ico.string()) + "\n";
    text += "Path=" + escapeValue(places.programDir.string()) + "\n";
    text += "Terminal=false\n";
    return text;
}

fs::path createShortcut(const TApplicationRecord& entry,
                        const std::vector<TApplicationRecord>& catalogue,
                        const ShortcutPlaces& places) {
    if (!entry.IsFolder) {
        return applicationShortcut(entry, catalogue, places);
    }
    const fs::path folder = places.cacheFolder / shortcutName(entry);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        return {};
    }
    // The gateway's folders are one level deep: a folder holds applications only.
    for (const auto& r : catalogue) {
        if (r.ParentID == entry.ID && !r.IsFolder) {
            applicationShortcut(r, catalogue, places);
        }
    }
    return folder;
}

fs::path desktopShortcut(const TApplicationRecord& entry,
                         const std::vector<TApplicationRecord>& catalogue,
                         const ShortcutPlaces& places, const fs::path& desktop) {
    const fs::path made = createShortcut(entry, catalogue, places);
    if (made.empty() || desktop.empty()) {
        return {};
    }
    std::error_code ec;
    fs::create_directories(desktop, ec);
    const fs::path target = desktop / made.filename();
    // Only the launchers written here are made executable and trusted, never what else
    // lies in the desktop's folder of that name; a symlink in the way is replaced, not
    // written through.
    const auto place = [&ec](const fs::path& from, const fs::path& to) {
        if (fs::is_symlink(to, ec)) {
            fs::remove(to, ec);
        }
        if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || !ec) {
            markLauncher(to);
        }
        return !ec;
    };
    if (!entry.IsFolder) {
        return place(made, target) ? target : fs::path();
    }
    if (fs::is_symlink(target, ec)) {
        fs::remove(target, ec);
    }
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec) || fs::is_symlink(target, ec)) {
        return {};
    }
    bool ok = true;
    for (const auto& item : fs::directory_iterator(made, ec)) {
        if (item.is_regular_file(ec) && item.path().extension() == ".desktop") {
            ok = place(item.path(), target / item.path().filename()) && ok;
        }
    }
    return ok && !ec ? target : fs::path();
}

fs::path desktopFolder() {
    std::string out;
    if (runHelper({"xdg-user-dir", "DESKTOP"}, out)) {
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        if (!out.empty() && out.front() == '/') {
            return fs::path(out);
        }
    }
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) / "Desktop" : fs::path();
}

void markLauncher(const fs::path& file) {
    std::error_code ec;
    const fs::perms mode = fs::status(file, ec).permissions();
    if (ec) {
        return;
    }
    fs::perms exec = fs::perms::none;
    for (const auto& [read, run] : {std::pair{fs::perms::owner_read, fs::perms::owner_exec},
                                    std::pair{fs::perms::group_read, fs::perms::group_exec},
                                    std::pair{fs::perms::others_read, fs::perms::others_exec}}) {
        if ((mode & read) != fs::perms::none) {
            exec |= run;
        }
    }
    fs::permissions(file, exec, fs::perm_options::add, ec);
    // GNOME's desktop starts a launcher only when it carries this mark; elsewhere the
    // metadata store may be missing, which changes nothing for the shortcut.
    std::string ignored;
    runHelper({"gio", "set", file.string(), "metadata::trusted", "true"}, ignored);
}

}  // namespace zep::agent
