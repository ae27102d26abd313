// zep-farmsim: the farm the tests and the demo talk to, on loopback only.
//
//   zep-farmsim --config FILE [--gateway-port N] [--rdp-port N] [--state DIR]
//               [--log-requests FILE] [--scenario FILE] [--record FILE]
//               [--shell-log FILE] [--resume-sessions]
//   zep-farmsim --config FILE --print-zep-url APP_ID --user NAME --gateway-port N
//
// When every server listens it prints one line, "READY" followed by name=address
// pairs, and flushes it: tests wait for that line instead of sleeping. It ends with
// status 0 on SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/codepage/codepage.h"
#include "common/text/hex.h"
#include "platform/base/codec.h"
#include "platform/base/paths.h"
#include "sim/farm/farmdesc.h"
#include "sim/farm/farmstate.h"
#include "sim/gateway/gateway.h"
#include "sim/gateway/http_server.h"
#include "sim/rdpserver/rdpserver.h"

namespace {

struct Options {
    std::string config;
    int gatewayPort = 0;
    std::string stateDir;
    std::string logRequests;
    std::string printZepUrl;
    std::string user;
    int rdpPort = 0;
    std::string scenario;
    std::string record;
    std::string shellLog;
    bool resumeSessions = false;
};

std::string profileValue(const zep::sim::KeyValues& values, std::string_view key) {
    for (const auto& [k, v] : values) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

// The server log-on a launch of the application carries: the application's own
// values, else the farm's.
std::string loginValue(const zep::sim::FarmDescription& farm, const zep::sim::FarmApp* app,
                       std::string_view key) {
    if (app) {
        const std::string own = profileValue(app->profile, key);
        if (!own.empty()) {
            return own;
        }
    }
    return profileValue(farm.profileDefaults, key);
}

// The remote shell's check of a log-on: the start program must be the shell command
// line, the server log-on the one the gateway handed out for that session, and the
// farm user the one the session was issued to.
zep::sim::rdp::ShellFault checkLogon(const zep::sim::FarmDescription& farm,
                                     const zep::sim::FarmState& state,
                                     const zep::sim::rdp::LogonRequest& request) {
    using zep::sim::rdp::ShellFault;
    const ShellFault badUser{ShellFault::Kind::AuthError, zep::sim::rdp::ShellStage::Auth, 309};
    if (!request.shellLineOk || !zep::sim::rdp::shellLineFault(request.shell).empty()) {
        return badUser;
    }
    // /U: carries the farm user as the client decoded it from the profile (the start
    // program arrives as UTF-8); the profile's hexadecimal form is not a user name.
    const zep::sim::FarmApp* app = nullptr;
    const zep::sim::FarmUser* user = nullptr;
    if (const auto ticket = state.findSession(request.shell.sessionId)) {
        if (request.shell.farmUser != ticket->user) {
            return badUser;
        }
        app = farm.findApp(ticket->appId);
        user = farm.findUser(ticket->user);
    } else {
        // A profile the agent wrote carries no session id: the farm user of the
        // command line names whose session this is, and it must be one of the farm's.
        user = farm.findUser(request.shell.farmUser);
        if (user == nullptr) {
            return badUser;
        }
    }
    if (request.user != loginValue(farm, app, "Login_User") ||
        request.password != loginValue(farm, app, "Login_PassWord")) {
        return badUser;
    }
    // A user's fault was checked when the farm file was loaded.
    return user ? zep::sim::rdp::parseShellFault(user->shellFault).value_or(ShellFault{})
                : ShellFault{};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zep::sim;
    Options opt;
    CLI::App cli{"zep-farmsim: web gateway of a simulated farm, on loopback"};
    cli.add_option("--config", opt.config, "farm description file")->required();
    cli.add_option("--gateway-port", opt.gatewayPort, "gateway port, 0 for a free one")
        ->check(CLI::Range(0, 65535));
    cli.add_option("--state", opt.stateDir, "folder for state that survives a restart");
    cli.add_option("--log-requests", opt.logRequests, "append every request target to FILE");
    cli.add_option("--print-zep-url", opt.printZepUrl,
                   "print the ZEP:// URL of application APP_ID for --user and exit");
    cli.add_option("--user", opt.user, "user for --print-zep-url");
    cli.add_option("--rdp-port", opt.rdpPort, "RDP port, 0 for a free one")
        ->check(CLI::Range(0, 65535));
    cli.add_option("--scenario", opt.scenario, "script played on every RDP connection");
    cli.add_option("--record", opt.record, "write every channel message clients send to FILE");
    cli.add_option("--shell-log", opt.shellLog,
                   "write every shell event clients send, decoded, and each connection's "
                   "traffic to FILE");
    cli.add_flag("--resume-sessions", opt.resumeSessions,
                 "give a client that reconnects after a dropped connection its session back");
    CLI11_PARSE(cli, argc, argv);

    FarmLoad load = loadFarm(opt.config);
    if (!load.farm) {
        std::cerr << "zep-farmsim: " << opt.config << ": " << load.error << "\n";
        return 2;
    }
    FarmDescription& farm = *load.farm;
    for (const auto& user : farm.users) {
        if (!zep::sim::rdp::parseShellFault(user.shellFault)) {
            std::cerr << "zep-farmsim: " << opt.config << ": [User:" << user.name
                      << "] ShellFault is not a fault: " << user.shellFault << "\n";
            return 2;
        }
    }
    for (const auto& app : farm.apps) {
        if (!zep::sim::rdp::parseShellFault(app.shellFault)) {
            std::cerr << "zep-farmsim: " << opt.config << ": [App:" << app.id
                      << "] ShellFault is not a fault: " << app.shellFault << "\n";
            return 2;
        }
    }
    // Profile fields must decode with the client's constants: the farm file may pin
    // them, otherwise they are this installation's.
    if (!farm.hasCodecSection) {
        farm.codec = zep::platform::codecParams();
    }
    FarmState state(opt.stateDir);
    GatewayOptions gatewayOptions;
    if (!opt.printZepUrl.empty()) {
        const Gateway gateway(farm, state, gatewayOptions);
        const FarmUser* user = farm.findUser(opt.user);
        const FarmApp* app = farm.findApp(opt.printZepUrl);
        if (!user || !app || opt.gatewayPort == 0) {
            std::cerr << "zep-farmsim: --print-zep-url needs a known application, a known "
                         "--user and the --gateway-port the gateway listens on\n";
            return 2;
        }
        std::cout << gateway.zepUrl("127.0.0.1:" + std::to_string(opt.gatewayPort), *user, *app)
                  << std::endl;
        return 0;
    }

    // Signals are taken by sigwait below; every thread started from here on inherits
    // the mask, so none of them is interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // The RDP server first: launch profiles name its address.
    zep::sim::rdp::RdpServerConfig rdpConfig;
    rdpConfig.port = static_cast<std::uint16_t>(opt.rdpPort);
    rdpConfig.stateDir = !opt.stateDir.empty() ? std::filesystem::path(opt.stateDir)
                                               : zep::platform::stateDir() / "farmsim";
    rdpConfig.recordFile = opt.record;
    rdpConfig.shellLogFile = opt.shellLog;
    rdpConfig.resumeDroppedSessions = opt.resumeSessions;
    rdpConfig.checkLogon = [&farm, &state](const zep::sim::rdp::LogonRequest& request) {
        return checkLogon(farm, state, request);
    };
    rdpConfig.findApp = [&farm](std::string_view id) -> std::optional<zep::sim::rdp::RemoteApp> {
        const FarmApp* app = farm.findApp(id);
        if (!app) {
            return std::nullopt;
        }
        return zep::sim::rdp::RemoteApp{
            app->name,
            zep::sim::rdp::parseShellFault(app->shellFault).value_or(zep::sim::rdp::ShellFault{})};
    };
    rdpConfig.findSeamlessApp =
        [&farm](std::string_view id) -> std::optional<zep::sim::rdp::SeamlessApp> {
        const FarmApp* app = farm.findApp(id);
        if (!app) {
            return std::nullopt;
        }
        return zep::sim::rdp::SeamlessApp{app->id, app->name, app->iconBytes, app->refuseClose};
    };
    rdpConfig.askDesktop = profileValue(farm.profileDefaults, "Screen_FULL") == "3";
    rdpConfig.seamlessDesktop = rdpConfig.askDesktop;
    rdpConfig.seamlessCodePage = farm.codePage;
    if (!opt.scenario.empty()) {
        std::ifstream in(opt.scenario, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const auto parsed = zep::sim::rdp::parseScenario(text.str());
        if (!in || !parsed.ok) {
            std::cerr << "zep-farmsim: " << opt.scenario << ": "
                      << (in ? parsed.error : std::string("cannot read")) << "\n";
            return 2;
        }
        rdpConfig.scenario = parsed.steps;
    }
    zep::sim::rdp::RdpServer rdp(std::move(rdpConfig));
    std::string rdpError;
    if (!rdp.start(rdpError)) {
        std::cerr << "zep-farmsim: RDP server: " << rdpError << "\n";
        return 1;
    }
    gatewayOptions.rdpAddress = "127.0.0.1:" + std::to_string(rdp.port());
    const Gateway gateway(farm, state, gatewayOptions);

    RequestLog log;
    if (!opt.logRequests.empty() && !log.open(opt.logRequests)) {
        std::cerr << "zep-farmsim: cannot open " << opt.logRequests << "\n";
        return 2;
    }
    GatewayServer server(gateway, log);
    const int port = server.bind(opt.gatewayPort);
    if (port <= 0) {
        std::cerr << "zep-farmsim: cannot listen on 127.0.0.1:" << opt.gatewayPort << "\n";
        return 1;
    }
    std::thread serving([&server] { server.run(); });
    server.waitUntilServing();

    std::vector<std::pair<std::string, std::string>> listening = {
        {"gateway", "127.0.0.1:" + std::to_string(port)}, {"rdp", gatewayOptions.rdpAddress}};
    std::string ready = "READY";
    for (const auto& [name, address] : listening) {
        ready += " " + name + "=" + address;
    }
    std::printf("%s\n", ready.c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    serving.join();
    rdp.stop();
    return 0;
}
