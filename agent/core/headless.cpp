/*
 * Runs the agent's command-line commands without a window. runHeadless parses the arguments into
 * Options and builds a Session, which holds the farm store, the gateway client, the language and a
 * TSignInFlow run inline. farms only reads the store; list, launch and check-update first call
 * selectFarm to pick and fill the farm record. list and launch sign in through the flow, whose
 * ISignInFrontEnd callbacks on Session collect the records, errors and launch outcome into members
 * that signIn() and launch() then return, and each command maps its result to an exit code.
 */
#include "agent/core/headless.h"

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "agent/core/UnitProxyClient.h"
#include "agent/core/launch.h"
#include "agent/core/signinflow.h"
#include "common/codepage/codepage.h"
#include "common/encoding/md5.h"
#include "common/farm/address.h"
#include "common/farm/fields.h"
#include "common/farm/store.h"
#include "common/lang/LanguageStyle.h"
#include "common/session/trust.h"
#include "common/text/text.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "platform/secrets/secrets.h"

namespace zep::agent {
namespace fs = std::filesystem;
namespace {

// The optional fields stay empty when their flag is absent, so selectFarm can tell "not given"
// from a given value.
struct Options {
    std::string command;
    std::string appId;
    std::optional<std::string> farm;
    std::optional<std::string> user;
    std::optional<int> authType;
    bool passwordStdin = false;
    bool json = false;
    bool noOpen = false;
};

constexpr const char* kUsage =
    "usage: ZepAgent list|launch APP_ID|check-update|farms [--farm ADDRESS] [--user NAME]\n"
    "                [--password-stdin] [--auth-type N] [--json] [--no-open]\n";

std::optional<Options> parse(const std::vector<std::string>& args, std::ostream& err) {
    Options o;
    // The first argument is the command; at() throws std::out_of_range on an empty list.
    o.command = args.at(0);
    size_t i = 1;
    if (o.command == "launch") {
        // The application id must be the second argument and must not look like an option.
        if (args.size() < 2 || args[1].starts_with("--")) {
            err << "ZepAgent launch: the application id is missing\n" << kUsage;
            return std::nullopt;
        }
        o.appId = args[1];
        i = 2;
    }
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument by advancing i, so the loop skips the value; a flag given as
        // the last argument is an error. A flag given twice keeps its last value.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                err << "ZepAgent: " << a << " needs a value\n";
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == "--farm") {
            // The assignment stores the optional, and an empty one ends the parse.
            if (!(o.farm = value()))
                return std::nullopt;
        } else if (a == "--user") {
            if (!(o.user = value()))
                return std::nullopt;
        } else if (a == "--auth-type") {
            const auto v = value();
            // Only one digit from 0 to 3 is accepted, so "03" and "4" are rejected.
            if (!v || v->size() != 1 || (*v)[0] < '0' || (*v)[0] > '3') {
                err << "ZepAgent: --auth-type takes 0, 1, 2 or 3\n";
                return std::nullopt;
            }
            o.authType = (*v)[0] - '0';
        } else if (a == "--password-stdin") {
            o.passwordStdin = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--no-open") {
            o.noOpen = true;
        } else if (a == "--password" || a.starts_with("--password=")) {
            err << "ZepAgent: passwords are never taken from the command line; use "
                   "--password-stdin\n";
            return std::nullopt;
        } else {
            err << "ZepAgent: unknown option " << a << "\n" << kUsage;
            return std::nullopt;
        }
    }
    return o;
}

// The session of one command: the stored farms, the gateway client, the current farm,
// and the sign-in flow the desktop window follows too, run in line. Its reports land
// here: the catalogue, the launch's outcome, what went wrong.
class Session : private ISignInFrontEnd {
  public:
    // Members are built in declaration order, and farm_, store_, codePage_, client_ and language_
    // are all declared before flow_, which takes pointers to farm_ and store_, the client and the
    // catalogue charset from language_; reordering the members would hand flow_ unbuilt objects.
    Session()
        : store_(platform::dataDir(), platform::userSecrets()),
          codePage_(platform::systemAnsiCodePage()),
          client_(std::make_shared<TProxyClient>(platform::systemLanguageId(), codePage_)),
          language_(platform::programDir() / "Resource.ini", platform::systemLanguageId()),
          flow_({.client = client_,
                 .store = &store_,
                 .farm = &farm_,
                 .codePage = codePage_,
                 .catalogueCharset = catalogueCharset(language_),
                 .tokenModule = {},
                 .runner = TSignInFlow::inlineRunner()},
                *this) {
        // Set once in the constructor, before selectFarm or any command touches a farm record.
        farm::setFieldCodePage(codePage_);
    }

