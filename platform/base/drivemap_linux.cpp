/*
 * Builds the drive letters a remote session sees from the user's shared folder and the mounts in
 * /proc/self/mountinfo, and maps paths between local and drive-letter forms. userDriveOptions
 * gathers the shared folder, the two allow flags and the folders kept private. The constructor
 * checks drive C against mayShareFolder, keeps the last mount on each mount point, classifies each
 * with driveTypeOf and hands out D onward in mount-point order. addLaunchFolder can append one
 * more letter later. toLocal and toRemote map only inside a drive's root, and toTsclient reshapes
 * what toRemote gives.
 */
#include "platform/base/drivemap.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

#include "common/text/text.h"
#include "platform/base/paths.h"
#include "platform/base/settings.h"

namespace zep::platform {

namespace fs = std::filesystem;

namespace {

// localDriveList cuts its text to this length; C to Z gives at most 24 drives, or 48 characters,
// so the cut acts only as a bound.
constexpr size_t kMaxDriveListLength = 50;

// Filesystems that reach another machine over the network. 9p is left out: it is the
// host's share of a virtual machine, part of this machine as its user sees it.
constexpr std::string_view kNetworkTypes[] = {
    "nfs",   "nfs4",       "cifs",        "smb3",  "smbfs",      "ncpfs",
    "afs",   "ceph",       "glusterfs",   "davfs", "fuse.davfs", "fuse.glusterfs",
    "sshfs", "fuse.sshfs", "fuse.cephfs",
};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// mountinfo escapes blanks, tabs, newlines and backslashes as "\ooo".
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '7'; })) {
                // Three octal digits make one byte, e.g. "\040" gives (0<<6)|(4<<3)|0 = 32, a
                // blank; a backslash without three octal digits is copied unchanged.
                out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                         (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        // Runs of blanks leave empty pieces, which are dropped, so field indexes count only
        // non-empty words.
        const size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) {
            fields.push_back(line.substr(start, end - start));
        }
        start = end + 1;
    }
    return fields;
}

bool parseNumber(std::string_view text, uint32_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "8x" and "" fail, and a value beyond uint32_t fails with
    // result_out_of_range.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<MountEntry> parseLine(std::string_view line) {
    // id parent major:minor root mountpoint options [optional...] - type source superopts
    const std::vector<std::string_view> fields = splitFields(line);
    // Six fixed fields, the "-" and the two after it are the minimum (nine), with no optional
    // fields.
    if (fields.size() < 9) {
        return std::nullopt;
    }
    // Optional fields start at index 6 and the first "-" ends them; when there is none, dash is
    // end, the distance is 0 and the line is dropped.
    const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (std::distance(dash, fields.end()) < 3) {
        return std::nullopt;
    }
    MountEntry entry;
    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    if (colon == std::string_view::npos || !parseNumber(device.substr(0, colon), entry.major) ||
        !parseNumber(device.substr(colon + 1), entry.minor)) {
        return std::nullopt;
    }
    // Empty or relative mount points are refused, so every entry's mountPoint is absolute.
    const std::string mountPoint = unescape(fields[4]);
    if (mountPoint.empty() || mountPoint[0] != '/') {
        return std::nullopt;
    }
    entry.mountPoint = mountPoint;
    entry.fsType = unescape(dash[1]);
    entry.source = unescape(dash[2]);
    return entry;
}

// A normal absolute form without a trailing separator.
fs::path clean(const fs::path& path) {
    // lexically_normal turns "/a/b/../c/" into "/a/c/", whose empty filename is then dropped to
    // give "/a/c"; "/" has no relative path and stays as it is.
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

// The part of path below root (both clean): "." for the root itself, nullopt when
// path lies outside root.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
    // Compares whole names one by one: "/home/u/Docs/a" under root "/home/u/Docs" gives "a", while
    // root "/home/u/Doc" fails on "Docs" against "Doc".
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) {
            return std::nullopt;
        }
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        rest /= *p;
    }
    return rest.empty() ? fs::path(".") : rest;
}

