// The catalogue of GETAppList and the launch profiles of GETApplication and the
// web launch.

#include "common/codepage/codepage.h"
#include "common/encoding/fields.h"
#include "common/encoding/md5.h"
#include "common/text/hex.h"
#include "common/text/text.h"
#include "sim/farm/profilekeys.h"
#include "sim/gateway/gateway.h"

namespace zep::sim {

// The top-level "DIR_NULL" directory appears only if the user may run at least one top-level
// application, but every folder gets a "DIRn" section even when it is empty for this user. The
// dirList entries are numbered by position in dirs, so without top-level applications dir1 names
// DIR1; with them, dir1 names DIR_NULL and dir2 names DIR1.
void Gateway::writeCatalogue(IniReply& reply, const FarmUser& user) const {
    struct Dir {
        std::string section;
        const FarmFolder* folder;  // null: the top level
        std::vector<const FarmApp*> apps;
    };
    std::vector<Dir> dirs;
    Dir top{"DIR_NULL", nullptr, {}};
    for (const FarmApp& app : farm_.apps) {
        if (app.folderKey.empty() && farm_.mayRun(user, app)) {
            top.apps.push_back(&app);
        }
    }
    if (!top.apps.empty()) {
        dirs.push_back(std::move(top));
    }
    for (const FarmFolder& folder : farm_.folders) {
        // n is the folder's one-based position in farm_.folders, so a folder keeps the same
        // section name whatever the user may run.
        const auto index = static_cast<size_t>(&folder - farm_.folders.data()) + 1;
        Dir dir{"DIR" + std::to_string(index), &folder, {}};
        for (const FarmApp& app : farm_.apps) {
            // Folder keys match without regard to case.
            if (!app.folderKey.empty() && text::equalsNoCase(app.folderKey, folder.key) &&
                farm_.mayRun(user, app)) {
                dir.apps.push_back(&app);
            }
        }
        dirs.push_back(std::move(dir));
    }

    reply.section("dirList");
    for (size_t i = 0; i < dirs.size(); ++i) {
        // The client follows a chain of names: dirList to a directory section, its applist to the
        // "_LIST" section, and each appN to a "_APPn" section.
        reply.bytes("dir" + std::to_string(i + 1), dirs[i].section);
    }
    for (const Dir& dir : dirs) {
        const std::string list = dir.section + "_LIST";
        reply.section(dir.section);
        if (dir.folder) {
            reply.text("ID", dir.folder->id).text("Name", dir.folder->name);
            reply.text("Desc", dir.folder->desc);
        }
        reply.bytes("applist", list);
        reply.section(list);
        for (size_t i = 0; i < dir.apps.size(); ++i) {
            reply.bytes("app" + std::to_string(i + 1),
                        dir.section + "_APP" + std::to_string(i + 1));
        }
        for (size_t i = 0; i < dir.apps.size(); ++i) {
            const FarmApp& app = *dir.apps[i];
            reply.section(dir.section + "_APP" + std::to_string(i + 1));
            reply.text("app_id", app.id).text("Name", app.name);
            reply.number("App_Type_mode", app.appTypeMode);
            reply.text("description", app.description);
            reply.number("IsAutoLogin", app.isAutoLogin);
            reply.text("URL", app.url);
            reply.text("Ico_Name", app.icoName);
            // Icons go out as hex of the raw file bytes, twice their size; an application without
            // an icon file sends an empty value.
            reply.bytes("Ico", text::HexEncode(app.bitmapBytes));
            reply.bytes("IcoIco", text::HexEncode(app.iconBytes));
            reply.text("AppOpenFileTypes", app.appOpenFileTypes);
        }
    }
}

// Lookup order: the application's own profile values, then [Profile], then the gateway's
// configured RDP address for Server_Address, then the kProfileKeys fallback, else empty. For
// example, SessionTTL set nowhere gives "480".
std::string Gateway::profileValue(const FarmApp& app, std::string_view key) const {
    for (const auto& [k, v] : app.profile) {
        if (text::equalsNoCase(k, key)) {
            return v;
        }
    }
    for (const auto& [k, v] : farm_.profileDefaults) {
        if (text::equalsNoCase(k, key)) {
            return v;
        }
    }
    // This is an exact comparison, unlike the case-insensitive matches above.
    if (key == "Server_Address") {
        return options_.rdpAddress;
    }
    const ProfileKey* known = findProfileKey(key);
    return known ? std::string(known->fallback) : std::string();
}

// The Farm section is written key by key among gateway-filled values; the other sections come from
// kProfileKeys filtered by section, in table order.
void Gateway::writeProfile(IniReply& reply, const Call& call, const FarmUser& user,
                           const FarmApp& app, const ProfileCredentials& credentials) const {
    const auto& scramble = farm_.codec.scramble;
    const int cp = farm_.codePage;
    const auto fromFile = [&](std::string_view section) {
        for (const ProfileKey& key : kProfileKeys) {
            if (key.section != section) {
                continue;
            }
            const std::string value = profileValue(app, key.key);
            // Credential keys are profile-field encoded and ZepShellPath is scrambled Base64, both
            // over code-page bytes; every other value goes out as text.
            if (key.key == "Login_User" || key.key == "Login_PassWord" ||
                key.key == "Login_domain") {
                reply.bytes(key.key,
                            encoding::EncodeProfileField(codepage::encode(value, cp), scramble));
            } else if (key.key == "ZepShellPath") {
                reply.bytes(key.key,
                            encoding::EncodeScrambledBase64(codepage::encode(value, cp), scramble));
            } else {
                reply.text(key.key, value);
            }
        }
    };

    reply.section("Farm");
    reply.text("FarmName", farm_.name);
    reply.bytes("Farmprotocol", "http");
    reply.bytes("FarmHost", call.hostName);
    reply.number("FarmPort", call.port);
    reply.bytes("UserName", text::HexEncode(credentials.userBytes));
    reply.bytes("PassWord", text::HexEncode(credentials.password));
    reply.number("Auth_Type", user.authType);
    reply.bytes("Auth_Flag", credentials.authFlag);
    reply.text("SessionType", profileValue(app, "SessionType"));
    // Every profile written creates a new session ticket, which findSession can later resolve to
    // this user and application.
    reply.bytes("SessionID", state_.newSession(user.name, app.id));
    reply.text("DefaultAppID", app.id);
    for (const char* key : {"SessionTTL", "CRC", "ClientLogoURL"}) {
        reply.text(key, profileValue(app, key));
    }
    reply.blank().section("Session");
    fromFile("Session");
    reply.blank().section("Application");
    reply.text("App_ID", app.id).text("App_name", app.name);
    reply.number("App_type_mode", app.appTypeMode);
    reply.text("Description", app.description);
    fromFile("Application");
    reply.blank().section("Server");
    fromFile("Server");
}

// Lower-cases ASCII letters as userKey does, so "Bob" and "BOB" get the same MD5 ticket over
// secret, name and application id.
std::string Gateway::webLaunchTicket(const FarmUser& user, const FarmApp& app) const {
    std::string name = user.name;
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return encoding::Md5Hex(farm_.webLaunchSecret + "|" + name + "|" + app.id);
}

std::string Gateway::zepUrl(std::string_view hostPort, const FarmUser& user,
                            const FarmApp& app) const {
    const std::string target = std::string(hostPort) + "/WebLaunch.XGI?User=" +
                               percentEncode(codepage::encode(user.name, farm_.codePage)) +
                               "&AppID=" + percentEncode(codepage::encode(app.id, farm_.codePage)) +
                               "&Ticket=" + webLaunchTicket(user, app);
    return "ZEP://" + encoding::EncodeZepUrlBody(target, farm_.codec.url);
}

GatewayResponse Gateway::webLaunch(const Call& call) const {
    // The client appends Computer and Finger; the request log keeps them.
    const auto p = params(call, {"User", "AppID", "Ticket", "Computer", "Finger"});
    if (!p) {
        return errorReply(call, outcome(Msg::BadRequest));
    }
    const FarmUser* user = userFromBytes((*p)[0]);
    const FarmApp* app = farm_.findApp(codepage::decode((*p)[1], farm_.codePage));
    // An unknown user, an unknown application and a wrong ticket all answer BadTicket, and all are
    // checked before mayRun.
    if (!user || !app || (*p)[2] != webLaunchTicket(*user, *app)) {
        return errorReply(call, outcome(Msg::BadTicket));
    }
    if (!farm_.mayRun(*user, *app)) {
        return errorReply(call, outcome(Msg::UnknownApp));
    }
    // Read from FarmState, so a user who has changed the password is no longer stopped here.
    if (const int msgId = state_.mustChangeMsgId(*user); msgId != 0) {
        return errorReply(call, mustChange(msgId));
    }
    IniReply reply(farm_.codePage);
    reply.result(0, "0", "");
    // When an update is required, the reply carries only the download address and no launch
    // profile.
    if (farm_.clientUpdateRequired) {
        // Unlike GETApplication's, this address is used as it stands: a full URL.
        reply.section("DownLoad")
            .bytes("URL", "http://" + call.hostName + ":" + std::to_string(call.port) +
                              "/Download.XGI?pram=Client");
        return iniResponse(reply);
    }
    writeProfile(reply, call, *user, *app, {(*p)[0], (*p)[2], "0"});
    return iniResponse(reply);
}

GatewayResponse Gateway::zepUrlPage(const Call& call) const {
    // The query values are looked up as they arrive, without the code-page decoding webLaunch
    // applies; an unknown user or application gets a plain-text 404.
    const FarmUser* user = farm_.findUser(call.query.get("User").value_or(""));
    const FarmApp* app = farm_.findApp(call.query.get("AppID").value_or(""));
    GatewayResponse response;
    if (!user || !app) {
        response.status = 404;
        response.body = "no such user or application\n";
        return response;
    }
    // Host and port come from this request, so the URL points back at the address the caller used.
    response.body = zepUrl(call.hostName + ":" + std::to_string(call.port), *user, *app) + "\n";
    return response;
}

}  // namespace zep::sim