    // Chooses the farm and applies the command line's credentials. False with a
    // message when there is no farm to talk to.
    bool selectFarm(const Options& o, std::istream& in, std::ostream& err) {
        if (o.farm) {
            const farm::ParsedFarmAddress parsed = farm::ParseFarmAddress(*o.farm);
            // A nonzero result means the text is not a usable farm address.
            if (parsed.result != 0) {
                err << "ZepAgent: \"" << *o.farm
                    << "\" is not a farm address; give it as http://HOST[:PORT]\n";
                return false;
            }
            // The address is rebuilt from its parsed parts before it is looked up among the stored
            // farms.
            const std::string address =
                farm::FarmAddress(parsed.protocol, parsed.host, parsed.port);
            std::vector<std::string> list;
            std::string autoAddress;
            store_.readFarmList(list, autoAddress);
            // The stored farm of the same host (any letter case) and port keeps its
            // own address, so that its folder stays the one it has.
            if (const auto stored = session::findStoredFarm(list, address)) {
                store_.loadFarm(farm_, *stored);
            } else {
                // An unknown farm starts from a fresh record named after the host and has no
                // default application.
                farm_ = farm::TFarm{};
                farm_.FarmName = parsed.host;
                farm_.DefaultAppID = farm::kNoAppId;
            }
            // A stored farm keeps its own host and port unless it has none; the protocol always
            // comes from the command line.
            if (farm_.FarmHost.empty()) {
                farm_.FarmHost = parsed.host;
                farm_.FarmPort = parsed.port;
            }
            farm_.Farmprotocol = parsed.protocol;
        } else if (!store_.loadAutoFarm(farm_)) {
            err << "ZepAgent: no farm is set up; give one with --farm ADDRESS\n";
            return false;
        }
        // The auth type is overridden before the password is read, so the password is handled
        // according to the given type.
        if (o.authType) {
            farm_.Auth_Type = *o.authType;
        }
        if (o.user) {
            farm_.UserName = codepage::cutToWidth(*o.user, farm::width::UserName, codePage_);
        }
        if (o.passwordStdin) {
            if (farm_.Auth_Type == farm::AuthTokenStored ||
                farm_.Auth_Type == farm::AuthTokenChallenge) {
                err << "ZepAgent: token sign-in needs the desktop agent\n";
                return false;
            }
            std::string password;
            // Only the first line is read, and a trailing carriage return is dropped for CRLF
            // input; empty input gives an empty password.
            std::getline(in, password);
            if (!password.empty() && password.back() == '\r') {
                password.pop_back();
            }
            const std::string bytes = codepage::encode(password, codePage_);
            // For password auth, the MD5 hex of the password's ANSI bytes is stored along with its
            // composition; other types keep the text itself, cut to the field width.
            if (farm_.Auth_Type == farm::AuthPassword) {
                farm_.PassWord = encoding::Md5Hex(bytes);
                farm_.Policy = farm::PasswordComposition(bytes);
            } else {
                farm_.PassWord = codepage::cutToWidth(password, farm::width::PassWord, codePage_);
            }
        }
        return true;
    }

    // The sign-in without the update check (check-update is a command of its own) and
    // with the credentials the command line put in the farm record; a successful
    // sign-in stores the farm and makes it the auto farm.
    bool signIn(std::vector<gateway::TApplicationRecord>& records, std::ostream& err) {
        // The callbacks write to this stream for the length of this call; signedIn_ is reset, so a
        // flow that never reports signInEnded counts as a failure.
        err_ = &err;
        signedIn_ = false;
        flow_.signIn({.checkUpdate = false, .fromPanel = false, .user = {}, .password = {}});
        // Hands over the records that appListArrived collected during the flow.
        records = std::move(records_);
        return signedIn_;
    }

    // Steps 1 and 2 of a launch; the farm keeps the application as its default.
    LaunchOutcome launch(const std::string& appId) {
        // Reset first, so a launch that ends without an outcome returns the default LaunchOutcome.
        launched_ = LaunchOutcome{};
        flow_.launch(appId);
        return launched_;
    }

    farm::TFarm& farm() { return farm_; }
    farm::FarmStore& store() { return store_; }
    TProxyClient& client() { return *client_; }
    int codePage() const { return codePage_; }

  private:
    bool updateAvailable(int, const std::string&) override { return true; }
    void tokenFailed(const TokenFailure&) override {}
    // An empty message from the gateway is replaced by a generic text.
    void appListFailed(const GatewayReply& reply) override {
        *err_ << (reply.msgDesc.empty() ? "cannot reach the farm's gateway" : reply.msgDesc)
              << "\n";
    }
    void appListArrived(const std::vector<gateway::TApplicationRecord>& records) override {
        records_ = records;
    }
    void catalogueCut(size_t kept) override {
        *err_ << "the gateway lists more entries than the catalogue holds; the first " << kept
              << " are listed\n";
    }
    void appListFinished(bool) override {}
    void signInEnded(bool signedIn) override { signedIn_ = signedIn; }
    // A null outcome leaves launched_ as it was reset.
    void launchEnded(const std::string&, const LaunchOutcome* outcome) override {
        if (outcome) {
            launched_ = *outcome;
        }
    }