// Counts the root "/" as an element, so "/a/b" has depth 3; toRemote uses this to prefer the
// innermost drive.
size_t depth(const fs::path& path) {
    return static_cast<size_t>(std::distance(path.begin(), path.end()));
}

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    // HOME counts only when it is absolute; otherwise the password entry of the real user id is
    // asked.
    if (home && *home == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The buffer holds the strings of the entry; a failed lookup or a relative pw_dir gives an
    // empty home.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir == '/') {
        return found->pw_dir;
    }
    return {};
}

bool readFlag(const fs::path& file) {
    std::ifstream in(file);
    char c = 0;
    // Only a first character of '1' counts; a missing or unreadable file gives false.
    return in.get(c) && c == '1';
}

// sysfs keeps the flag on the whole disk; a partition looks at its parent.
bool sysfsRemovable(const MountEntry& mount) {
    std::error_code ec;
    // canonical follows the /sys/dev/block link to the device's own folder; a failure means the
    // mount is taken as not removable.
    const fs::path device = fs::canonical(
        "/sys/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor), ec);
    if (ec) {
        return false;
    }
    // A partition's folder holds a "partition" file, and its parent folder is the whole disk with
    // the flag.
    if (fs::exists(device / "partition", ec)) {
        return readFlag(device.parent_path() / "removable");
    }
    return readFlag(device / "removable");
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
fs::path xdgFolder(const char* variable, const fs::path& home, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') {
        return value;
    }
    // With no home the fallback is empty, which callers take as no folder.
    return home.empty() ? fs::path() : home / fallback;
}

// Both the written form and the form with links resolved, so that a link cannot lead
// around the rule.
std::vector<fs::path> forms(const fs::path& path) {
    std::error_code ec;
    std::vector<fs::path> out{clean(path)};
    const fs::path resolved = fs::weakly_canonical(path, ec);
    // The resolved form is added only when it differs, so a path without links gives a single
    // entry, and the written form is always first.
    if (!ec && !resolved.empty() && clean(resolved) != out[0]) {
        out.push_back(clean(resolved));
    }
    return out;
}

}  // namespace

fs::path documentsFolder(const fs::path& home) {
    const fs::path fallback = home.empty() ? fs::path() : home / "Documents";
    std::ifstream in(xdgFolder("XDG_CONFIG_HOME", home, ".config") / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = text::trimmed(line);
        constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
        if (!startsWith(text, kKey)) {
            continue;
        }
        std::string_view value = text.substr(kKey.size());
        // Surrounding quotes are dropped, e.g. "\"$HOME/Docs\"" becomes "$HOME/Docs".
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // "$HOME/Docs" gives home / "Docs"; "$HOME" or "$HOME/" alone gives the home folder
        // itself, which mayShareFolder later refuses.
        if (startsWith(value, "$HOME")) {
            if (home.empty()) {
                return {};
            }
            std::string_view rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') {
                rest.remove_prefix(1);
            }
            return rest.empty() ? home : home / std::string(rest);
        }
        if (!value.empty() && value.front() == '/') {
            return std::string(value);
        }
        // Only the first XDG_DOCUMENTS_DIR line is read: a relative value, e.g. "Docs", gives
        // ~/Documents instead of looking further.
        return fallback;
    }
    return fallback;
}

bool mayShareFolder(const fs::path& folder, const DriveOptions& options) {
    if (folder.empty() || !folder.is_absolute()) {
        return false;
    }
    // Every form of the folder is checked against every form of each rule path, so a link to home
    // or into ~/.ssh is refused too.
    for (const fs::path& candidate : forms(folder)) {
        // The file system's root holds everything.
        if (candidate == candidate.root_path()) {
            return false;
        }
        if (!options.home.empty()) {
            for (const fs::path& home : forms(options.home)) {
                // below(home, candidate) holds when candidate is home or above it: for home
                // "/home/u", "/home" is refused while "/home/u/Docs" passes.
                if (below(home, candidate)) {
                    return false;
                }
            }
        }
        for (const fs::path& kept : options.keepPrivate) {
            if (kept.empty()) {
                continue;
            }
            for (const fs::path& k : forms(kept)) {
                // Private folders block both ways: a folder inside "~/.ssh" is refused, and so is
                // "~/.config", which holds "~/.config/autostart".
                if (below(k, candidate) || below(candidate, k)) {
                    return false;
                }
            }
        }
    }
    return true;
}

