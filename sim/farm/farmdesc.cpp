/*
 * Reads a farm description from an INI file into a FarmDescription and answers lookups on its
 * users, applications and folders. loadFarm reads the whole file as bytes, parses it once and lets
 * a Loader fill the [Farm] values, then every Folder: section, then the User: and App: sections in
 * file order. Keys that name a file are read as bytes, relative to the INI's own folder. Loader
 * keeps reading after a fault but remembers only the first message, and loadFarm hands back either
 * that error or the finished farm. User names and folder keys match without regard to case;
 * application ids match exactly.
 */
#include "sim/farm/farmdesc.h"

#include "common/text/hex.h"

#include <fstream>
#include <sstream>

#include "common/codepage/codepage.h"
#include "common/encoding/md5.h"
#include "common/ini/commalist.h"
#include "common/ini/ini.h"
#include "common/text/text.h"
#include "sim/farm/profilekeys.h"

namespace zep::sim {

namespace fs = std::filesystem;

namespace {

// Reads raw bytes; nullopt only when the file cannot be opened, so an empty file gives an empty
// string.
std::optional<std::string> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Collects the first error; later steps keep going so that the code stays linear.
struct Loader {
    // Borrowed; the document must outlive the Loader.
    const ini::IniDoc& doc;
    // The INI's own folder, the base for every key that names a file.
    fs::path baseDir;
    // Empty until the first fail, and the only sign of a fault.
    std::string error;

    // Later messages are dropped, so the report names the earliest fault in reading order.
    void fail(std::string message) {
        if (error.empty()) {
            error = std::move(message);
        }
    }

    // A missing or empty value gives def with no error; only text that parseInt rejects is an
    // error, and it still returns def so reading goes on.
    int readInt(std::string_view section, std::string_view key, int def) {
        const auto text = doc.find(section, key);
        if (!text || text->empty()) {
            return def;
        }
        const auto value = ini::parseInt(*text);
        if (!value) {
            fail("[" + std::string(section) + "] " + std::string(key) + " is not a number");
            return def;
        }
        return *value;
    }

    // A missing or empty key gives empty bytes with no error; otherwise the name goes through
    // ini::localPath and is read relative to baseDir, and an unreadable file is reported and gives
    // empty bytes.
    std::string readFileKey(std::string_view section, std::string_view key) {
        const std::string name = doc.readString(section, key);
        if (name.empty()) {
            return {};
        }
        const fs::path file = baseDir / ini::localPath(name);
        auto bytes = readBytes(file);
        if (!bytes) {
            fail("[" + std::string(section) + "] " + std::string(key) + ": cannot read " +
                 file.string());
            return {};
        }
        return *bytes;
    }

    // Each default is the member's current value, so whatever farm held before the call stands
    // when a key is absent.
    void readFarm(FarmDescription& farm) {
        farm.name = doc.readString("Farm", "Name", farm.name);
        farm.authType = readInt("Farm", "AuthType", farm.authType);
        farm.codePage = readInt("Farm", "CodePage", farm.codePage);
        // An unsupported code page is reported but still stored, and readUser encodes passwords
        // with it.
        if (!codepage::isSupportedCodePage(farm.codePage)) {
            fail("[Farm] CodePage " + std::to_string(farm.codePage) + " is not supported");
        }
        // CharSet defaults by code page: 1028 for kBig5, 2052 for kGbk, 1033 for any other.
        const int defaultCharSet = farm.codePage == codepage::kBig5  ? 1028
                                   : farm.codePage == codepage::kGbk ? 2052
                                                                     : 1033;
        farm.charSet = readInt("Farm", "CharSet", defaultCharSet);
        farm.clientVersion = doc.readString("Farm", "ClientVersion", farm.clientVersion);
        farm.clientUpdateRequired = readInt("Farm", "ClientUpdateRequired", 0) != 0;
        // Only a present key sets the download: its bytes come from the named file, and the
        // offered name defaults to that file's own name.
        if (doc.hasKey("Farm", "ClientDownload")) {
            farm.downloadBytes = readFileKey("Farm", "ClientDownload");
            const std::string stored = doc.readString("Farm", "ClientDownload");
            farm.downloadName = doc.readString(
                "Farm", "ClientDownloadName", fs::path(ini::localPath(stored)).filename().string());
        }
        farm.webLaunchSecret = doc.readString("Farm", "WebLaunchSecret", farm.webLaunchSecret);
        farm.downloadRedirect = doc.readString("Farm", "ClientDownloadRedirect");
        farm.boardNotice = doc.readString("Farm", "BoardNotice");
        farm.hasCodecSection = doc.hasSection(encoding::kCodecSection);
        farm.codec = encoding::codecParamsFrom(doc);
        // Each [Profile] key must be a known launch profile key; an unknown one is reported yet
        // still kept in profileDefaults, in file order.
        for (const auto& [key, value] : doc.values("Profile")) {
            if (!findProfileKey(key)) {
                fail("[Profile] " + key + " is not a launch profile key");
            }
            farm.profileDefaults.emplace_back(key, value);
        }
    }