    farm::TFarm farm_;
    farm::FarmStore store_;
    int codePage_;
    std::shared_ptr<TProxyClient> client_;
    lang::AgentLanguage language_;
    TSignInFlow flow_;
    std::ostream* err_ = nullptr;
    bool signedIn_ = false;
    std::vector<gateway::TApplicationRecord> records_;
    LaunchOutcome launched_;
};

int listCommand(Session& s, const Options& o, std::ostream& out, std::ostream& err) {
    std::vector<gateway::TApplicationRecord> records;
    if (!s.signIn(records, err)) {
        return kExitGatewayError;
    }
    for (const auto& r : records) {
        if (o.json) {
            nlohmann::json line = {
                {"id", r.ID},
                {"parent", r.ParentID},
                {"folder", r.IsFolder},
                {"name", r.Name},
                {"description", r.Description},
                {"type_mode", r.App_Type_mode},
                {"url", r.URL},
                {"auto_login", r.IsAutoLogin},
                {"open_file_types", r.AppOpenFileTypes},
            };
            // One JSON object per line; the replace handler substitutes invalid UTF-8 in names
            // rather than throwing.
            out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        } else {
            // Text form: kind, ID, the parent ID or "-" for the top level, and the name, separated
            // by tabs.
            out << (r.IsFolder ? "folder " : "app    ") << r.ID << "\t"
                << (r.ParentID.empty() ? "-" : r.ParentID) << "\t" << r.Name << "\n";
        }
    }
    return kExitOk;
}

int launchCommand(Session& s, const Options& o, std::ostream& out, std::ostream& err) {
    std::vector<gateway::TApplicationRecord> records;
    if (!s.signIn(records, err)) {
        return kExitGatewayError;
    }
    const LaunchOutcome launched = s.launch(o.appId);
    // Each outcome maps to its own exit code; only Written continues.
    switch (launched.kind) {
        case LaunchOutcome::UpdateNeeded:
            err << "a client update is required: " << launched.reply.msgDesc << "\n";
            return kExitUpdateRequired;
        case LaunchOutcome::GatewayError:
            err << launched.reply.msgDesc << "\n";
            return kExitGatewayError;
        case LaunchOutcome::LocalError:
            err << "ZepAgent: " << launched.error << "\n";
            return kExitLocalError;
        case LaunchOutcome::Written:
            break;
    }
    // The farm is saved only after a profile was written, and the profile's path is printed even
    // with --no-open.
    s.store().saveFarm(s.farm());
    out << launched.profile.string() << "\n";
    std::string error;
    // With --no-open the command ends after printing the path; a failed start is a local error.
    if (!o.noOpen && !startClient(platform::programDir(), launched.profile, error)) {
        err << "ZepAgent: " << error << "\n";
        return kExitLocalError;
    }
    return kExitOk;
}

int checkUpdateCommand(Session& s, std::ostream& out) {
    // Runs without signing in, using only the selected farm and the client.
    out << checkAgentUpdate(s.client(), s.farm()) << "\n";
    return kExitOk;
}

int farmsCommand(Session& s, const Options& o, std::ostream& out) {
    std::vector<std::string> list;
    std::string autoAddress;
    s.store().readFarmList(list, autoAddress);
    for (const auto& address : list) {
        farm::TFarm f;
        s.store().loadFarm(f, address);
        // The auto farm is marked with "* " in text output and by "auto" in JSON.
        const bool isAuto = address == autoAddress;
        if (o.json) {
            nlohmann::json line = {{"address", address},
                                   {"name", f.FarmName},
                                   {"user", f.UserName},
                                   {"auth_type", f.Auth_Type},
                                   {"proxy_type", f.Proxy.ProxyType},
                                   {"auto", isAuto}};
            out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        } else {
            out << (isAuto ? "* " : "  ") << address << "\t" << f.FarmName << "\n";
        }
    }
    return kExitOk;
}

}  // namespace

std::string usageText() {
    return std::string(kUsage) +
           "       ZepAgent            the desktop agent (tray and window)\n"
           "       ZepAgent --help | --version\n";
}

bool isHeadlessCommand(const std::vector<std::string>& args) {
    if (args.empty()) {
        return false;
    }
    const std::string& c = args[0];
    // Only these four words as the first argument select the headless mode.
    return c == "list" || c == "launch" || c == "check-update" || c == "farms";
}

int runHeadless(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err) {
    const auto options = parse(args, err);
    if (!options) {
        return kExitUsage;
    }
    Session session;
    // farms skips selectFarm, so it works with no farm set up and ignores --farm and the
    // credential options.
    if (options->command == "farms") {
        return farmsCommand(session, *options, out);
    }
    // Every selectFarm failure, whether a bad address, no farm set up or token auth with
    // --password-stdin, exits with kExitUsage.
    if (!session.selectFarm(*options, in, err)) {
        return kExitUsage;
    }
    if (options->command == "list") {
        return listCommand(session, *options, out, err);
    }
    if (options->command == "launch") {
        return launchCommand(session, *options, out, err);
    }
    // Any command other than farms, list and launch runs check-update.
    return checkUpdateCommand(session, out);
}

}  // namespace zep::agent