DriveOptions userDriveOptions() {
    DriveOptions options;
    options.home = homeFolder();
    const fs::path& home = options.home;
    const fs::path config = xdgFolder("XDG_CONFIG_HOME", home, ".config");
    const fs::path data = xdgFolder("XDG_DATA_HOME", home, ".local/share");
    // configDir() may be empty; mayShareFolder skips empty entries.
    options.keepPrivate = {configDir(), config / "autostart"};
    if (!data.empty()) {
        options.keepPrivate.push_back(data / "QVTClient4.3");
        options.keepPrivate.push_back(data / "keyrings");
    }
    if (!home.empty()) {
        options.keepPrivate.push_back(home / ".ssh");
        options.keepPrivate.push_back(home / ".gnupg");
    }
    if (const char* settings = std::getenv("ZEP_SETTINGS_DIR"); settings && *settings == '/') {
        options.keepPrivate.push_back(settings);
    }
    options.sharedFolder = documentsFolder(home);
    // When reading throws, the values set before the throw stay, e.g. a SharedFolder read while
    // the flags keep their defaults.
    try {
        const SettingsFile clientIni(kClientSettings);
        const std::string shared =
            std::string(text::trimmed(clientIni.readString("Local Property", "SharedFolder", "")));
        if (!shared.empty()) {
            options.sharedFolder = shared;
        }
        // Only exactly 1 allows; 2 or -1 counts as off.
        options.mapRemovable = clientIni.readInt("Local Property", "MapRemovable", 0) == 1;
        options.mapNetwork = clientIni.readInt("Local Property", "MapNetwork", 0) == 1;
    } catch (const std::exception&) {
        // The settings are optional: the defaults stand.
    }
    // A folder that is not there is no drive (the server would see an empty one).
    std::error_code ec;
    // The error_code form gives false instead of throwing; a relative SharedFolder passes here but
    // mayShareFolder refuses it later.
    if (!options.sharedFolder.empty() && !fs::is_directory(options.sharedFolder, ec)) {
        options.sharedFolder.clear();
    }
    return options;
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        // A last line without a newline is still parsed; min turns npos into the text's end.
        const size_t end = std::min(text.find('\n'), text.size());
        if (auto entry = parseLine(text.substr(0, end))) {
            entries.push_back(std::move(*entry));
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return entries;
}

std::optional<DriveType> driveTypeOf(const MountEntry& mount, const RemovableProbe& isRemovable) {
    // Network types are checked first, so a network mount never needs a /dev/ source.
    if (std::find(std::begin(kNetworkTypes), std::end(kNetworkTypes), mount.fsType) !=
        std::end(kNetworkTypes)) {
        return DriveType::Network;
    }
    // Mounts whose source is not a device node (tmpfs, proc, overlay and the like) are not listed.
    if (!startsWith(mount.source, "/dev/")) {
        return std::nullopt;
    }
    constexpr uint32_t kScsiCdromMajor = 11;
    if (startsWith(mount.source, "/dev/sr") || mount.major == kScsiCdromMajor) {
        return DriveType::Optical;
    }
    // udisks mounts what the user plugs in below /media or /run/media, also disks
    // that do not call themselves removable (most USB hard disks).
    const std::string point = mount.mountPoint.string();
    const bool userMedia = startsWith(point, "/media/") || startsWith(point, "/run/media/");
    // Outside /media and /run/media the probe must call the device removable; a null probe leaves
    // only those two folders.
    if (!userMedia && !(isRemovable && isRemovable(mount))) {
        return std::nullopt;
    }
    // A disc image mounted by the user looks like a disc to the server as well.
    const bool discFormat = mount.fsType == "iso9660" || mount.fsType == "udf";
    return discFormat ? DriveType::Optical : DriveType::Removable;
}

DriveMap::DriveMap(const DriveOptions& options, std::string_view mountInfo,
                   const RemovableProbe& isRemovable)
    : options_(options) {
    // cleanHome is drive C's root, and stays empty when there is no C.
    fs::path cleanHome;
    if (mayShareFolder(options.sharedFolder, options)) {
        cleanHome = clean(options.sharedFolder);
        drives_.push_back({'C', DriveType::Fixed, cleanHome});
    }
    // Keyed by mount point: the last mount on a point hides the earlier ones, and
    // the map's order is the stable order of the letters.
    std::map<fs::path, MountEntry> visible;
    for (MountEntry& entry : parseMountInfo(mountInfo)) {
        // Cleaning before keying makes "/mnt/x/" and "/mnt/x" one key, so the later mount replaces
        // the earlier.
        entry.mountPoint = clean(entry.mountPoint);
        visible[entry.mountPoint] = std::move(entry);
    }
    char next = 'D';
    // The map sorts by path, so "/media/u/A" gets D before "/media/u/B" gets E.
    for (const auto& [point, entry] : visible) {
        if (next > 'Z') {
            break;
        }
        // A mount holding C's folder is skipped, e.g. "/home" when C is "/home/u/Documents".
        if (!cleanHome.empty() && below(cleanHome, point)) {
            continue;
        }
        const auto type = driveTypeOf(entry, isRemovable);
        if (!type) {
            continue;
        }
        // Optical and removable media share the mapRemovable flag.
        const bool allowed =
            *type == DriveType::Network ? options.mapNetwork : options.mapRemovable;
        if (allowed) {
            // The letter advances only when a drive is added, so skipped mounts leave no gaps.
            drives_.push_back({next++, *type, point});
        }
    }
}

DriveMap DriveMap::current() {
    // If the file cannot be read the text is empty and only C can be listed.
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return DriveMap(userDriveOptions(), text.str(), sysfsRemovable);
}

bool DriveMap::addLaunchFolder(const fs::path& folder) {
    // A folder already reachable through a drive counts as shared, and nothing is added.
    if (!toRemote(folder).empty()) {
        return true;
    }
    std::error_code ec;
    if (!mayShareFolder(folder, options_) || !fs::is_directory(folder, ec)) {
        return false;
    }
    // The first letter from D that no drive holds; C is never given here, even when there is no C
    // drive.
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        if (!drive(letter)) {
            drives_.push_back({letter, DriveType::Fixed, clean(folder)});
            return true;
        }
    }
    return false;
}

