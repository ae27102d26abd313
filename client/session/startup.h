#pragma once
// The session client's start-up, up to the connection: the command line (a launch
// profile, a ".QVT" file or a "ZEP://" web-launch address, with "/open <document>"),
// the web-launch fetch, the launch profile with the local settings, and the checks a
// connection needs (the token, the connect plan and what this build can run). Each
// step ends with the session ready to go on, a box to show before the window closes,
// or a quiet end.
//
// Threads: UI thread. With a fetch wait (the window), the web-launch request runs on a
// worker thread while the UI thread goes on processing its events; without one
// (headless) the request blocks the calling thread.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/session/frontend.h"
#include "common/lang/LanguageStyle.h"
#include "common/profile/zepfile.h"
#include "common/session/connectplan.h"
#include "common/session/overrides.h"
#include "common/session/trust.h"
#include "common/session/zepurl.h"
#include "platform/base/drivemap.h"
#include "platform/net/http.h"

namespace zep::ini {
class Ini;
}

namespace zep::client {

// How a start-up step ended.
struct StartupResult {
    // The session goes on.
    bool ready = false;
    // Otherwise the box to show before the window closes (the process ends with 1);
    // none for a quiet end (nothing to open, or the updater took over; it ends with 0).
    std::optional<BoxRequest> box;

    static StartupResult goOn() { return {true, std::nullopt}; }
    static StartupResult quietEnd() { return {}; }
    static StartupResult stop(BoxRequest request) { return {false, std::move(request)}; }
};

class SessionStartup {
  public:
    SessionStartup(const lang::ClientLanguage& language, int codePage);

    // With nobody to ask (headless without --trust-launch): a web launch from outside
    // the user's farms ends with the box "UntrustedLaunch" before anything is fetched.
    void refuseUntrustedLinks(bool refuse) { refuseUntrustedLinks_ = refuse; }

    // How the window waits for the web-launch reply: begin() when the request goes
    // out (the progress dialog with its cancel button), end() when the wait is over,
    // however it ended. Events go on meanwhile: cancelFetch() may come from them.
    struct FetchWait {
        std::function<void()> begin;
        std::function<void()> end;
    };
    void waitForFetchWith(FetchWait wait) { fetchWait_ = std::move(wait); }
    // While fetching (fetching()): drops the request; readProfile() then ends quietly
    // once the worker has let go of it.
    void cancelFetch();
    bool fetching() const { return fetching_; }

    // The command line, the web-launch fetch, the launch profile, then the local
    // settings and the document given with "/open".
    StartupResult readProfile(const std::vector<std::string>& args);
    // Before connecting: the token when the farm signs in with one, then the connect
    // plan and whether this build can run it.
    StartupResult prepareConnection();

    // Once readProfile() is ready.
    const profile::TZEPFile& record() const { return record_; }
    const session::ClientSettings& settings() const { return settings_; }
    // Once prepareConnection() is ready.
    const session::ConnectPlan& plan() const { return plan_; }

    // Once readProfile() is ready: whether the launch came from the agent or from one
    // of the user's stored farms (trust.h), and the devices it asks for.
    bool trusted() const { return trust_ == session::LaunchTrust::Trusted; }
    session::Redirections requested() const { return session::requestedRedirections(record_); }
    // An untrusted launch without the user's consent: no device at all.
    void withholdDevices();
    // The folders the session shares as drives: every drive when the profile shares
    // drives, only the drive of the "/open" document when it does not, none after
    // withholdDevices().
    std::vector<platform::Drive> sessionDrives() const;

  private:
    enum class Fetched { Reply, Failed, Cancelled };
    Fetched fetchZepUrl(const session::ZepUrlTarget& target, std::string& replyText);
    // The request on a worker thread, the UI thread's events going on until it ends.
    platform::HttpResponse requestWhileWaiting(platform::HttpRequest request);
    bool readLaunchProfile(const std::string& ansiText);
    bool readLaunchProfile(const ini::Ini& utf8Profile);
    StartupResult errorBox(const std::string& key, const std::string& literal) const;
    std::string text(std::string_view key) const;

    const lang::ClientLanguage& language_;
    int codePage_;
    std::vector<std::string> storedFarms_;
    session::LaunchTrust trust_ = session::LaunchTrust::Untrusted;
    std::optional<platform::DriveMap> drives_;
    bool profileSharesDrives_ = false;
    std::string documentRemote_;  // "X:\..." of the "/open" document, or empty
    bool withheld_ = false;
    bool refuseUntrustedLinks_ = false;
    FetchWait fetchWait_;
    bool fetching_ = false;
    std::atomic<bool> fetchCancelled_{false};
    profile::TZEPFile record_;
    session::ClientSettings settings_;
    session::ConnectPlan plan_;
};

// A box with its texts from the language (icon: 0 information, 2 error; none without
// a language yet).
BoxRequest makeBox(const lang::ClientLanguage* language, std::string key, std::string shown,
                   std::string_view captionKey, int icon, bool withRecord);

// The desktop knows this program: the agent runs (started when it does not), and the
// ".zep" type and "zep" links open this program (typeDescription: the type's name).
void integrateWithDesktop(const std::string& typeDescription);

}  // namespace zep::client
