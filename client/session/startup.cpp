#include "client/session/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QString>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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

// The addresses of the user's stored farms (the agent's farm list).
std::vector<std::string> storedFarmList() {
    std::vector<std::string> list;
    try {
        const farm::FarmStore store(platform::dataDir(), platform::userSecrets());
        std::string autoAddress;
        store.readFarmList(list, autoAddress);
    } catch (const std::exception&) {
        list.clear();
    }
    return list;
}

// The proxy block (ReadFarmProxySettings) of the stored farm that an address names
// (session::findStoredFarm); none for a farm the user has not stored.
farm::TProxySettings readFarmProxySettings(const std::vector<std::string>& storedFarms,
                                           std::string_view address) {
    const auto stored = session::findStoredFarm(storedFarms, address);
    if (!stored) {
        return {};
    }
    try {
        const farm::FarmStore store(platform::dataDir(), platform::userSecrets());
        std::error_code ec;
        if (!fs::is_regular_file(store.farmFile(*stored), ec)) {
            return {};
        }
        return store.loadProxySettings(*stored);
    } catch (const std::exception&) {
        return {};
    }
}

// path inside folder (both real paths).
bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) {
            return false;
        }
    }
    return p != path.end();
}

// A launch profile given by path: its bytes (up to the size limit) and the facts the
// trust decision needs, both from the one open file, which is never reached through a
// link in its last step.
struct ProfileFile {
    std::optional<std::string> bytes;
    session::ProfileFileFacts facts;
};

