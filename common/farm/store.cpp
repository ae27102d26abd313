/*
 * Reads and writes the farm list file and the per-farm files, mapping each TFarm field to an INI
 * key. Paths come from dataDir_ through farmsFile, farmFolder (named by FarmKey) and farmFile, and
 * each reading or writing method opens its file for just that call. Secrets pass through
 * protectToText on save and unprotectText on load with the store's ISecretBox. Text fields are cut
 * to their widths on load and flattened to one line on save. saveFarm registers the address in the
 * list before writing the farm file, and loadAutoFarm combines the list's auto farm entry with
 * loadFarm.
 */
#include "common/farm/store.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/farm/address.h"
#include "common/farm/fields.h"
#include "common/ini/commalist.h"
#include "common/ini/ini.h"
#include "common/text/hex.h"

namespace zep::farm {

namespace fs = std::filesystem;

namespace {

// Farms.ini
constexpr char kFarms[] = "Farms";
constexpr char kFarmList[] = "FarmList";
constexpr char kAutoFarm[] = "AutoFarm";
constexpr char kAddress[] = "Address";
constexpr char kAutoLogin[] = "AutoLogin";
constexpr char kFarmName[] = "FarmName";
constexpr char kAutoShowBoard[] = "AutoShowBoard";
constexpr char kClientSet[] = "ClientSet";

// Farm.ini
constexpr char kFarm[] = "Farm";
constexpr char kProxySet[] = "ProxySet";

// Owner read and write only. It is passed whenever Farm.ini is opened, and restrictToOwner uses it
// to replace wider permissions.
constexpr fs::perms kSecretFileMode = fs::perms::owner_read | fs::perms::owner_write;

bool sameAddress(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// A line break inside a value would end the INI line and start another one.
std::string oneLine(std::string_view text) {
    std::string out(text);
    // Each CR and each LF becomes one space, so "a\r\nb" is stored as "a  b" and the length stays
    // the same.
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

// Creates the folder with any missing parents and gives only the folder itself owner-only access.
// An existing folder keeps its permissions, and errors are not reported.
void ensureFolder(const fs::path& folder) {
    if (folder.empty()) {
        return;
    }
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        return;
    }
    if (fs::create_directories(folder, ec)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
}

// A Farm.ini that others may read (copied in, or made by an older program) is closed
// to them before a secret goes into it.
void restrictToOwner(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (ec || !fs::is_regular_file(status)) {
        return;
    }
    const auto others = fs::perms::group_all | fs::perms::others_all;
    // Any group or others bit, as in a 0644 file, leads to a full replacement with owner read and
    // write. A file that is already 0600 is left alone, and a missing file returned above.
    if ((status.permissions() & others) != fs::perms::none) {
        fs::permissions(file, kSecretFileMode, fs::perm_options::replace, ec);
    }
}

// Drops everything from the first colon, so a host saved together with its port,
// "gw.example:8080", loads as "gw.example"; FarmPort comes from its own key.
std::string hostWithoutPort(std::string value) {
    if (const size_t colon = value.find(':'); colon != std::string::npos) {
        value.resize(colon);
    }
    return value;
}

// Shared by loadFarm and loadProxySettings so both read [ProxySet] the same way. Missing keys give
// 0 or empty, and the password is unprotected before it is cut to its width.
TProxySettings readProxy(const ini::Ini& file, ISecretBox& secrets) {
    TProxySettings proxy;
    proxy.ProxyType = file.readInt(kProxySet, "ProxyType", 0);
    proxy.ProxyServer = cutText(file.readString(kProxySet, "ProxyServer"), width::ProxyServer);
    proxy.ProxyPort = file.readInt(kProxySet, "ProxyPort", 0);
    proxy.ProxyUser = cutText(file.readString(kProxySet, "ProxyUser"), width::ProxyUser);
    proxy.ProxyPwd =
        cutText(unprotectText(secrets, file.readString(kProxySet, "ProxyPwd")), width::ProxyPwd);
    return proxy;
}

}  // namespace

FarmStore::FarmStore(fs::path dataDir, ISecretBox& secrets)
    : dataDir_(std::move(dataDir)), secrets_(secrets) {}

fs::path FarmStore::farmsFile() const {
    return dataDir_ / kFarmsFileName;
}

fs::path FarmStore::farmFolder(std::string_view address) const {
    return dataDir_ / FarmKey(address);
}

fs::path FarmStore::farmFile(std::string_view address) const {
    return farmFolder(address) / kFarmFileName;
}

// Every field the file holds is assigned, with a missing key giving the default passed here or
// empty text, so nothing from an earlier load survives except fields the file does not hold.
bool FarmStore::loadFarm(TFarm& farm, std::string_view address) const {
    // The folder is made even on a read, so a farm that was only looked at gets its folder with
    // owner-only access.
    ensureFolder(farmFolder(address));
    const ini::IniFile file(farmFile(address), kSecretFileMode);

    farm.FarmName = cutText(file.readString(kFarm, "FarmName"), width::FarmName);
    farm.Farmprotocol = cutText(file.readString(kFarm, "FarmProtocol"), width::Farmprotocol);
    farm.FarmHost = cutText(hostWithoutPort(file.readString(kFarm, "FarmHost")), width::FarmHost);
    farm.FarmPort = file.readInt(kFarm, "FarmPort", 0);
    // A missing AuthType means the password method, and the branch below depends on it.
    farm.Auth_Type = file.readInt(kFarm, "AuthType", AuthPassword);

    // The challenge-response token supplies user, credential and challenge at each
    // sign-in; whatever an older save left in the file is not used.
    if (farm.Auth_Type == AuthTokenChallenge) {
        farm.UserName.clear();
        farm.PassWord.clear();
        farm.Policy.clear();
        farm.Auth_Flag.clear();
    } else {
        // UserName and PwdPolicy are stored as hex of their bytes, so they may hold '=', ';' or
        // line breaks. As the store tests show, a bad digit pair keeps only what decoded before
        // it.
        farm.UserName =
            cutText(text::HexDecode(file.readString(kFarm, "UserName")), width::UserName);
        farm.Policy = cutText(text::HexDecode(file.readString(kFarm, "PwdPolicy")), width::Policy);
        farm.PassWord =
            cutText(unprotectText(secrets_, file.readString(kFarm, "PassWord")), width::PassWord);
        farm.Auth_Flag = cutText(file.readString(kFarm, "AuthFlag"), width::Auth_Flag);
    }

    farm.DefaultAppID = cutText(file.readString(kFarm, "DefaultAppID"), width::DefaultAppID);
    // An empty or missing DefaultAppID reads as kNoAppId, so an empty value never loads back as
    // empty.
    if (farm.DefaultAppID.empty()) {
        farm.DefaultAppID = kNoAppId;
    }

    // Only the token methods have a PIN; a record reused for another farm must not
    // keep the previous farm's.
    if (farm.Auth_Type == AuthTokenStored || farm.Auth_Type == AuthTokenChallenge) {
        // The PIN is not cut because it has no width.
        farm.PIN = unprotectText(secrets_, file.readString(kFarm, "PIN"));
    } else {
        farm.PIN.clear();
    }

    // saveFarm never writes SessionType or AutoLogin, but a file written by hand can still set
    // them. A ConnectType that is not a number reads as 0.
    farm.SessionType = file.readInt(kFarm, "SessionType", 0);
    farm.AutoLogin = file.readBool(kFarm, "AutoLogin", false);
    farm.ConnectType = file.readInt(kFarm, "ConnectType", 0);

    farm.Proxy = readProxy(file, secrets_);
    // The result is always true, so it tells the caller nothing about a missing file.
    return true;
}

// The address is built from protocol, host and port, so saving a farm with a changed host adds a
// new list entry and folder while the old ones stay.
bool FarmStore::saveFarm(const TFarm& farm) {
    const std::string address = FarmAddress(farm);
    bool ok = true;

    {
        // The list is updated in its own block, so its ini object is gone before the farm file is
        // opened.
        ini::IniFile farms(farmsFile());
        std::vector<std::string> list = ini::splitCommaList(farms.readString(kFarms, kFarmList));
        const bool listed = std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
            return sameAddress(entry, address);
        });
        if (!listed) {
            list.push_back(address);
            ok = farms.writeString(kFarms, kFarmList, ini::joinCommaList(list)) && ok;
        }
    }

