// ZepClient: the session client. One remote application session per process, started
// with a launch profile (".zep"), a ".QVT" file or a "ZEP://" web-launch address.
//
//   ZepClient <profile | file.qvt | ZEP://...> [/open <document>]
//   ZepClient --headless [--json] [--accept-new-certificate] [--trust-launch] <same arguments>
//   ZepClient --help | --version
//
// Exit codes: 0 after a normal end (or nothing to open), 1 after an error (a box was
// shown, or there is no display for the window).

#include <algorithm>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "client/ClientMain.h"
#include "client/session/headless.h"
#include "common/update/version.h"
#include "platform/base/debugswitches.h"
#include "platform/base/display.h"
#include "platform/rdp/rdpcontrol.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto given = [&args](const char* option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    if (given("--help")) {
        std::cout
            << "usage: ZepClient PROFILE.zep | FILE.qvt | ZEP://... [/open DOCUMENT]\n"
               "       ZepClient --headless [--json] [--accept-new-certificate] [--trust-launch] "
               "<the same>\n"
               "       ZepClient --help | --version\n";
        return 0;
    }
    if (given("--version")) {
        std::cout << "ZepClient " << zep::update::agentVersionText() << "\n";
        return 0;
    }
    // Without an argument there is nothing to open.
    if (args.empty()) {
        return 0;
    }
    if (args.front() != "--headless" && !zep::platform::displayAvailable()) {
        std::cerr << zep::platform::noDisplayMessage("ZepClient")
                  << "; ZepClient --headless runs a session without one\n";
        return 1;
    }
    // FreeRDP's one-time preparation runs while the profile is read. Every way out of
    // main joins it: the process must not end (and run the libraries' exit handlers)
    // while it is still at work.
    const std::jthread warmUp([] { zep::platform::rdp::warmUpRdpBackend(); });
    zep::platform::initDebugLog(zep::log::Deliverable::ZepClient);
    if (args.front() == "--headless") {
        bool acceptNew = false;
        bool trustLaunch = false;
        std::vector<std::string> rest;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--json") {
                continue;
            }
            if (args[i] == "--accept-new-certificate") {
                acceptNew = true;
                continue;
            }
            if (args[i] == "--trust-launch") {
                trustLaunch = true;
                continue;
            }
            rest.push_back(args[i]);
        }
        if (rest.empty()) {
            return 0;
        }
        return zep::client::runHeadless(argc, argv, rest, acceptNew, trustLaunch);
    }
    return zep::client::runClientWindow(argc, argv, args);
}
