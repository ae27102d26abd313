/*
 * Registers the .zep file type and the zep URL scheme for the current user under the XDG data and
 * config folders. It writes three things: a shared-mime-info package, a hidden desktop entry that
 * runs the program, and defaults merged into mimeapps.list. Afterwards the MIME and desktop caches
 * are rebuilt by their platform tools. registerZep drives the sequence, the static text builders
 * produce each file's content, and putFile writes a file only when its content differs; the change
 * flags it reports decide which cache tools run. Places fixes the two roots, so everything can be
 * pointed at another folder. localPathFromArgument and execArgument convert between desktop-entry
 * arguments and local paths.
 */
#include "platform/shell/filetypes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "common/text/hex.h"
#include "common/text/text.h"
#include "platform/shell/process.h"

namespace zep::platform::shell {
namespace fs = std::filesystem;

namespace {

// The client program's file name. commandFor matches it without regard to case, a Conn program's
// Exec line joins it to that program's folder, and it is the entry's Name when no description is
// given.
constexpr std::string_view kClientName = "ZepClient";
// Written as the Icon key's value: a bare icon name, not a path.
constexpr std::string_view kIconName = "zep-agent";  // the installed product icon
// A cache tool that takes longer than this is killed.
constexpr auto kToolTimeout = std::chrono::seconds(20);

// The variable counts only when it holds an absolute path, so a relative or empty value is
// ignored. Otherwise the result is HOME joined with the fallback, and with neither it is an empty
// path, which registerZep treats as no place to write. Example: with XDG_DATA_HOME unset and
// HOME=/home/u, the result is /home/u/.local/share.
fs::path xdgBase(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) / fallback : fs::path();
}

std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content atomically (a temporary file beside it, then a
// rename), creating its folder. Unchanged content is not written. Returns whether the
// file holds `content` afterwards; `changed` tells whether it was written.
bool putFile(const fs::path& file, const std::string& content, bool& changed,
             std::string& failure) {
    // A missing or unreadable file gives nullopt, which never equals a string, so it is written.
    // Equal content returns without touching `changed`, so callers must start it at false.
    if (readFile(file) == content) {
        return true;
    }
    // The error code keeps create_directories from throwing. A folder that could not be made makes
    // mkostemp fail below, and that failure is reported.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // A new file of its own (never an existing one, never through a symlink), given
    // its final mode before the first byte, and on disk before it takes the name.
    std::string temp = file.string() + ".tmp-XXXXXX";
    // mkostemp replaces the six X's in `temp` with a unique suffix and creates the file
    // exclusively. O_CLOEXEC keeps the descriptor out of programs that other threads start
    // meanwhile.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    // mkostemp creates the file readable by its owner only; 0644 makes it readable by everyone and
    // writable by the owner before any content goes in.
    bool ok = fd >= 0 && ::fchmod(fd, 0644) == 0;
    // Loops until every byte is out. A short write continues from `done`, EINTR retries, and a
    // zero or negative count ends the loop with ok false.
    for (std::size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // The data reaches the disk before the rename, so a crash cannot leave the final name on an
    // empty or partial file.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
    }
    // The descriptor is closed whenever it was opened, also after a failed write or fsync.
    if (fd >= 0 && ::close(fd) != 0) {
        ok = false;
    }
    // rename replaces the old file in one step, so readers see either the old content or the new,
    // never a mixture.
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        // The message is built before unlink, so errno still holds the error of the step that
        // failed. unlink then removes the temporary file, which the rename did not take.
        failure = "cannot write " + file.string() + ": " + std::generic_category().message(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // Set only after a real write, so registerZep can tell a rewritten file, whose cache must be
    // rebuilt, from one already up to date.
    changed = true;
    return true;
}

// Escapes the characters that are special in XML text and in double-quoted attributes. Apostrophes
// are kept as they are; the description is used only as element text.
std::string xmlEscaped(std::string_view text) {
    std::string result;
    for (const char c : text) {
        switch (c) {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            default:
                result += c;
        }
    }
    return result;
}

// A string value of a desktop entry: the escapes of the value rules.
std::string valueEscaped(std::string_view text) {
    std::string result;
    for (const char c : text) {
        switch (c) {
            case '\\':
                result += "\\\\";
                break;
            case '\n':
                result += "\\n";
                break;
            case '\t':
                result += "\\t";
                break;
            case '\r':
                result += "\\r";
                break;
            // Every other byte passes through unchanged, including the UTF-8 of a non-ASCII
            // description.
            default:
                result += c;
        }
    }
    return result;
}

// Runs the tool with the arguments (no shell), its output discarded; true when it
// ends with status 0 within the time-out.
bool runTool(const fs::path& tool, const std::vector<std::string>& arguments,
             std::string& failure) {
    // argv[0] is the full path that findProgram returned. Because it contains a slash,
    // shell::runTool's lookup takes it as it is.
    std::vector<std::string> argv{tool.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // kToolTimeout converts to the milliseconds parameter. Only the error text of the result is
    // kept, for registerZep's failure message; the captured output is dropped.
    const ToolResult result = shell::runTool(argv, kToolTimeout);
    if (!result.ok()) {
        failure = result.error;
        return false;
    }
    return true;
}

// exists is called with an error code, so a path that cannot be checked counts as absent instead
// of throwing. An absent cache makes registerZep rebuild it.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A line without its blanks around, and without the CR of a file written with CRLF.
}  // namespace

// Both roots are resolved from the environment at the time of the call. Either may be empty when
// neither the XDG variable nor HOME is usable.
FileTypes::Places FileTypes::Places::forUser() {
    return Places{xdgBase("XDG_DATA_HOME", ".local/share"), xdgBase("XDG_CONFIG_HOME", ".config")};
}

FileTypes::FileTypes(Places places) : places_(std::move(places)) {}

// Compares only the file name, case-insensitively, against the client's name and "CONN". Anything
// else gives None and so an entry without Exec, including the same name with an extension such as
// "Conn.exe".
FileTypes::Command FileTypes::commandFor(const fs::path& program) {
    const std::string name = text::toUpperAscii(program.filename().string());
    if (name == text::toUpperAscii(kClientName)) {
        return Command::Client;
    }
    if (name == "CONN") {
        return Command::Conn;
    }
    return Command::None;
}

// The package declares one type, matched by the *.zep glob. The description becomes its comment
// only when one is given.
std::string FileTypes::mimeInfoText(std::string_view description) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" +
        std::string(kZepMimeType) + "\">\n";
    if (!description.empty()) {
        text += "    <comment>" + xmlEscaped(description) + "</comment>\n";
    }
    text +=
        "    <glob pattern=\"*.zep\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    return text;
}

// The entry is hidden and claims both the file type and the zep scheme. Its Exec line depends on
// commandFor: the client itself takes the file or URL as %u, while a Conn program is served by the
// client in the same folder with "Conn" as the first argument. Example: /usr/lib/zep/Conn gives
// Exec=/usr/lib/zep/ZepClient Conn %u.
std::string FileTypes::desktopEntryText(const fs::path& program, std::string_view description) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=" +
        valueEscaped(description.empty() ? kClientName : description) + "\n";
    switch (commandFor(program)) {
        case Command::Client:
            // execArgument quotes a path that holds blanks or shell characters and doubles each
            // '%', so a percent sign in the path cannot be read as a field code next to %u.
            text += "Exec=" + execArgument(program.string()) + " %u\n";
            break;
        case Command::Conn:
            text += "Exec=" + execArgument((program.parent_path() / kClientName).string()) +
                    " Conn %u\n";
            break;
        case Command::None:
            break;  // the type names this entry, but it has no command
    }
    text += "Icon=" + std::string(kIconName) + "\n";
    text += "MimeType=" + std::string(kZepMimeType) + ";" + std::string(kZepSchemeType) + ";\n";
    // NoDisplay keeps the entry out of menus while it still names the handler for both types.
    text += "NoDisplay=true\nTerminal=false\n";
    return text;
}

// Makes our desktop id the default for both of our types inside the first [Default Applications]
// group. Every other line is left as it was: comments, other keys and other groups. Each output
// line ends with a newline, and merging the output again gives the same text.
std::string FileTypes::mergedMimeApps(std::string_view existing, std::string_view desktopId) {
    constexpr std::string_view kGroup = "[Default Applications]";
    const std::string value = std::string(desktopId) + ";";
    const std::string_view ourKeys[] = {kZepMimeType, kZepSchemeType};

    std::vector<std::string> lines;
    // Splits on LF. Text after the last LF becomes a final line even without a newline, and a
    // trailing LF adds no empty line, so "a\nb" and "a\nb\n" both give two lines.
    for (std::size_t start = 0; start < existing.size();) {
        const std::size_t end = existing.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? existing.size() : end;
        lines.emplace_back(existing.substr(start, stop - start));
        start = stop + 1;
    }

    // The first [Default Applications] group: [begin, end) of its lines.
    std::size_t begin = lines.size(), end = lines.size();
    // Scans for the group. begin is the line after the header, and end is the next line that
    // starts with '['; with no later group, end stays at lines.size() and the group runs to the
    // end of the text.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = text::trimmedLine(lines[i]);
        if (begin == lines.size()) {
            if (line == kGroup) {
                begin = i + 1;
            }
        } else if (line.starts_with("[")) {
            end = i;
            break;
        }
    }
    // No such group exists, so one is appended. A blank line goes before it unless the text is
    // empty or already ends with a blank line. The new group starts empty, so begin and end both
    // equal the new size.
    if (begin == lines.size()) {
        if (!lines.empty() && !text::trimmedLine(lines.back()).empty()) {
            lines.emplace_back();
        }
        lines.emplace_back(kGroup);
        begin = end = lines.size();
    }