    // substr(5) drops the "User:" prefix the caller matched, so "[User:u1]" gives the name "u1",
    // whatever case the prefix was written in.
    void readUser(FarmDescription& farm, const std::string& section) {
        FarmUser user;
        user.name = section.substr(5);
        user.authType = readInt(section, "AuthType", 0);
        if (user.authType < 0 || user.authType > 3) {
            fail("[" + section + "] AuthType must be 0 to 3");
        }
        // The MD5 hex of the password in the farm's code page, which is why readFarm must run
        // before any user.
        user.passwordDigest =
            encoding::Md5Hex(codepage::encode(doc.readString(section, "Password"), farm.codePage));
        // Text that is not exact hexadecimal is an error and leaves tokenKey empty.
        const auto key = text::HexDecodeExact(doc.readString(section, "TokenKey"));
        if (!key) {
            fail("[" + section + "] TokenKey is not hexadecimal");
        }
        user.tokenKey = key.value_or("");
        if (user.authType == 2 && user.tokenKey.empty()) {
            fail("[" + section + "] needs TokenKey (hex) for AuthType 2");
        }
        user.oneTimePassword = doc.readString(section, "OneTimePassword");
        user.shellFault = doc.readString(section, "ShellFault");
        user.pwdPolicy = doc.readString(section, "PwdPolicy");
        user.mustChangeMsgId = readInt(section, "MustChange", 0);
        // Zero, or 20 to 27: 19 and 28 are both rejected.
        if (user.mustChangeMsgId != 0 && (user.mustChangeMsgId < 20 || user.mustChangeMsgId > 27)) {
            fail("[" + section + "] MustChange must be 0 or 20 to 27");
        }
        // Duplicates are checked without regard to case against the users read so far; the faulty
        // user is still appended, and the error alone decides the outcome.
        if (user.name.empty() || farm.findUser(user.name)) {
            fail("[" + section + "] empty or repeated user name");
        }
        farm.users.push_back(std::move(user));
    }

    // substr(7) drops "Folder:"; ID and Name default to the key, so "[Folder:Tools]" with neither
    // key gives id and name "Tools".
    void readFolder(FarmDescription& farm, const std::string& section) {
        FarmFolder folder;
        folder.key = section.substr(7);
        folder.id = doc.readString(section, "ID", folder.key);
        folder.name = doc.readString(section, "Name", folder.key);
        folder.desc = doc.readString(section, "Desc");
        if (folder.key.empty() || farm.findFolder(folder.key)) {
            fail("[" + section + "] empty or repeated folder");
        }
        farm.folders.push_back(std::move(folder));
    }

