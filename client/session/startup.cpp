#include "client/session/startup.h"

#include <QCoreApplication>
#include <QString>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/channel/dispatch.h"
#include "common/codepage/codepage.h"
#include "common/farm/store.h"
#include "common/ini/ini.h"
#include "common/ipc/messages.h"
#include "common/profile/reader.h"
#include "common/session/launcharg.h"
#include "common/session/usertext.h"
#include "common/session/zepurl.h"
#include "platform/base/codec.h"
#include "platform/base/drivemap.h"
#include "platform/base/paths.h"
#include "platform/base/settings.h"
#include "platform/ipc/namedlock.h"
#include "platform/net/farmproxy.h"
#include "platform/net/http.h"
#include "platform/net/systemproxy.h"
#include "platform/secrets/secrets.h"
#include "platform/shell/filetypes.h"
#include "platform/shell/process.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/token/token.h"

namespace zep::client {

namespace fs = std::filesystem;

namespace {

constexpr char kProxyNotSupportedKey[] = "ProxyNotSupported";

log::DebugLog& clientLogRef() {
    return channel::clientLog();
}

// The farm's proxy block (ReadFarmProxySettings): the farm's Farm.ini in the per-user
// data folder, when the agent has stored that farm; none otherwise.
farm::TProxySettings readFarmProxySettings(std::string_view farmUrl) {
    std::string_view rest = farmUrl;
    if (const size_t slashes = rest.find("//"); slashes != std::string_view::npos) {
        rest.remove_prefix(slashes + 2);
    }
    const std::string address(rest.substr(0, rest.find('/')));
    if (address.empty()) {
        return {};
    }
    try {
        const farm::FarmStore store(platform::dataDir(), platform::userSecrets());
        std::error_code ec;
        if (!fs::is_regular_file(store.farmFile(address), ec)) {
            return {};
        }
        return store.loadProxySettings(address);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    if (out.str().size() > profile::kMaxProfileBytes) {
        return std::nullopt;
    }
    return out.str();
}

bool tokenPresent() {
    try {
        platform::SettingsFile clientIni(platform::kClientSettings);
        return platform::tokenPresent(platform::tokenModule(clientIni));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

BoxRequest makeBox(const lang::ClientLanguage* language, std::string key, std::string shown,
                   std::string_view captionKey, int icon, bool withRecord) {
    BoxRequest request;
    request.key = std::move(key);
    request.text = std::move(shown);
    request.captionKey = std::string(captionKey);
    request.caption = language ? language->getText(captionKey) : std::string();
    request.icon = icon;
    request.withRecord = withRecord;
    return request;
}

SessionStartup::SessionStartup(const lang::ClientLanguage& language, int codePage)
    : language_(language), codePage_(codePage) {}

std::string SessionStartup::text(std::string_view key) const {
    return language_.getText(key);
}

StartupResult SessionStartup::errorBox(const std::string& key, const std::string& literal) const {
    return StartupResult::stop(
        makeBox(&language_, key, key.empty() ? literal : text(key), "ErrorCap", 2, false));
}

StartupResult SessionStartup::readProfile(const std::vector<std::string>& args) {
    const std::string launchArg = session::joinArguments(args);
    const session::LaunchArg arg = session::resolveLaunchArg(launchArg, session::realLaunchFiles());
    if (arg.kind == session::LaunchKind::None) {
        return StartupResult::quietEnd();
    }
    if (!arg.openDocument.empty() && arg.openDocumentMissing) {
        return StartupResult::stop(makeBox(
            &language_, "FileNotExist",
            session::formatText(text("FileNotExist"), {arg.openDocument}), "ErrorCap", 2, false));
    }
    std::string tsclientDocument;
    if (!arg.openDocument.empty()) {
        // The server sees the document through the session's drive redirection.
        tsclientDocument = platform::DriveMap::current().toTsclient(fs::absolute(arg.openDocument));
        if (tsclientDocument.empty()) {
            return StartupResult::stop(
                makeBox(&language_, "DocumentNotOnDrive",
                        session::formatText(text("DocumentNotOnDrive"), {arg.openDocument}),
                        "ErrorCap", 2, false));
        }
    }

    bool read = false;
    if (arg.kind == session::LaunchKind::Profile) {
        const auto bytes = readFileBytes(arg.profilePath);
        read = bytes && readLaunchProfile(*bytes);
    } else {
        std::string reply;
        if (!fetchZepUrl(arg.url, reply)) {
            return errorBox({}, reply);
        }
        ini::IniDoc replyIni(reply);
        const session::ZepReply classified = session::classifyZepReply(replyIni);
        switch (classified.kind) {
            case session::ZepReplyKind::Invalid:
                return errorBox(classified.messageKey, {});
            case session::ZepReplyKind::Error:
                return errorBox({}, classified.message);
            case session::ZepReplyKind::Download: {
                platform::shell::startDetached({(platform::programDir() / "ZepUpdater").string(),
                                                classified.downloadUrl, "--farm", arg.url});
                return StartupResult::quietEnd();
            }
            case session::ZepReplyKind::Profile:
                read = readLaunchProfile(replyIni);
                break;
        }
    }
    // A text without the application to open is no launch profile, whatever its form.
    if (!read || record_.App_ID.empty()) {
        return errorBox("ErrReadZEP", {});
    }

    // Local settings, then the document given with "/open".
    try {
        platform::SettingsFile clientIni(platform::kClientSettings);
        settings_ = session::applyClientIni(clientIni, record_);
    } catch (const std::exception&) {
        // The local settings are optional: the values read so far stand.
    }
    if (!tsclientDocument.empty()) {
        session::applyOpenDocument(tsclientDocument, record_, settings_);
    }
    return StartupResult::goOn();
}

bool SessionStartup::fetchZepUrl(const std::string& url, std::string& replyText) {
    const auto& codec = platform::codecParams();
    const session::ZepUrlTarget target = session::decodeZepUrl(url, codec.url);
    if (!target.ok) {
        replyText = target.error;
        return false;
    }
    const farm::TProxySettings proxy = readFarmProxySettings(target.farmUrl);
    const std::string requestUrl = session::zepRequestUrl(
        target.target, platform::sysinfo::computerName(), platform::sysinfo::clientFingerprint());
    if (clientLogRef().enabled(log::Category::Main)) {
        clientLogRef().write("GetZepFromServer:" + requestUrl);
    }
    platform::HttpRequest request;
    request.url = requestUrl;
    request.proxy = platform::resolveProxy(
        proxy, proxy.ProxyType == farm::ProxySystem ? platform::systemHttpProxy() : std::nullopt);
    request.connectTimeoutMs = 10000;
    request.maxBodyBytes = profile::kMaxProfileBytes;
    const platform::HttpResponse response = platform::httpRequest(request);
    if (!response.ok()) {
        replyText =
            response.message.empty() ? std::string("HTTP request failed") : response.message;
        return false;
    }
    // Replies are in the farm's code page, as launch profiles are.
    replyText = codepage::decode(response.body, codePage_);
    return true;
}

bool SessionStartup::readLaunchProfile(const std::string& ansiText) {
    profile::ReadOptions options;
    options.codePage = codePage_;
    options.localDriveList = platform::DriveMap::current().localDriveList();
    options.sessionClient = true;
    options.scramble = platform::codecParams().scramble;
    return profile::readProfile(ansiText, options, record_) == 0;
}

bool SessionStartup::readLaunchProfile(const ini::Ini& utf8Profile) {
    profile::ReadOptions options;
    options.codePage = codePage_;
    options.localDriveList = platform::DriveMap::current().localDriveList();
    options.sessionClient = true;
    options.scramble = platform::codecParams().scramble;
    return profile::readProfile(utf8Profile, options, record_) == 0;
}

StartupResult SessionStartup::prepareConnection() {
    // Sign-in with a token: the token must be present.
    if (record_.Farm.Auth_Type == 2 && !tokenPresent()) {
        return errorBox("NoIkeyError", {});
    }

    session::ConnectInputs inputs;
    inputs.settings = settings_;
    inputs.fingerprint = platform::sysinfo::clientFingerprint();
    inputs.proxy = readFarmProxySettings(session::farmUrlOf(record_));
    inputs.scramble = platform::codecParams().scramble;
    inputs.codePage = codePage_;
    try {
        platform::SettingsFile clientIni(platform::kClientSettings);
        for (const std::string& key : clientIni.keys("AddIns")) {
            inputs.addInPaths.push_back(clientIni.readString("AddIns", key, ""));
        }
    } catch (const std::exception&) {
    }
    inputs.fileExists = [](const std::string& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    };
    plan_ = session::makeConnectPlan(record_, inputs);

    if (plan_.useProxy) {
        // The proxy tunnel is not part of this build yet.
        return errorBox(kProxyNotSupportedKey, {});
    }
    if (!session::startProgramFits(plan_.StartProgram)) {
        return errorBox(session::kShellLineTooLongKey, {});
    }
    return StartupResult::goOn();
}

void integrateWithDesktop(const std::string& typeDescription) {
    if (!platform::ipc::NamedLock::isHeld(ipc::kAgentName)) {
        const fs::path agent = platform::programDir() / "ZepAgent";
        std::error_code ec;
        if (fs::is_regular_file(agent, ec)) {
            platform::shell::startDetached({agent.string()});
        }
    }
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    const auto result = platform::shell::FileTypes().registerZep(program, typeDescription);
    if (!result.ok() && clientLogRef().enabled(log::Category::Main)) {
        clientLogRef().write("[RegisterFileTypes]" + result.failure);
    }
}

}  // namespace zep::client
