/*
 * Runs the agent's sign-in, catalogue refresh and launch as steps, some of which wait on the
 * network. Each step copies the farm record and the shared client into work handed to the runner.
 * The function that the work returns applies the result on the owner thread. A ticket of
 * generation and farm address goes with every request. signIn and signOut bump the generation, so
 * a result whose ticket no longer matches is dropped before it touches the farm, the store or the
 * front end. The launch result is the exception: it is still delivered, with a null outcome.
 */
#include "agent/core/signinflow.h"

#include <charconv>
#include <random>
#include <utility>

#include "common/farm/address.h"
#include "common/farm/fields.h"
#include "common/update/version.h"

namespace zep::agent {

int catalogueCharset(const lang::AgentLanguage& language) {
    const std::string value = language.readValue("FONT", "charset");
    int charset = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), charset);
    // The whole text must parse: "1028" gives 1028, while an empty value or "1028x" gives 2052.
    return ec == std::errc() && end == value.data() + value.size() ? charset : 2052;
}

int checkAgentUpdate(TProxyClient& client, const farm::TFarm& farm) {
    std::string version;
    const GatewayReply r = client.getClientExeVer(farm, version);
    return int(update::checkForUpdate(r.result, version, update::agentVersionText()));
}

// Calls the work and then at once the function it returned, so each step finishes before the
// runner returns.
TSignInFlow::Runner TSignInFlow::inlineRunner() {
    return [](Work work) { work()(); };
}

TSignInFlow::TSignInFlow(Setup setup, ISignInFrontEnd& frontEnd)
    : s_(std::move(setup)), front_(frontEnd) {}

TSignInFlow::Ticket TSignInFlow::ticket() const {
    return {generation_, farm::FarmAddress(*s_.farm)};
}

// Both parts must match: a new attempt changes the generation, and switching the current farm
// changes the address even when the generation stays.
bool TSignInFlow::isCurrent(const Ticket& ticket) const {
    return ticket.generation == generation_ && ticket.farmKey == farm::FarmAddress(*s_.farm);
}

void TSignInFlow::signOut() {
    ++generation_;
}

void TSignInFlow::signIn(const SignInRequest& request) {
    // Bumped before the ticket is taken, so replies from any earlier attempt stop being current.
    ++generation_;
    const Ticket t = ticket();
    if (!request.checkUpdate) {
        afterUpdateCheck(t, request, update::NoServerVersion);
        return;
    }
    // The farm is captured by value so the worker never reads the front end's record; the
    // isCurrent check runs later, on the owner thread.
    s_.runner([this, t, request, client = s_.client, farm = *s_.farm]() -> std::function<void()> {
        const int result = checkAgentUpdate(*client, farm);
        return [this, t, request, result] {
            if (isCurrent(t)) {
                afterUpdateCheck(t, request, result);
            }
        };
    });
}

void TSignInFlow::afterUpdateCheck(const Ticket& t, const SignInRequest& request, int result) {
    farm::TFarm& farm = *s_.farm;
    if (result == update::MustUpdate || result == update::MayUpdateRelease ||
        result == update::MayUpdateBuild) {
        // Returning without signInEnded is the contract when the front end declines; a result that
        // is not one of the three update kinds goes straight on to the credentials.
        if (!front_.updateAvailable(result, gateway::downloadUrl(farm))) {
            return;
        }
    }
    if (request.fromPanel &&
        applyPanelCredentials(farm, request.user, request.password, s_.codePage) ==
            CredentialResult::TokenRequired) {
        // The token answers in a fraction of a second; it needs no worker.
        static std::mt19937 random{std::random_device{}()};
        // The mt19937 is seeded once per process and only draws the challenge; the panel's
        // password field is passed as the PIN.
        const platform::TokenResult result = applyTokenCredentials(
            farm, request.password, s_.tokenModule ? s_.tokenModule() : std::string(), s_.codePage,
            [] { return static_cast<unsigned>(random()); });
        if (result != platform::TokenResult::Ok) {
            // The attempt is over, automatic or not: the next one takes the PIN the
            // user types, not the stored one that has just failed.
            farm.LoginState = 0;
            // LoginState is reset before the front end is told, so the record it sees is already
            // signed out.
            front_.tokenFailed(tokenFailure(farm.Auth_Type, result));
            return;
        }
    }
    requestAppList(t, true);
}

void TSignInFlow::refresh() {
    requestAppList(ticket(), false);
}

void TSignInFlow::requestAppList(const Ticket& t, bool partOfSignIn) {
    struct Reply {
        GatewayReply reply;
        farm::TFarm farm;
        std::vector<gateway::TApplicationRecord> records;
        bool cut = false;
    };
    // The lambda is mutable so the captured farm copy can be moved into the Reply instead of being
    // copied again.
    s_.runner([this, t, partOfSignIn, client = s_.client, farm = *s_.farm,
               charset = s_.catalogueCharset]() mutable -> std::function<void()> {
        // A shared_ptr lets the result function, which must be copyable to fit in std::function,
        // carry the reply, the records and the farm the client may have changed.
        auto r = std::make_shared<Reply>();
        r->farm = std::move(farm);
        int serverCharset = gateway::kDefaultServerCharset;
        r->reply = client->getAppList(r->farm, charset, r->records, serverCharset, &r->cut);
        return [this, t, partOfSignIn, r] {
            if (!isCurrent(t)) {
                return;
            }
            farm::TFarm& current = *s_.farm;
            // A one-time code is replaced by the gateway's answer, whatever the result.
            current.PassWord = r->farm.PassWord;
            const bool ok = r->reply.result == gateway::kOk;
            if (ok) {
                current.LoginState = 2;
                front_.appListArrived(r->records);
                if (r->cut) {
                    front_.catalogueCut(r->records.size());
                }
            } else {
                front_.appListFailed(r->reply);
            }
            front_.appListFinished(ok);
            // A refresh stops here: it updates LoginState and the list but neither stores the farm
            // nor reports signInEnded.
            if (!partOfSignIn) {
                return;
            }
            if (ok) {
                s_.store->saveFarm(current);
                s_.store->storeAutoFarm(farm::FarmAddress(current), current.AutoLogin);
            }
            front_.signInEnded(ok);
        };
    });
}

void TSignInFlow::launch(const std::string& appId) {
    farm::TFarm& farm = *s_.farm;
    // Set on the current record before the copy below is captured, so the request and any later
    // save carry the chosen entry.
    farm.DefaultAppID = farm::cutText(appId, farm::width::DefaultAppID, s_.codePage);
    const Ticket t = ticket();
    // The folder is looked up now, on the owner thread, from the ticket's farm address, so a later
    // farm switch cannot redirect where the profile is written.
    s_.runner([this, t, appId, client = s_.client, farm, folder = s_.store->farmFolder(t.farmKey),
               codePage = s_.codePage]() -> std::function<void()> {
        auto outcome = std::make_shared<LaunchOutcome>(
            requestAndWriteProfile(*client, farm, folder, codePage));
        return [this, t, appId, outcome] {
            // Unlike the other steps, a stale launch is still reported, with a null outcome, so
            // the front end can end the pending launch for appId.
            front_.launchEnded(appId, isCurrent(t) ? outcome.get() : nullptr);
        };
    });
}

}  // namespace zep::agent
