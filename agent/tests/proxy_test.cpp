// The gateway client through real proxies to the farm simulator: squid for HTTP proxies
// and the desktop's proxy, dante for SOCKS 4 and SOCKS 5 with a user name, and our own
// SOCKS 4/4A server where the bytes the client sent matter. Every proxy is a private
// instance on loopback.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "agent/core/UnitProxyClient.h"
#include "common/farm/address.h"
#include "testing/farmsim.h"
#include "testing/process.h"
#include "testing/proxies.h"
#include "testing/tempdir.h"

namespace zep::agent {
namespace {

using zep::testing::DanteProxy;
using zep::testing::freeLoopbackPort;
using zep::testing::readFile;
using zep::testing::Socks4Stub;
using zep::testing::SquidProxy;
using zep::testing::TempDir;

// The variables a desktop proxy is read from; a test sets exactly the ones it names and
// gives the caller's values back at its end.
class ProxyVariables {
  public:
    explicit ProxyVariables(const std::map<std::string, std::string>& values = {}) {
        for (const char* name : kNames) {
            if (const char* value = std::getenv(name)) {
                saved_[name] = value;
            }
            unsetenv(name);
        }
        for (const auto& [name, value] : values) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ProxyVariables() {
        for (const char* name : kNames) {
            unsetenv(name);
        }
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ProxyVariables(const ProxyVariables&) = delete;
    ProxyVariables& operator=(const ProxyVariables&) = delete;

  private:
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    std::map<std::string, std::string> saved_;
};

class Proxies : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<zep::testing::FarmSim>(
            zep::testing::FarmSimOptions{.config = ZEP_DEMO_FARM,
                                         .requestLog = dir_ / "requests.log",
                                         .extra = {"--gateway-port", "0"}});
        const std::string ready = sim_->readyLine();
        const size_t at = ready.find("gateway=127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << "no READY line: " << ready;
        gatewayPort_ = sim_->gatewayPort();
    }

    void TearDown() override {
        // The request log is written as requests come, so nothing of a graceful stop is
        // needed; and a SIGTERM that comes right after READY may go unheard.
        if (sim_) {
            sim_->stop(SIGKILL);
        }
    }

    // The demo user's farm behind the given proxy block.
    farm::TFarm farm(farm::TProxySettings proxy, std::string host = "127.0.0.1") const {
        farm::TFarm f;
        f.Proxy = std::move(proxy);
        f.Farmprotocol = "http";
        f.FarmHost = std::move(host);
        f.FarmPort = gatewayPort_;
        f.UserName = "demo";
        f.PassWord = "fd6138204c4eb1dd19e63896c1557e27";  // MD5 of "Demo1234"
        f.Auth_Type = farm::AuthPassword;
        f.Policy = farm::PasswordComposition("Demo1234");
        return f;
    }

    // GETAUTHTYPE; on success the demo farm's method must have arrived.
    int authType(const farm::TFarm& f) {
        int type = -1;
        const GatewayReply reply = client_.getAuthType(f, type);
        if (reply.result == gateway::kOk) {
            EXPECT_EQ(type, farm::AuthPassword);
        }
        return reply.result;
    }

    // GETAppList; on success the demo catalogue must have arrived.
    int appList(const farm::TFarm& f) {
        farm::TFarm copy = f;
        std::vector<gateway::TApplicationRecord> records;
        int charset = 0;
        const GatewayReply reply = client_.getAppList(copy, 936, records, charset);
        if (reply.result == gateway::kOk) {
            EXPECT_FALSE(records.empty());
        }
        return reply.result;
    }

    size_t gatewayRequests() const {
        std::istringstream in(readFile(dir_ / "requests.log"));
        size_t count = 0;
        for (std::string line; std::getline(in, line);) {
            ++count;
        }
        return count;
    }

    TempDir dir_;
    std::unique_ptr<zep::testing::FarmSim> sim_;
    int gatewayPort_ = 0;
    TProxyClient client_{1033, 936};
    // No proxy variable of the caller's leaks into a test.
    ProxyVariables noVariables_;
};

TEST_F(Proxies, DirectConnectionsIgnoreTheProxyFields) {
    // Proxy fields that would fail if they were used.
    const int closed = freeLoopbackPort();
    for (const int type : {int{farm::ProxyNone}, int{farm::ProxySystem}, 7}) {
        SCOPED_TRACE(type);
        const auto f = farm({type, "127.0.0.1", closed, "u", "p"});
        EXPECT_EQ(authType(f), gateway::kOk);
        EXPECT_EQ(appList(f), gateway::kOk);
    }
    EXPECT_EQ(gatewayRequests(), 6u);
}

TEST_F(Proxies, HttpProxyAuthenticatesOnlyWithCredentials) {
    SquidProxy authed(std::vector<SquidProxy::User>{{"alice", "s3cret"}});
    SquidProxy open;
    const struct {
        SquidProxy* proxy;
        std::string user;
        std::string password;
        int result;
        // The access log line: user as squid authenticated it, status, and the
        // Proxy-Authorization header as it arrived.
        std::string logged;
    } cases[] = {
        {&authed, "alice", "s3cret", gateway::kOk, R"(alice 200 "Basic YWxpY2U6czNjcmV0")"},
        {&authed, "alice", "wrong", gateway::kNoReply, " 407 "},
        // Blank credentials send none: the authenticating proxy refuses, the open one
        // sees no header at all.
        {&authed, " ", "\t", gateway::kNoReply, R"(- 407 "-")"},
        {&open, " ", "", gateway::kOk, R"(- 200 "-")"},
        {&open, "", "", gateway::kOk, R"(- 200 "-")"},
        // A password alone is enough to authenticate.
        {&open, "", "s3cret", gateway::kOk, R"(- 200 "Basic OnMzY3JldA==")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("user '" + c.user + "' password '" + c.password + "'");
        const size_t before = c.proxy->accessLog().size();
        EXPECT_EQ(
            authType(farm({farm::ProxyHttp, "127.0.0.1", c.proxy->port(), c.user, c.password})),
            c.result);
        ASSERT_TRUE(c.proxy->waitForLogLines(before + 1)) << "the request never reached squid";
        const std::string line = c.proxy->accessLog().back();
        EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    }

    // The whole query of a signed-in command goes through the proxy unchanged.
    const size_t before = authed.accessLog().size();
    EXPECT_EQ(appList(farm({farm::ProxyHttp, "127.0.0.1", authed.port(), "alice", "s3cret"})),
              gateway::kOk);
    ASSERT_TRUE(authed.waitForLogLines(before + 1));
    EXPECT_NE(
        authed.accessLog().back().find(
            "/ZEPAGENT.xgi?CMD=GETAppList&Language=EN&User=demo"
            "&PWD=fd6138204c4eb1dd19e63896c1557e27&AuthFlag=&AuthType=0&Policy=8%2Cy%2Cy%2Cy%2Cn"),
        std::string::npos)
        << authed.accessLog().back();
}

TEST_F(Proxies, SystemProxyComesFromTheEnvironment) {
    SquidProxy squid;
    const std::string at = "127.0.0.1:" + std::to_string(squid.port());
    const struct {
        std::map<std::string, std::string> variables;
        bool proxied;
    } cases[] = {
        {{}, false},
        {{{"http_proxy", "http://" + at + "/"}}, true},
        {{{"HTTP_PROXY", at}}, true},
        // Credentials in the variable are not used: the desktop's proxy is anonymous.
        {{{"all_proxy", "http://bob:pw@" + at}}, true},
    };
    for (const auto& c : cases) {
        const ProxyVariables variables(c.variables);
        SCOPED_TRACE(c.variables.empty() ? "none" : c.variables.begin()->second);
        const size_t before = squid.accessLog().size();
        // The farm's own proxy fields are not the desktop's.
        EXPECT_EQ(authType(farm({farm::ProxySystem, "127.0.0.1", 1, "alice", "s3cret"})),
                  gateway::kOk);
        if (c.proxied) {
            ASSERT_TRUE(squid.waitForLogLines(before + 1)) << "the request never reached squid";
            EXPECT_NE(squid.accessLog().back().find(R"(- 200 "-")"), std::string::npos)
                << squid.accessLog().back();
        } else {
            EXPECT_EQ(squid.accessLog().size(), before);
        }
    }
}

TEST_F(Proxies, Socks4WithoutUserName) {
    // A real SOCKS 4 server takes the request...
    DanteProxy dante(DanteProxy::Method::None);
    EXPECT_EQ(authType(farm({farm::ProxySocks4, "127.0.0.1", dante.port(), "", "pw"})),
              gateway::kOk);
    EXPECT_TRUE(dante.waitForLogLine("127.0.0.1." + std::to_string(gatewayPort_))) << dante.log();

    // ...and the bytes are plain SOCKS 4: the address, no user id, no host name.
    Socks4Stub stub;
    EXPECT_EQ(appList(farm({farm::ProxySocks4, "127.0.0.1", stub.port(), "", "pw"})), gateway::kOk);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].version, 4);
    EXPECT_EQ(requests[0].command, 1);
    EXPECT_EQ(requests[0].port, gatewayPort_);
    EXPECT_EQ(requests[0].address, "127.0.0.1");
    EXPECT_EQ(requests[0].userId, "");
    EXPECT_EQ(requests[0].hostName, "");
}

TEST_F(Proxies, Socks4aCarriesTheUserIdAndTheHostName) {
    Socks4Stub stub;
    EXPECT_EQ(
        authType(farm({farm::ProxySocks4, "127.0.0.1", stub.port(), "zepuser", "pw"}, "localhost")),
        gateway::kOk);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].version, 4);
    EXPECT_EQ(requests[0].command, 1);
    EXPECT_EQ(requests[0].port, gatewayPort_);
    EXPECT_EQ(requests[0].address.rfind("0.0.0.", 0), 0u) << requests[0].address;
    EXPECT_NE(requests[0].address, "0.0.0.0");
    EXPECT_EQ(requests[0].userId, "zepuser");
    EXPECT_EQ(requests[0].hostName, "localhost") << "the proxy resolves the farm's name";
}