    // Our keys in the group take our value; the first occurrence is kept in place,
    // later ones removed; missing ones are added at the group's end (before any blank
    // lines that separate it from the next group).
    std::vector<std::string> group(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                                   lines.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<std::string> merged;
    // seen[k] records that ourKeys[k] has been written once; later lines with that key are
    // dropped.
    bool seen[2] = {false, false};
    for (const std::string& line : group) {
        const std::size_t eq = line.find('=');
        // The key is the text before '=', trimmed, so "application/x-zep = old" matches. Lines
        // without '=', such as comments and blanks, get an empty key and are kept. The match is
        // exact, so "application/x-zepp" is left alone.
        const std::string_view key = eq == std::string::npos
                                         ? std::string_view()
                                         : text::trimmedLine(std::string_view(line).substr(0, eq));
        bool ours = false;
        for (int k = 0; k < 2; ++k) {
            if (key == ourKeys[k]) {
                ours = true;
                if (!seen[k]) {
                    seen[k] = true;
                    merged.push_back(std::string(ourKeys[k]) + "=" + value);
                }
            }
        }
        if (!ours) {
            merged.push_back(line);
        }
    }
    std::size_t insertAt = merged.size();
    // Steps back over trailing blank lines so that added keys land before the separator. Example:
    // for "a/b=x;", a blank line, then "[Removed...", the new keys follow a/b=x; and the blank
    // line stays before the next group.
    while (insertAt > 0 && text::trimmedLine(merged[insertAt - 1]).empty()) {
        --insertAt;
    }
    for (int k = 0; k < 2; ++k) {
        if (!seen[k]) {
            merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(insertAt++),
                          std::string(ourKeys[k]) + "=" + value);
        }
    }

