// zep-farmsim: the farm the tests and the demo talk to, on loopback only.
//
//   zep-farmsim --config FILE [--gateway-port N] [--state DIR] [--log-requests FILE]
//   zep-farmsim --config FILE --print-zep-url APP_ID --user NAME --gateway-port N
//
// When every server listens it prints one line, "READY" followed by name=address
// pairs, and flushes it: tests wait for that line instead of sleeping. It ends with
// status 0 on SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/codec.h"
#include "sim/farm/farmdesc.h"
#include "sim/farm/farmstate.h"
#include "sim/gateway/gateway.h"
#include "sim/gateway/http_server.h"

namespace {

struct Options {
    std::string config;
    int gatewayPort = 0;
    std::string stateDir;
    std::string logRequests;
    std::string printZepUrl;
    std::string user;
};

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
    CLI11_PARSE(cli, argc, argv);

    FarmLoad load = loadFarm(opt.config);
    if (!load.farm) {
        std::cerr << "zep-farmsim: " << opt.config << ": " << load.error << "\n";
        return 2;
    }
    FarmDescription& farm = *load.farm;
    // Profile fields must decode with the client's constants: the farm file may pin
    // them, otherwise they are this installation's.
    if (!farm.hasCodecSection) {
        farm.codec = zep::platform::codecParams();
    }
    FarmState state(opt.stateDir);
    // Extension point: the RDP server's address goes here once it listens.
    GatewayOptions gatewayOptions;
    const Gateway gateway(farm, state, gatewayOptions);

    if (!opt.printZepUrl.empty()) {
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

    // One name=address pair per server; the RDP server adds "rdp" when it exists.
    std::vector<std::pair<std::string, std::string>> listening = {
        {"gateway", "127.0.0.1:" + std::to_string(port)}};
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
    return 0;
}
