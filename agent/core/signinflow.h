#pragma once
// TSignInFlow: the agent's sign-in and launch, one sequence for the desktop window and
// the headless commands:
//   1. the update check (GETClientExeVer against this build's version), when asked for;
//   2. the credentials: the sign-in panel's fields by the farm's method, or the token
//      for methods 1 and 2;
//   3. GETAppList, the catalogue converted by the language file's character set
//      ([FONT] charset);
//   4. on success the farm is marked signed in, stored, and becomes the auto farm;
//   5. launching an entry: GETApplication and the launch profile written in the farm's
//      folder; the front end starts the session client.
// It reports through ISignInFrontEnd. The steps that wait on the network run through a
// Runner: the window runs them on a worker thread and delivers their result on the UI
// thread, the headless commands run them in line.
//
// Late replies: every request carries a ticket, the attempt's generation number and
// the farm's address. A sign-out or a farm switch (signOut()) starts a new generation,
// and a reply whose ticket is no longer current is dropped: it does not sign anybody in,
// touches neither the current farm record nor the store, and writes nothing into any
// farm's folder.
//
// Owner thread only (the UI thread for the window). The work handed to the runner
// works on copies of the farm and the shared gateway client, never on the flow.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/UnitProxyClient.h"
#include "agent/core/launch.h"
#include "agent/core/signin.h"
#include "common/farm/farm.h"
#include "common/farm/store.h"
#include "common/gateway/gateway.h"
#include "common/lang/LanguageStyle.h"

namespace zep::agent {

// The character set the catalogue is converted by: the language file's [FONT] charset
// (2052, 1028, 1033 ...), 2052 when it has none or it is not a number.
int catalogueCharset(const lang::AgentLanguage& language);

// Step 1 on its own: update::checkForUpdate's result for the farm (a CheckResult).
int checkAgentUpdate(TProxyClient& client, const farm::TFarm& farm);

// What the flow tells the window or the headless command. Every call comes on the
// owner thread, and only for a current attempt.
class ISignInFrontEnd {
  public:
    virtual ~ISignInFrontEnd() = default;
    // Step 1 found a newer agent (MustUpdate, MayUpdateRelease or MayUpdateBuild).
    // True: sign in anyway. False: the attempt ends here; the front end has dealt with
    // it (started the updater) and gets no signInEnded.
    virtual bool updateAvailable(int checkResult, const std::string& downloadUrl) = 0;
    // Step 2: the token could not give the credentials; the attempt ends and the farm
    // is signed out (LoginState 0).
    virtual void tokenFailed(const TokenFailure& failure) = 0;
    // Step 3 failed. The farm record already holds the gateway's one-time password.
    virtual void appListFailed(const GatewayReply& reply) = 0;
    // Step 3 succeeded: the farm is marked signed in (LoginState 2); show the entries.
    virtual void appListArrived(const std::vector<gateway::TApplicationRecord>& records) = 0;
    // Right after appListArrived when the gateway named more entries than the catalogue
    // holds (gateway::kCatalogueCap): the user is told that some are missing.
    virtual void catalogueCut(size_t kept) { (void)kept; }
    // Step 3 ended either way (after appListFailed or appListArrived).
    virtual void appListFinished(bool ok) = 0;
    // The attempt ended; on success the farm has been stored (step 4).
    virtual void signInEnded(bool signedIn) = 0;
    // Step 5 ended for appId. Null when the reply came after a sign-out or a farm
    // switch and was dropped.
    virtual void launchEnded(const std::string& appId, const LaunchOutcome* outcome) = 0;
};

class TSignInFlow {
  public:
    // Runs work (anywhere) and then, on the owner thread, the function it returns.
    using Work = std::function<std::function<void()>()>;
    using Runner = std::function<void(Work work)>;
    // Runs the work and its result at once, on the calling thread.
    static Runner inlineRunner();

    struct Setup {
        std::shared_ptr<TProxyClient> client;
        farm::FarmStore* store = nullptr;
        farm::TFarm* farm = nullptr;  // the current farm record, owned by the front end
        int codePage = 0;             // the gateway's code page
        int catalogueCharset = 2052;  // catalogueCharset(language)
        // The PKCS#11 module for methods 1 and 2, asked for at each token sign-in.
        std::function<std::string()> tokenModule;
        Runner runner;
    };

    struct SignInRequest {
        bool checkUpdate = true;
        // True: the sign-in panel's user and password (the PIN for a token) count as
        // applyPanelCredentials says. False: the farm record holds the credentials.
        bool fromPanel = true;
        std::string user, password;
    };

    TSignInFlow(Setup setup, ISignInFrontEnd& frontEnd);

    // Steps 1 to 4 for the current farm.
    void signIn(const SignInRequest& request);
    // Step 3 alone, for a signed-in user: the catalogue afresh, nothing stored.
    void refresh();
    // Step 5 for an entry of the catalogue.
    void launch(const std::string& appId);
    // The user signed out or chose another farm: replies still on their way are
    // dropped when they arrive.
    void signOut();

    struct Ticket {
        std::uint64_t generation = 0;
        std::string farmKey;
    };
    bool isCurrent(const Ticket& ticket) const;

  private:
    Ticket ticket() const;
    void afterUpdateCheck(const Ticket& ticket, const SignInRequest& request, int result);
    void requestAppList(const Ticket& ticket, bool partOfSignIn);

    Setup s_;
    ISignInFrontEnd& front_;
    std::uint64_t generation_ = 1;
};

}  // namespace zep::agent
