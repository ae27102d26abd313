// FreeRDP names its loggers in one list that it grows without a lock: a name asked for
// the first time on one thread while another thread reads the list can crash the
// process. The client and the server register every name up front; this test watches
// every name FreeRDP asks for while a client and a server connection run side by side
// and requires each to be registered already.

#include <dlfcn.h>
#include <winpr/wlog.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "platform/rdp/loggers.h"
#include "sim/rdpserver/rdpserver.h"
#include "sim/rdpserver/tests/rdpclient.h"
#include "testing/tempdir.h"

namespace {

std::mutex& askedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& asked() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

// Stands in front of WinPR's WLog_Get for the whole test program: notes the name and
// hands the call on.
extern "C" wLog* WLog_Get(LPCSTR name) {
    using Get = wLog* (*)(LPCSTR);
    static const Get next = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "WLog_Get"));
    if (name != nullptr) {
        std::lock_guard lock(askedMutex());
        asked().insert(name);
    }
    return next ? next(name) : nullptr;
}

namespace zep::sim::rdp {
namespace {

TEST(FreeRdpLoggers, EveryNameASessionAsksForIsRegisteredBeforehand) {
    zep::testing::TempDir temp;
    RdpServerConfig config;
    config.stateDir = temp / "state";
    config.log = [](const std::string&) {};
    RdpServer server(std::move(config));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    testing::RdpTestClient client;
    testing::RdpTestClient::Options options;
    options.port = server.port();
    options.user = "user";
    options.password = "password";
    options.startProgram = "not a shell";
    ASSERT_TRUE(client.connect(options, error)) << error;
    // The shell's first event: both sides have run their handshakes and a channel.
    ASSERT_TRUE(client.pumpUntil([&] { return !client.received("CSML").empty(); }));
    server.stop();

    std::lock_guard lock(askedMutex());
    ASSERT_FALSE(asked().empty()) << "the watch in front of WLog_Get saw nothing";
    for (const std::string& name : asked()) {
        EXPECT_TRUE(platform::rdp::isRegisteredFreeRdpLogger(name)) << name;
    }
}

}  // namespace
}  // namespace zep::sim::rdp