    // Reassembles the text from three parts: the lines before the group (header included), the
    // merged group, then everything from the next group on.
    std::string text;
    const auto append = [&text](const std::string& line) { text += line + "\n"; };
    for (std::size_t i = 0; i < begin; ++i) {
        append(lines[i]);
    }
    for (const std::string& line : merged) {
        append(line);
    }
    for (std::size_t i = end; i < lines.size(); ++i) {
        append(lines[i]);
    }
    return text;
}

// Writes the three files in turn and then rebuilds the caches. Each file is handled in its own
// try, so one failure does not stop the others. result.failure keeps only the first failure met.
// Both roots must be set; with either one empty, nothing is written.
FileTypes::Result FileTypes::registerZep(const fs::path& program,
                                         std::string_view description) const {
    Result result;
    // Keeps only the first message, so a later cache failure cannot hide a file that could not be
    // written.
    const auto note = [&result](const std::string& failure) {
        if (result.failure.empty()) {
            result.failure = failure;
        }
    };
    if (places_.dataHome.empty() || places_.configHome.empty()) {
        note("no XDG data or config folder");
        return result;
    }
    const fs::path mimeDir = places_.dataHome / "mime";
    const fs::path appsDir = places_.dataHome / "applications";

    bool typeChanged = false, entryChanged = false;
    // Reused across the three groups. Each note reads it only when that group's flag is false, and
    // both ways that leave the flag false, a failing putFile or a caught exception, set it first.
    std::string failure;
    // Each group on its own: a failure ends that group only.
    try {
        result.mimeType = putFile(mimeDir / "packages" / "zep.xml", mimeInfoText(description),
                                  typeChanged, failure);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!result.mimeType) {
        note(failure);
    }
    try {
        result.desktopEntry = putFile(
            appsDir / kZepDesktopId, desktopEntryText(program, description), entryChanged, failure);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!result.desktopEntry) {
        note(failure);
    }
    try {
        bool defaultsChanged = false;
        const fs::path list = places_.configHome / "mimeapps.list";
        // A missing or unreadable mimeapps.list merges from empty text, giving a file that holds
        // just our group.
        const std::string merged =
            mergedMimeApps(readFile(list).value_or(std::string()), kZepDesktopId);
        result.defaults = putFile(list, merged, defaultsChanged, failure);
        // Assigned rather than combined, because this is the first step to set result.changed; the
        // two earlier flags are added to it below.
        result.changed = defaultsChanged;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!result.defaults) {
        note(failure);
    }
    // A rewrite of any of the three files counts as a change.
    result.changed = result.changed || typeChanged || entryChanged;

    // The caches: rebuilt when their source changed or they are missing (a first
    // start, or a cache someone removed).
    try {
        result.caches = true;
        // Runs only when the package was written. A tool that is not installed is skipped
        // silently, and caches stays true.
        if (result.mimeType && (typeChanged || !present(mimeDir / "mime.cache"))) {
            if (const fs::path tool = findProgram("update-mime-database"); !tool.empty()) {
                if (!runTool(tool, {mimeDir.string()}, failure)) {
                    result.caches = false;
                    note(failure);
                }
            }
        }
        if (result.desktopEntry && (entryChanged || !present(appsDir / "mimeinfo.cache"))) {
            if (const fs::path tool = findProgram("update-desktop-database"); !tool.empty()) {
                // The -q flag quiets update-desktop-database; runTool drops its output either way.
                if (!runTool(tool, {"-q", appsDir.string()}, failure)) {
                    result.caches = false;
                    note(failure);
                }
            }
        }
    } catch (const std::exception& e) {
        result.caches = false;
        note(e.what());
    }
    return result;
}