const Drive* DriveMap::drive(char letter) const {
    for (const Drive& d : drives_) {
        // Stored letters are upper case, so 'c' and 'C' find the same drive.
        if (d.letter == text::upperAscii(letter)) {
            return &d;
        }
    }
    return nullptr;
}

std::string DriveMap::localDriveList() const {
    // Every drive here has a known type, so the rule for unknown types (repeat the
    // digit of the drive before) never comes into play.
    std::string list;
    for (const Drive& d : drives_) {
        list += d.letter;
        // The digit is the enum's value, e.g. removable media on E gives "E4".
        list += static_cast<char>('0' + static_cast<int>(d.type));
    }
    return list.substr(0, kMaxDriveListLength);
}

fs::path DriveMap::toLocal(std::string_view windowsPath) const {
    std::string_view rest;
    char letter = 0;
    if (windowsPath.size() >= 2 && isSeparator(windowsPath[0]) && isSeparator(windowsPath[1])) {
        // \\tsclient\X\...
        std::string_view tail = windowsPath.substr(2);
        const size_t hostEnd = tail.find_first_of("\\/");
        if (hostEnd == std::string_view::npos) {
            return {};
        }
        const std::string_view host = tail.substr(0, hostEnd);
        std::string hostUpper;
        for (const char c : host) {
            hostUpper += text::upperAscii(c);
        }
        tail.remove_prefix(hostEnd + 1);
        const size_t shareEnd = std::min(tail.find_first_of("\\/"), tail.size());
        // The host is compared without regard to case, and the share must be one character, so
        // "\\tsclient\CD\x" fails.
        if (hostUpper != "TSCLIENT" || shareEnd != 1) {
            return {};
        }
        letter = tail[0];
        rest = tail.substr(1);
    } else if (windowsPath.size() >= 2 && windowsPath[1] == ':') {
        // X:\... ; "X:name" (relative to the drive's current folder) has no meaning here.
        letter = windowsPath[0];
        rest = windowsPath.substr(2);
        // "C:" alone gives the drive's root, while "C:Docs" is refused.
        if (!rest.empty() && !isSeparator(rest[0])) {
            return {};
        }
    } else {
        return {};
    }
    const Drive* d = drive(letter);
    if (!d) {
        return {};
    }
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find_first_of("\\/"), rest.size());
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // Empty names from doubled separators and "." names are skipped.
        if (part.empty() || part == ".") {
            continue;
        }
        if (part.find('\0') != std::string_view::npos) {
            return {};
        }
        // ".." drops the last name and fails at the root: "C:\a\..\b" gives root/b, "C:\a\..\..\b"
        // gives empty.
        if (part == "..") {
            if (parts.empty()) {
                return {};
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    fs::path local = d->root;
    for (const std::string_view part : parts) {
        local /= part;
    }
    return local;
}

std::string DriveMap::toRemote(const fs::path& localPath) const {
    if (localPath.empty()) {
        return {};
    }
    std::error_code ec;
    // A relative path is made absolute against the current folder; an error there gives empty.
    const fs::path path = clean(localPath.is_absolute() ? localPath : fs::absolute(localPath, ec));
    if (ec) {
        return {};
    }
    const Drive* best = nullptr;
    size_t bestDepth = 0;
    fs::path rest;
    // Lexically first; then with symbolic links resolved, for a path reached through a
    // link to a drive's folder (or a home folder that is itself a link).
    for (const bool resolve : {false, true}) {
        // The resolved pass runs only when the written form lies inside no drive.
        const fs::path p = resolve ? clean(fs::weakly_canonical(path, ec)) : path;
        for (const Drive& d : drives_) {
            const fs::path root = resolve ? clean(fs::weakly_canonical(d.root, ec)) : d.root;
            const auto inside = below(p, root);
            // The deepest root wins: with C at "/home/u/Documents" and D at
            // "/home/u/Documents/proj", a file in proj maps to D.
            if (inside && (!best || depth(root) > bestDepth)) {
                best = &d;
                bestDepth = depth(root);
                rest = *inside;
            }
        }
        if (best) {
            break;
        }
    }
    if (!best) {
        return {};
    }
    // The drive's root itself gives "X:\", since below() returns "." and it is skipped.
    std::string remote{best->letter, ':', '\\'};
    bool first = true;
    for (const fs::path& part : rest) {
        const std::string name = part.string();
        if (name == ".") {
            continue;
        }
        if (name.find('\\') != std::string::npos) {
            return {};
        }
        if (!first) {
            remote += '\\';
        }
        remote += name;
        first = false;
    }
    return remote;
}

std::string DriveMap::toTsclient(const fs::path& localPath) const {
    const std::string remote = toRemote(localPath);
    if (remote.empty()) {
        return {};
    }
    // "C:\Docs\a" gives "\\tsclient\C" followed by "\Docs\a"; the letter is kept and the colon
    // dropped.
    return std::string("\\\\tsclient\\") + remote[0] + remote.substr(2);
}

}  // namespace zep::platform
