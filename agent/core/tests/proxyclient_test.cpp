/*
 * Drives TProxyClient and resolveProxy against a loopback HTTP server whose reply text each test
 * sets before a call, and which keeps the target of the last request it served. The two recorded
 * queries show each command going out as a GET on ZEPAGENT.xgi carrying CMD, Language and User.
 * The reply is read as bracketed sections of key=value lines, and the [RESULT] section's result
 * becomes GatewayReply::result. The tests cover how a farm's proxy block becomes a connection
 * proxy, which outputs each command fills or leaves alone, and how absent, oversized, garbled or
 * truncated replies all come back as gateway::kNoReply.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "agent/core/UnitProxyClient.h"
#include "testing/loopback_http.h"

namespace zep::agent {
namespace {

// A gateway stand-in on loopback whose reply the test sets; it records the last query.
class ScriptedGateway {
  public:
    ScriptedGateway() {
        // The pattern matches every path, so any command gets reply_. The handler reads reply_
        // only when a request arrives, so calling reply() between calls changes only the next
        // answer.
        server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            lastTarget_ = req.target;
            res.set_content(reply_, "text/plain");
        });
        http_.start();
    }
    void reply(std::string text) { reply_ = std::move(text); }
    const std::string& lastTarget() const { return lastTarget_; }
    // Points the farm at this server's loopback port over plain http; its user name is the one the
    // expected query strings carry.
    farm::TFarm farm() const {
        farm::TFarm f;
        f.Farmprotocol = "http";
        f.FarmHost = "127.0.0.1";
        f.FarmPort = http_.port();
        f.UserName = "alice";
        f.DefaultAppID = "APP1";
        return f;
    }

  private:
    zep::testing::LoopbackHttp<> http_;
    // Bound from http_, which is declared first and so is built before this reference is taken;
    // declaring server_ first would bind it to an unbuilt object.
    httplib::Server& server_ = http_.server();
    std::string reply_;
    std::string lastTarget_;
};

TEST(ResolveProxy, FollowsTheFarmProxyBlock) {
    using Kind = platform::HttpProxy::Kind;
    const platform::SystemProxy desktop{"desk", 3128};
    // Read row by row: with ProxySystem the block's own host and port are ignored, and the desktop
    // proxy is used, or none when the desktop has none. An HTTP proxy asks for basic
    // authentication only when the user field is non-empty, and a blank password does not count.
    // SOCKS4 with a user becomes SOCKS4a, and a bare ProxyType of 7 gives Kind::None.
    const struct {
        farm::TProxySettings block;
        std::optional<platform::SystemProxy> desktop;
        Kind kind;
        std::string host;
        int port;
        bool basicAuth;
    } cases[] = {
        {{farm::ProxyNone, "p", 1, "u", "w"}, desktop, Kind::None, "", 0, false},
        {{farm::ProxySystem, "p", 1, "u", "w"}, desktop, Kind::Http, "desk", 3128, false},
        {{farm::ProxySystem, "p", 1, "u", "w"}, std::nullopt, Kind::None, "", 0, false},
        {{farm::ProxyHttp, "p", 8080, "", " "}, desktop, Kind::Http, "p", 8080, false},
        {{farm::ProxyHttp, "p", 8080, "u", ""}, desktop, Kind::Http, "p", 8080, true},
        {{farm::ProxySocks4, "s", 1080, "", ""}, desktop, Kind::Socks4, "s", 1080, false},
        {{farm::ProxySocks4, "s", 1080, "u", ""}, desktop, Kind::Socks4a, "s", 1080, false},
        {{farm::ProxySocks5, "s", 1080, "u", "w"}, desktop, Kind::Socks5, "s", 1080, false},
        {{7, "p", 1, "u", "w"}, desktop, Kind::None, "", 0, false},
    };
    for (const auto& c : cases) {
        const platform::HttpProxy p = resolveProxy(c.block, c.desktop);
        EXPECT_EQ(p.kind, c.kind) << c.block.ProxyType;
        EXPECT_EQ(p.host, c.host) << c.block.ProxyType;
        EXPECT_EQ(p.port, c.port) << c.block.ProxyType;
        EXPECT_EQ(p.basicAuth, c.basicAuth) << c.block.ProxyType;
    }
}

TEST(TProxyClient, AppListReplacesThePasswordForOneTimeCodesWhateverTheResult) {
    ScriptedGateway gateway;
    TProxyClient client(2052, 936);
    farm::TFarm f = gateway.farm();
    f.Auth_Type = farm::AuthOneTimeCode;
    f.PassWord = "typed";
    gateway.reply("[RESULT]\nresult=7\nMsgID=3\nMsgDesc=bad\n[dynpwd]\ndynpwd=OTP123\n");
    std::vector<gateway::TApplicationRecord> records{gateway::TApplicationRecord{}};
    int charset = 0;
    // records starts non-empty so the test can see that getAppList empties it even though the
    // reply fails. charset starts at 0 and must stay there because the result is 7, not 0.
    const GatewayReply r = client.getAppList(f, 2052, records, charset);
    EXPECT_EQ(r.result, 7);
    EXPECT_EQ(r.msgId, "3");
    EXPECT_EQ(r.msgDesc, "bad");
    EXPECT_EQ(f.PassWord, "OTP123");
    EXPECT_TRUE(records.empty()) << "cleared first";
    EXPECT_EQ(charset, 0) << "set on success only";
    // The query carries the password as typed, before the reply replaced it, and AuthType=3 from
    // the one-time-code setting. Language=ZH-CN matches the 2052 given both to the client and to
    // getAppList.
    EXPECT_EQ(gateway.lastTarget(),
              "/ZEPAGENT.xgi?CMD=GETAppList&Language=ZH-CN&User=alice&PWD=typed&AuthFlag="
              "&AuthType=3&Policy=");
}

TEST(TProxyClient, ApplicationDownloadAndUnreadableReplies) {
    ScriptedGateway gateway;
    TProxyClient client(1033, 1252);
    const farm::TFarm f = gateway.farm();
    profile::ReadOptions options;
    options.localDriveList = "C1";

    // A successful reply with a [DownLoad] section means an update is required. The result becomes
    // kUpdateNeeded, and msgDesc becomes the farm's base URL joined to the section's URL with a
    // slash.
    gateway.reply("[RESULT]\nresult=0\n[DownLoad]\nURL=Download.XGI?pram=Client\n");
    profile::TZEPFile record;
    GatewayReply r = client.getApplication(f, options, record);
    EXPECT_EQ(r.result, gateway::kUpdateNeeded);
    EXPECT_EQ(r.msgDesc, gateway::baseUrl(f) + "/Download.XGI?pram=Client");
    EXPECT_TRUE(record.App_ID.empty()) << "no launch record for a required update";

    // A body with no [RESULT] section is treated like no connection at all: kNoReply with the
    // kCannotConnect text.
    gateway.reply("no result here");
    r = client.getApplication(f, options, record);
    EXPECT_EQ(r.result, gateway::kNoReply);
    EXPECT_EQ(r.msgDesc, gateway::kCannotConnect);

    // Even with ProxyNone, the launch record must copy the whole block, host, port and credentials
    // included.
    farm::TFarm withProxy = f;
    withProxy.Proxy = {farm::ProxyNone, "kept", 9, "pu", "pw"};
    gateway.reply(
        "[RESULT]\nresult=0\n[Application]\nApp_ID=APP1\n[Server]\nServer_Address=10.0.0.5:3389\n");
    r = client.getApplication(withProxy, options, record);
    EXPECT_EQ(r.result, gateway::kOk);
    EXPECT_EQ(record.App_ID, "APP1");
    EXPECT_EQ(record.ServerHost, "10.0.0.5");
    // Server_Address is split at the colon into a host and a numeric port.
    EXPECT_EQ(record.ServerPort, 3389);
    EXPECT_EQ(record.Farm.Proxy, withProxy.Proxy) << "the farm's proxy block travels with it";
}

TEST(TProxyClient, NoHostOrNoGatewayGivesMinusOne) {
    TProxyClient client(2052, 936);
    farm::TFarm f;
    // authType starts at 5, so the last check shows that none of the failed calls wrote it.
    int authType = 5;
    EXPECT_EQ(client.getAuthType(f, authType).result, gateway::kNoReply) << "empty host";
    {
        // The server lives only inside this block. Afterwards the farm still names its port, but
        // nothing listens there.
        ScriptedGateway gone;
        f = gone.farm();
    }
    EXPECT_EQ(client.getAuthType(f, authType).result, gateway::kNoReply) << "nobody listens";
    std::string body;
    EXPECT_EQ(client.getAutoLogin(f, "A", body), gateway::kNoReply);
    EXPECT_EQ(authType, 5);
}

TEST(TProxyClient, HostileRepliesGiveTheirResultCodes) {
    ScriptedGateway gateway;
    TProxyClient client(2052, 936);
    farm::TFarm f = gateway.farm();
    int authType = -1;
    const struct {
        std::string body;
        int result;
    } cases[] = {
        {std::string(100u << 20, 'x'), gateway::kNoReply},  // far beyond the reply cap
        {std::string("\x00\xff[RESULT\x01\nresult=0", 24), gateway::kNoReply},
        {"[RESULT]\nresult=", gateway::kNoReply},  // truncated
        {"[RESULT]\nresult=0\n[Farm]\nAuthType=", gateway::kOk},
        {"", gateway::kNoReply},
    };
    // The first row is 100u << 20, or 104,857,600 bytes, of 'x', well past the reply cap. The
    // garbled row's explicit length of 24 keeps its leading NUL byte. An empty AuthType value
    // still gives kOk but leaves authType alone.
    for (const auto& c : cases) {
        gateway.reply(c.body);
        // Only the first 40 bytes name a failing row, so the huge body is never printed whole.
        EXPECT_EQ(client.getAuthType(f, authType).result, c.result) << c.body.substr(0, 40);
    }
    EXPECT_EQ(authType, -1) << "never set from a reply without a usable AuthType";
}

TEST(TProxyClient, SimpleCommandsReadTheirOutputs) {
    ScriptedGateway gateway;
    TProxyClient client(2052, 936);
    const farm::TFarm f = gateway.farm();
    // One reply holds every output, so each command is checked on reading its own key: Version,
    // PwdPolicy, and AuthType from [Farm].
    gateway.reply("[RESULT]\nresult=0\nVersion=4.3.1.0\nPwdPolicy=8,y,y,y,n\n[Farm]\nAuthType=2\n");
    int authType = -1;
    EXPECT_EQ(client.getAuthType(f, authType).result, 0);
    EXPECT_EQ(authType, 2);
    std::string version;
    EXPECT_EQ(client.getClientExeVer(f, version).result, 0);
    EXPECT_EQ(version, "4.3.1.0");
    std::string policy;
    EXPECT_EQ(client.getPwdPolicy(f, policy).result, 0);
    EXPECT_EQ(policy, "8,y,y,y,n");
    // rePwd sends the old and both new passwords as 32-hex-digit digests, not as typed. The two
    // new fields are equal because both were "new".
    EXPECT_EQ(client.rePwd(f, "old", "new", "new").result, 0);
    EXPECT_EQ(gateway.lastTarget(),
              "/ZEPAGENT.xgi?CMD=RePWD&Language=ZH-CN&User=alice"
              "&OldPwd=149603e6c03516362a8da23f624db945&NewPwd1=22af645d1859cb5ca6da0c484f1f37ea"
              "&NewPwd2=22af645d1859cb5ca6da0c484f1f37ea");
}

}  // namespace
}  // namespace zep::agent