std::string localPathFromArgument(std::string_view argument) {
    constexpr std::string_view kScheme = "file://";
    if (argument.size() < kScheme.size() ||
        text::toUpperAscii(argument.substr(0, kScheme.size())) != "FILE://") {
        return std::string(argument);
    }
    std::string_view rest = argument.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (slash == std::string_view::npos ||
        (!host.empty() && text::toUpperAscii(host) != "LOCALHOST")) {
        return std::string(argument);  // another computer's file
    }
    rest.remove_prefix(slash);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && text::HexDigitValue(rest[i + 1]) >= 0 &&
            text::HexDigitValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(text::HexDigitValue(rest[i + 1]) * 16 +
                                      text::HexDigitValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

// Quotes one Exec argument in three layers. First, an empty argument or one with a reserved
// character is wrapped in double quotes, with '"', '`', '$' and '\\' backslashed inside. Next,
// each '%' is doubled so it is not a field code. Last, the string-value escapes double each
// backslash again. Example: /opt/100%/ZepClient has no reserved character and becomes
// /opt/100%%/ZepClient.
std::string execArgument(std::string_view argument) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string text;
    if (argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos) {
        text += '"';
        for (const char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                text += '\\';
            }
            text += c;
        }
        text += '"';
    } else {
        text = argument;
    }
    std::string result;
    for (const char c : text) {
        result += c;
        if (c == '%') {
            result += '%';
        }
    }
    return valueEscaped(result);
}

}  // namespace zep::platform::shell