TEST_F(Proxies, Socks5WithUserNameAndPassword) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "dante checks SOCKS 5 user names against system accounts; creating "
                        "the test account needs root";
    }
    const auto account = zep::testing::ensureSocksAccount();
    ASSERT_TRUE(account);
    DanteProxy dante(DanteProxy::Method::UserName);
    const struct {
        std::string user;
        std::string password;
        int result;
    } cases[] = {
        {account->name, account->password, gateway::kOk},
        {account->name, "wrong", gateway::kNoReply},
        {"", "", gateway::kNoReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("user '" + c.user + "' password '" + c.password + "'");
        EXPECT_EQ(
            authType(farm({farm::ProxySocks5, "127.0.0.1", dante.port(), c.user, c.password})),
            c.result);
    }
    EXPECT_TRUE(dante.waitForLogLine("username%" + account->name + "@")) << dante.log();
}

TEST_F(Proxies, RefusedProxyGivesMinusOne) {
    // The gateway itself answers: only the proxy refuses.
    ASSERT_EQ(authType(farm({})), gateway::kOk);
    const int closed = freeLoopbackPort();
    const ProxyVariables variables({{"http_proxy", "http://127.0.0.1:" + std::to_string(closed)}});
    const farm::TProxySettings blocks[] = {
        {farm::ProxySystem, "", 0, "", ""},
        {farm::ProxyHttp, "127.0.0.1", closed, "", ""},
        {farm::ProxyHttp, "127.0.0.1", closed, "alice", "s3cret"},
        {farm::ProxySocks4, "127.0.0.1", closed, "", ""},
        {farm::ProxySocks4, "127.0.0.1", closed, "zepuser", ""},
        {farm::ProxySocks5, "127.0.0.1", closed, "", ""},
        {farm::ProxySocks5, "127.0.0.1", closed, "zepproxy", "pw"},
    };
    for (const auto& block : blocks) {
        SCOPED_TRACE("type " + std::to_string(block.ProxyType) + " user '" + block.ProxyUser + "'");
        EXPECT_EQ(authType(farm(block)), gateway::kNoReply);
        EXPECT_EQ(appList(farm(block)), gateway::kNoReply);
    }
    EXPECT_EQ(gatewayRequests(), 1u) << "nothing went around the proxy";
}

}  // namespace
}  // namespace zep::agent