    // Secrets are protected before anything is written, so that a box that fails
    // leaves the stored blob in place instead of an empty or clear value.
    const auto password = protectToText(secrets_, farm.PassWord);
    const auto pin = protectToText(secrets_, farm.PIN);
    const auto proxyPwd = protectToText(secrets_, farm.Proxy.ProxyPwd);

    ensureFolder(farmFolder(address));
    const fs::path path = farmFile(address);
    // Permissions are tightened before the file is opened for writing, so the secrets below never
    // go into a file that others can read.
    restrictToOwner(path);
    ini::IniFile file(path, kSecretFileMode);
    auto put = [&](const char* section, const char* key, std::string_view value) {
        // Putting `&& ok` after the write keeps every later write running after a failure, while
        // any single failure still makes the result false.
        ok = file.writeString(section, key, value) && ok;
    };
    auto putInt = [&](const char* section, const char* key, int32_t value) {
        ok = file.writeInt(section, key, value) && ok;
    };
    // A secret that could not be protected is not written at all, which leaves the key's earlier
    // value in the file, and the save reports false.
    auto putSecret = [&](const char* section, const char* key,
                         const std::optional<std::string>& value) {
        if (value) {
            put(section, key, *value);
        } else {
            ok = false;
        }
    };

    // Plain text fields are flattened to one line, while UserName and PwdPolicy are stored as hex,
    // which keeps their exact bytes. The store tests compare the result with a golden Farm.ini, so
    // key names and value forms here are fixed.
    put(kFarm, "FarmName", oneLine(farm.FarmName));
    put(kFarm, "FarmProtocol", oneLine(farm.Farmprotocol));
    put(kFarm, "FarmHost", oneLine(farm.FarmHost));
    putInt(kFarm, "FarmPort", farm.FarmPort);
    putInt(kFarm, "AuthType", farm.Auth_Type);
    put(kFarm, "UserName", text::HexEncode(farm.UserName));
    putSecret(kFarm, "PassWord", password);
    put(kFarm, "PwdPolicy", text::HexEncode(farm.Policy));
    put(kFarm, "AuthFlag", oneLine(farm.Auth_Flag));
    put(kFarm, "DefaultAppID", oneLine(farm.DefaultAppID));
    putInt(kFarm, "ConnectType", farm.ConnectType);
    putSecret(kFarm, "PIN", pin);
    putInt(kProxySet, "ProxyType", farm.Proxy.ProxyType);
    put(kProxySet, "ProxyServer", oneLine(farm.Proxy.ProxyServer));
    putInt(kProxySet, "ProxyPort", farm.Proxy.ProxyPort);
    put(kProxySet, "ProxyUser", oneLine(farm.Proxy.ProxyUser));
    putSecret(kProxySet, "ProxyPwd", proxyPwd);
    return ok;
}

// Leaves [AutoFarm] AutoLogin and the display settings as they are and deletes no farm folder;
// readFarmList then returns false.
bool FarmStore::resetFarmList() {
    ini::IniFile farms(farmsFile());
    bool ok = farms.writeString(kFarms, kFarmList, "");
    ok = farms.writeString(kAutoFarm, kAddress, "") && ok;
    ok = farms.writeString(kAutoFarm, kFarmName, "") && ok;
    return ok;
}

// Empty entries from the split are skipped, and the list is cleared first even when it ends up
// empty. autoAddress is untouched when the result is false; otherwise it is whatever [AutoFarm]
// Address holds, which is empty if missing and need not be in the list.
bool FarmStore::readFarmList(std::vector<std::string>& list, std::string& autoAddress) const {
    const ini::IniFile farms(farmsFile());
    list.clear();
    for (auto& entry : ini::splitCommaList(farms.readString(kFarms, kFarmList))) {
        if (!entry.empty()) {
            list.push_back(std::move(entry));
        }
    }
    if (list.empty()) {
        return false;
    }
    autoAddress = farms.readString(kAutoFarm, kAddress);
    return true;
}

// The address is written as given and is not checked against the farm list.
bool FarmStore::storeAutoFarm(std::string_view address, bool autoLogin) {
    ini::IniFile farms(farmsFile());
    bool ok = farms.writeString(kAutoFarm, kAddress, oneLine(address));
    ok = farms.writeBool(kAutoFarm, kAutoLogin, autoLogin) && ok;
    return ok;
}

// A missing address reads as empty, and a missing AutoLogin as false.
TAutoFarmEntry FarmStore::readAutoFarm() const {
    const ini::IniFile farms(farmsFile());
    return {farms.readString(kAutoFarm, kAddress), farms.readBool(kAutoFarm, kAutoLogin, false)};
}

// The record is not reset before a successful load, so fields the farm file does not hold keep the
// caller's values. Any exception thrown while reading is caught and clears the record.
bool FarmStore::loadAutoFarm(TFarm& farm) const {
    try {
        const TAutoFarmEntry entry = readAutoFarm();
        if (entry.Address.empty()) {
            farm = TFarm{};
            return false;
        }
        loadFarm(farm, entry.Address);
        // Overrides the [Farm] AutoLogin that loadFarm just read.
        farm.AutoLogin = entry.AutoLogin;
        return true;
    } catch (...) {
        farm = TFarm{};
        return false;
    }
}

// Unlike loadFarm, this creates no folder; a farm with no file gives a default proxy block.
TProxySettings FarmStore::loadProxySettings(std::string_view address) const {
    const ini::IniFile file(farmFile(address), kSecretFileMode);
    return readProxy(file, secrets_);
}

TFarmsDisplaySettings FarmStore::readDisplaySettings() const {
    const ini::IniFile farms(farmsFile());
    // Defaults come from a default-constructed struct, so the member initializers are the only
    // place they are set. A missing value, or one that is not a number, falls back to them.
    const TFarmsDisplaySettings defaults;
    TFarmsDisplaySettings s;
    s.AutoShowBoard = farms.readBool(kAutoFarm, kAutoShowBoard, defaults.AutoShowBoard);
    s.DefaultShowType = farms.readInt(kClientSet, "DefaultShowType", defaults.DefaultShowType);
    s.SortBy = farms.readInt(kClientSet, "SortBy", defaults.SortBy);
    s.ColorScheme = farms.readInt(kClientSet, "ColorScheme", defaults.ColorScheme);
    s.WallPaper = farms.readString(kClientSet, "WallPaper");
    s.LoginWallPaper = farms.readString(kClientSet, "LoginWallPaper");
    s.TaskTray = farms.readInt(kClientSet, "TaskTray", defaults.TaskTray);
    s.SpdFrm = farms.readBool(kClientSet, "SpdFrm", defaults.SpdFrm);
    return s;
}

// AutoShowBoard goes to [AutoFarm] and the rest to [ClientSet], as readDisplaySettings expects.
// Picture paths are flattened to one line.
bool FarmStore::writeDisplaySettings(const TFarmsDisplaySettings& s) {
    ini::IniFile farms(farmsFile());
    bool ok = farms.writeBool(kAutoFarm, kAutoShowBoard, s.AutoShowBoard);
    ok = farms.writeInt(kClientSet, "DefaultShowType", s.DefaultShowType) && ok;
    ok = farms.writeInt(kClientSet, "SortBy", s.SortBy) && ok;
    ok = farms.writeInt(kClientSet, "ColorScheme", s.ColorScheme) && ok;
    ok = farms.writeString(kClientSet, "WallPaper", oneLine(s.WallPaper)) && ok;
    ok = farms.writeString(kClientSet, "LoginWallPaper", oneLine(s.LoginWallPaper)) && ok;
    ok = farms.writeInt(kClientSet, "TaskTray", s.TaskTray) && ok;
    ok = farms.writeBool(kClientSet, "SpdFrm", s.SpdFrm) && ok;
    return ok;
}

}  // namespace zep::farm