    void readApp(FarmDescription& farm, const std::string& section) {
        // The section's own keys; every other key in an App: section is treated as a profile key.
        static constexpr std::string_view kAppKeys[] = {"ID",
                                                        "Name",
                                                        "Description",
                                                        "Folder",
                                                        "App_Type_mode",
                                                        "IsAutoLogin",
                                                        "URL",
                                                        "Icon",
                                                        "Bitmap",
                                                        "Ico_Name",
                                                        "Users",
                                                        "AppOpenFileTypes",
                                                        "AutoLoginForm",
                                                        "ShellFault",
                                                        "RefuseClose"};
        FarmApp app;
        // The id defaults to the section name after "App:".
        app.id = doc.readString(section, "ID", section.substr(4));
        app.name = doc.readString(section, "Name", app.id);
        app.description = doc.readString(section, "Description");
        app.folderKey = doc.readString(section, "Folder");
        app.appTypeMode = readInt(section, "App_Type_mode", 0);
        app.isAutoLogin = readInt(section, "IsAutoLogin", 0);
        app.url = doc.readString(section, "URL");
        app.appOpenFileTypes = doc.readString(section, "AppOpenFileTypes");
        app.iconBytes = readFileKey(section, "Icon");
        app.bitmapBytes = readFileKey(section, "Bitmap");
        // Read again as text, since iconBytes holds the file's contents; Ico_Name defaults to that
        // file's name.
        const std::string icon = doc.readString(section, "Icon");
        app.icoName =
            doc.readString(section, "Ico_Name", fs::path(ini::localPath(icon)).filename().string());
        const std::string users = doc.readString(section, "Users");
        // An empty Users value leaves the list empty, which mayRun treats as open to every user.
        if (!users.empty()) {
            app.users = ini::splitCommaList(users);
        }
        app.autoLoginForm = readFileKey(section, "AutoLoginForm");
        app.shellFault = doc.readString(section, "ShellFault");
        app.refuseClose = readInt(section, "RefuseClose", 0) != 0;
        // Keys are matched to kAppKeys without regard to case; the rest must be profile keys and
        // are kept in app.profile in file order, even when reported.
        for (const auto& [key, value] : doc.values(section)) {
            bool own = false;
            for (std::string_view k : kAppKeys) {
                own = own || text::equalsNoCase(k, key);
            }
            if (own) {
                continue;
            }
            if (!findProfileKey(key)) {
                fail("[" + section + "] " + key + " is neither an application nor a profile key");
            }
            app.profile.emplace_back(key, value);
        }
        // A folder declared later in the file is found too, because loadFarm reads every folder
        // before any application.
        if (!app.folderKey.empty() && !farm.findFolder(app.folderKey)) {
            fail("[" + section + "] Folder " + app.folderKey + " is not a [Folder:...] section");
        }
        // Ids are compared exactly, so "Calc" and "calc" are two applications, unlike users and
        // folders.
        if (app.id.empty() || farm.findApp(app.id)) {
            fail("[" + section + "] empty or repeated application id");
        }
        farm.apps.push_back(std::move(app));
    }
};

}  // namespace

// A linear search without regard to case; the first match wins.
const FarmUser* FarmDescription::findUser(std::string_view name) const {
    for (const FarmUser& user : users) {
        if (text::equalsNoCase(user.name, name)) {
            return &user;
        }
    }
    return nullptr;
}

// A linear search on the exact id; the first match wins.
const FarmApp* FarmDescription::findApp(std::string_view id) const {
    for (const FarmApp& app : apps) {
        if (app.id == id) {
            return &app;
        }
    }
    return nullptr;
}

const FarmFolder* FarmDescription::findFolder(std::string_view key) const {
    for (const FarmFolder& folder : folders) {
        if (text::equalsNoCase(folder.key, key)) {
            return &folder;
        }
    }
    return nullptr;
}

// An empty list lets every user run the application; otherwise the user's name must be on it,
// compared without regard to case.
bool FarmDescription::mayRun(const FarmUser& user, const FarmApp& app) const {
    if (app.users.empty()) {
        return true;
    }
    for (const std::string& name : app.users) {
        if (text::equalsNoCase(name, user.name)) {
            return true;
        }
    }
    return false;
}

FarmLoad loadFarm(const fs::path& file) {
    FarmLoad result;
    const auto text = readBytes(file);
    // An unreadable file yields only the error, with no farm.
    if (!text) {
        result.error = "cannot read " + file.string();
        return result;
    }
    const ini::IniDoc doc(*text);
    // baseDir is the INI's parent folder, so file keys are read relative to the INI itself.
    Loader loader{doc, file.parent_path(), {}};
    FarmDescription farm;
    // [Farm] comes first because readUser encodes passwords with its code page.
    loader.readFarm(farm);
    // Folders first, so that applications may name a folder declared after them.
    for (const std::string& section : doc.sections()) {
        if (text::startsWithNoCase(section, "Folder:")) {
            loader.readFolder(farm, section);
        }
    }
    // Users and applications are read in one pass, in file order, so each duplicate check sees
    // only the sections before it.
    for (const std::string& section : doc.sections()) {
        if (text::startsWithNoCase(section, "User:")) {
            loader.readUser(farm, section);
        } else if (text::startsWithNoCase(section, "App:")) {
            loader.readApp(farm, section);
        }
    }
    // Any fault discards the farm; only the first error is handed back.
    if (!loader.error.empty()) {
        result.error = loader.error;
        return result;
    }
    result.farm = std::move(farm);
    return result;
}

}  // namespace zep::sim