ProfileFile openProfileFile(const std::string& path) {
    ProfileFile out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        out.facts.regularFile = true;
        out.facts.owner = st.st_uid;
        out.facts.mode = st.st_mode;
        std::string bytes;
        char buffer[16384];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 &&
               bytes.size() <= profile::kMaxProfileBytes) {
            bytes.append(buffer, static_cast<size_t>(n));
        }
        if (n >= 0 && bytes.size() <= profile::kMaxProfileBytes) {
            out.bytes = std::move(bytes);
        }
    }
    ::close(fd);
    std::error_code ec;
    std::error_code dataEc;
    const fs::path real = fs::canonical(path, ec);
    const fs::path data = platform::dataDir();
    const fs::path realData = data.empty() ? fs::path() : fs::canonical(data, dataEc);
    out.facts.insideDataFolder = !ec && !dataEc && !realData.empty() && inside(real, realData);
    return out;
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
    storedFarms_ = storedFarmList();
    drives_.emplace(platform::DriveMap::current());
    if (!arg.openDocument.empty()) {
        // The server sees the document through the session's drive redirection; a
        // document outside every shared folder has its folder shared for this launch.
        const fs::path document = fs::absolute(arg.openDocument);
        drives_->addLaunchFolder(document.parent_path());
        documentRemote_ = drives_->toRemote(document);
        if (documentRemote_.empty()) {
            return StartupResult::stop(
                makeBox(&language_, "DocumentNotOnDrive",
                        session::formatText(text("DocumentNotOnDrive"), {arg.openDocument}),
                        "ErrorCap", 2, false));
        }
    }

    bool read = false;
    session::LaunchOrigin origin;
    if (arg.kind == session::LaunchKind::Profile) {
        const ProfileFile file = openProfileFile(arg.profilePath);
        origin.kind = session::LaunchOrigin::Kind::ProfileFile;
        origin.file = file.facts;
        origin.user = static_cast<uint32_t>(::getuid());
        trust_ = session::decideTrust(origin, storedFarms_);
        read = file.bytes && readLaunchProfile(*file.bytes);
    } else {
        const auto& codec = platform::codecParams();
        const session::ZepUrlTarget target = session::decodeZepUrl(arg.url, codec.url);
        if (!target.ok) {
            return errorBox(session::zepUrlStatusKey(target.status), {});
        }
        origin.kind = session::LaunchOrigin::Kind::WebLaunch;
        origin.webAddress = target.target;
        trust_ = session::decideTrust(origin, storedFarms_);
        if (!trusted() && refuseUntrustedLinks_) {
            const auto farm = session::farmEndpointOf(target.target);
            const std::string where = farm ? farm->host + ":" + std::to_string(farm->port) : "";
            return StartupResult::stop(makeBox(
                &language_, "UntrustedLaunch",
                session::formatText(text("UntrustedLaunch"), {where}), "ErrorCap", 2, false));
        }
        std::string reply;
        switch (fetchZepUrl(target, reply)) {
            case Fetched::Reply:
                break;
            case Fetched::Failed:
                return errorBox({}, reply);
            case Fetched::Cancelled:
                return StartupResult::quietEnd();
        }
        ini::IniDoc replyIni(reply);
        const session::ZepReply classified = session::classifyZepReply(replyIni);
        switch (classified.kind) {
            case session::ZepReplyKind::Invalid:
                return errorBox(classified.messageKey, {});
            case session::ZepReplyKind::Error:
                return errorBox({}, classified.message);
            case session::ZepReplyKind::Download: {
                // Only the user's own farms may have a program installed.
                if (!trusted()) {
                    const auto farm = session::farmEndpointOf(target.target);
                    return StartupResult::stop(
                        makeBox(&language_, "UntrustedDownload",
                                session::formatText(text("UntrustedDownload"),
                                                    {farm ? farm->host : std::string()}),
                                "ErrorCap", 2, false));
                }
                // The updater takes downloads from the launch's farm only.
                const auto farm = session::farmEndpointOf(target.target);
                platform::shell::startDetached(
                    {(platform::programDir() / "ZepUpdater").string(), classified.downloadUrl,
                     "--farm",
                     farm ? farm->host + ":" + std::to_string(farm->port) : target.target});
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
    profileSharesDrives_ = record_.Redirect_drive == 1;
    if (!documentRemote_.empty()) {
        session::applyOpenDocument(session::tsclientPath(documentRemote_), record_, settings_);
    }
    return StartupResult::goOn();
}

void SessionStartup::withholdDevices() {
    withheld_ = true;
    session::withholdRedirections(record_);
}

std::vector<platform::Drive> SessionStartup::sessionDrives() const {
    if (withheld_ || !drives_ || record_.Redirect_drive != 1) {
        return {};
    }
    if (profileSharesDrives_ || documentRemote_.empty()) {
        return drives_->drives();
    }
    // The profile shares no drive: the document's drive alone, for the document.
    const platform::Drive* drive = drives_->drive(documentRemote_[0]);
    return drive ? std::vector<platform::Drive>{*drive} : std::vector<platform::Drive>{};
}

void SessionStartup::cancelFetch() {
    if (fetching_) {
        fetchCancelled_ = true;
    }
}

platform::HttpResponse SessionStartup::requestWhileWaiting(platform::HttpRequest request) {
    fetchCancelled_ = false;
    request.cancelled = [this] { return fetchCancelled_.load(); };
    platform::HttpResponse response;
    std::atomic<bool> done{false};
    // The worker hands the reply over through a queued call to this loop, which
    // outlives it: the worker is always joined before the loop goes.
    QEventLoop loop;
    std::thread worker([&request, &response, &done, &loop] {
        response = platform::httpRequest(request);
        done = true;
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    fetching_ = true;
    fetchWait_.begin();
    loop.exec();
    // The loop also ends when the application quits (the window was closed): the
    // request is dropped then, as on a cancel.
    if (!done) {
        fetchCancelled_ = true;
    }
    worker.join();
    fetching_ = false;
    if (fetchWait_.end) {
        fetchWait_.end();
    }
    if (fetchCancelled_) {
        // Whatever came meanwhile: the user no longer waits for it.
        response.error = platform::HttpResponse::Error::Cancelled;
        response.body.clear();
    }
    return response;
}

SessionStartup::Fetched SessionStartup::fetchZepUrl(const session::ZepUrlTarget& target,
                                                    std::string& replyText) {
    // Only a stored farm learns this computer's name and fingerprint, and is asked in
    // the scheme and through the proxy it is stored with.
    const auto stored = session::findStoredFarm(storedFarms_, target.target);
    const farm::TProxySettings proxy = readFarmProxySettings(storedFarms_, target.target);
    const std::string requestUrl =
        stored
            ? session::webLaunchRequestUrl(target.target, stored, platform::sysinfo::computerName(),
                                           platform::sysinfo::clientFingerprint())
            : session::webLaunchRequestUrl(target.target, std::nullopt, {}, {});
    if (clientLogRef().enabled(log::Category::Main)) {
        clientLogRef().write("GetZepFromServer:" + requestUrl);
    }
    platform::HttpRequest request;
    request.url = requestUrl;
    request.proxy = platform::farmRequestProxy(proxy, requestUrl);
    request.connectTimeoutMs = 10000;
    // However steadily a reply trickles in, the user waits no longer than this.
    request.totalTimeoutMs = 30000;
    request.maxBodyBytes = profile::kMaxProfileBytes;
    const platform::HttpResponse response =
        fetchWait_.begin ? requestWhileWaiting(std::move(request)) : platform::httpRequest(request);
    if (response.error == platform::HttpResponse::Error::Cancelled) {
        return Fetched::Cancelled;
    }
    if (!response.ok()) {
        replyText =
            response.message.empty() ? std::string("HTTP request failed") : response.message;
        return Fetched::Failed;
    }
    // Replies are in the farm's code page, as launch profiles are.
    replyText = codepage::decode(response.body, codePage_);
    return Fetched::Reply;
}

bool SessionStartup::readLaunchProfile(const std::string& ansiText) {
    profile::ReadOptions options;
    options.codePage = codePage_;
    options.localDriveList = drives_ ? drives_->localDriveList() : std::string();
    options.sessionClient = true;
    options.scramble = platform::codecParams().scramble;
    return profile::readProfile(ansiText, options, record_) == 0;
}

bool SessionStartup::readLaunchProfile(const ini::Ini& utf8Profile) {
    profile::ReadOptions options;
    options.codePage = codePage_;
    options.localDriveList = drives_ ? drives_->localDriveList() : std::string();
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
    // Type 1 (the desktop's proxy) is resolved here: with no desktop proxy for the
    // server the session connects directly.
    inputs.proxy = platform::resolveSystemProxyType(
        readFarmProxySettings(storedFarms_, session::farmUrlOf(record_)), record_.ServerHost);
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
