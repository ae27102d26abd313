/*
 * Tests TSignInFlow, which signs in to a farm, fetches its catalogue, refreshes and launches. It
 * runs against a loopback gateway that gives the same successful reply to every command. The
 * fixture's runner only queues each request; answer() runs the oldest one and hands back its
 * delivery unrun, so a test can sign out or switch farm between the request and the moment its
 * answer reaches the flow. Reports records each front-end callback in order, and a FarmStore in a
 * temporary folder shows whether anything was stored. Later tests cover the catalogue cap, a
 * failing token step and where the catalogue charset comes from.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <deque>

#include "agent/core/signinflow.h"
#include "common/farm/address.h"
#include "testing/loopback_http.h"
#include "testing/tempdir.h"

namespace zep::agent {
namespace {

using testing::TempDir;
using testing::writeFile;

// A gateway on loopback that answers every command with one catalogue (by default of
// one application) and, for one-time codes, the replacement password.
class CatalogueGateway {
  public:
    // Every reply has result=0, the replacement password OTP-NEW, and a dirList whose one folder
    // lists the APPS section; apps is pasted into that section as given.
    explicit CatalogueGateway(std::string apps = "1=APP1\n[APP1]\napp_id=APP1\nName=Notes\n") {
        http_.server().Get(R"(/.*)", [apps](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "[RESULT]\nresult=0\n[dynpwd]\ndynpwd=OTP-NEW\n[dirList]\n1=DIR_NULL\n"
                "[DIR_NULL]\napplist=APPS\n[APPS]\n" +
                    apps,
                "text/plain");
        });
        http_.start();
    }
    // One-time-code authentication makes a successful sign-in swap the password for the reply's
    // OTP-NEW. Two farms that differ only in host share this server yet have different addresses
    // and folders.
    farm::TFarm farm(const std::string& host) const {
        farm::TFarm f;
        f.Farmprotocol = "http";
        f.FarmHost = host;
        f.FarmPort = http_.port();
        f.Auth_Type = farm::AuthOneTimeCode;
        f.UserName = "alice";
        return f;
    }

  private:
    zep::testing::LoopbackHttp<> http_;
};

class PlainSecrets : public farm::ISecretBox {
  public:
    // Sealing is only a "sealed:" prefix, so stored secrets stay readable to the test.
    std::optional<std::string> protect(std::string_view clear) override {
        return "sealed:" + std::string(clear);
    }
    // Strips the seven-character "sealed:" prefix; a blob without it fails to unseal.
    std::optional<std::string> unprotect(std::string_view blob) override {
        return blob.starts_with("sealed:") ? std::optional(std::string(blob.substr(7)))
                                           : std::nullopt;
    }
};

// Records what the flow reports.
struct Reports : ISignInFrontEnd {
    std::vector<std::string> calls;
    // Set to the arrived list's size, then overwritten by catalogueCut with the number kept.
    size_t records = 0;
    bool launchDropped = false;

    bool updateAvailable(int, const std::string&) override {
        calls.push_back("updateAvailable");
        return true;
    }
    void tokenFailed(const TokenFailure&) override { calls.push_back("tokenFailed"); }
    void appListFailed(const GatewayReply&) override { calls.push_back("appListFailed"); }
    void appListArrived(const std::vector<gateway::TApplicationRecord>& r) override {
        calls.push_back("appListArrived");
        records = r.size();
    }
    void catalogueCut(size_t kept) override {
        calls.push_back("catalogueCut");
        records = kept;
    }
    void appListFinished(bool) override { calls.push_back("appListFinished"); }
    void signInEnded(bool signedIn) override {
        calls.push_back(signedIn ? "signedIn" : "notSignedIn");
    }
    // A null outcome marks a launch whose answer was dropped.
    void launchEnded(const std::string&, const LaunchOutcome* outcome) override {
        calls.push_back("launchEnded");
        launchDropped = outcome == nullptr;
    }
};

// The window's arrangement with the worker made visible: the request runs when the
// test says, and its answer is handed back later, as a worker's answer is queued for
// the UI thread.
class SignInFlow : public ::testing::Test {
  public:
    // store_ and flow_ are built from other members, so declaration order matters: flow_ comes
    // last, after the store, current farm, reports and queue it points at. The runner pushes each
    // piece of work onto pending_ instead of running it.
    SignInFlow()
        : store_(data_.path(), secrets_),
          flow_({.client = std::make_shared<TProxyClient>(2052, 936),
                 .store = &store_,
                 .farm = &current_,
                 .codePage = 936,
                 .catalogueCharset = 2052,
                 .tokenModule = {},
                 .runner = [this](TSignInFlow::Work work) { pending_.push_back(std::move(work)); }},
                reports_) {}

    // Runs the oldest request and returns its answer, not yet delivered.
    std::function<void()> answer() {
        // Calling work() makes the gateway request now and returns the closure that would deliver
        // its answer to the flow.
        EXPECT_FALSE(pending_.empty());
        TSignInFlow::Work work = std::move(pending_.front());
        pending_.pop_front();
        return work();
    }

    // A panel sign-in with typed credentials and no update check.
    void signIn() {
        flow_.signIn(
            {.checkUpdate = false, .fromPanel = true, .user = "alice", .password = "123456"});
    }

    // Nothing stored, and nothing in either farm's folder.
    void expectStoreUntouched() {
        // The stored farm list and auto farm must be empty, and each farm's folder must be absent
        // or empty.
        std::vector<std::string> list;
        std::string autoAddress;
        store_.readFarmList(list, autoAddress);
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(store_.readAutoFarm().Address.empty());
        for (const auto& f : {farmA_, farmB_}) {
            const auto folder = store_.farmFolder(farm::FarmAddress(f));
            EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder))
                << folder;
        }
    }

    CatalogueGateway gateway_;
    TempDir data_;
    PlainSecrets secrets_;
    farm::FarmStore store_;
    farm::TFarm farmA_ = gateway_.farm("127.0.0.1");
    farm::TFarm farmB_ = gateway_.farm("localhost");
    farm::TFarm current_ = farmA_;
    Reports reports_;
    std::deque<TSignInFlow::Work> pending_;
    TSignInFlow flow_;
};

TEST_F(SignInFlow, AnAnswerInTimeSignsInAndStoresTheFarm) {
    signIn();
    answer()();
    EXPECT_EQ(reports_.calls,
              (std::vector<std::string>{"appListArrived", "appListFinished", "signedIn"}));
    EXPECT_EQ(reports_.records, 1u);
    // LoginState 2 marks the farm signed in, and the auto farm stored is farm A's address.
    EXPECT_EQ(current_.LoginState, 2);
    EXPECT_EQ(current_.PassWord, "OTP-NEW");
    EXPECT_EQ(store_.readAutoFarm().Address, farm::FarmAddress(farmA_));
    // A refresh while signed in is delivered too.
    flow_.refresh();
    answer()();
    EXPECT_EQ(reports_.calls.back(), "appListFinished");
}

TEST_F(SignInFlow, AnAnswerAfterSignOutOrFarmSwitchChangesNothing) {
    const struct {
        const char* name;
        std::function<void(SignInFlow&)> interrupt;
    } cases[] = {
        {"sign-out",
         [](SignInFlow& t) {
             t.flow_.signOut();
             t.current_.LoginState = 0;
         }},
        // The window signs out when the farm dialog picks another farm.
        {"farm switch",
         [](SignInFlow& t) {
             t.current_ = t.farmB_;
             t.current_.PassWord = "b-password";
             t.flow_.signOut();
         }},
        // The farm record alone tells that the answer is for another farm.
        {"farm switch without sign-out",
         [](SignInFlow& t) {
             t.current_ = t.farmB_;
             t.current_.PassWord = "b-password";
         }},
    };
    // Each case starts again from farm A with fresh reports. The store is shared across cases,
    // which works only because no case may write to it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        current_ = farmA_;
        reports_ = {};
        signIn();
        // The request has been made against farm A, but its answer is held back until after the
        // interruption.
        std::function<void()> late = answer();
        c.interrupt(*this);
        // The snapshot is taken after the interruption, so the late answer must leave the farm
        // exactly as the interruption left it.
        const farm::TFarm before = current_;
        late();
        EXPECT_TRUE(reports_.calls.empty());
        EXPECT_EQ(current_.LoginState, before.LoginState);
        EXPECT_EQ(current_.PassWord, before.PassWord);
        EXPECT_EQ(current_.FarmHost, before.FarmHost);
        expectStoreUntouched();
    }
}

TEST_F(SignInFlow, ALateRefreshOrLaunchAnswerIsDropped) {
    signIn();
    answer()();
    ASSERT_EQ(current_.LoginState, 2);

    // Both requests are made while signed in, and their answers are held until after sign-out.
    flow_.refresh();
    std::function<void()> refreshed = answer();
    flow_.launch("APP1");
    std::function<void()> launched = answer();
    flow_.signOut();
    current_.LoginState = 0;
    reports_ = {};
    refreshed();
    EXPECT_TRUE(reports_.calls.empty());
    EXPECT_EQ(current_.LoginState, 0);
    // A dropped launch still reports launchEnded, with no outcome, whereas a dropped refresh
    // reports nothing.
    launched();
    EXPECT_EQ(reports_.calls, std::vector<std::string>{"launchEnded"});
    EXPECT_TRUE(reports_.launchDropped);

    // While signed in the launch's answer comes through.
    signIn();
    // reports_ is not reset here, so it must be this launch's report that sets launchDropped back
    // to false.
    answer()();
    flow_.launch("APP1");
    answer()();
    EXPECT_FALSE(reports_.launchDropped);
}

TEST(SignInFlowCatalogue, AListBeyondTheCapArrivesCutAndSaysSo) {
    std::string apps;
    // The loop runs from 0 through kCatalogueCap, giving one entry more than the cap, so exactly
    // one is cut.
    for (size_t i = 0; i <= gateway::kCatalogueCap; ++i) {
        apps += "k=A" + std::to_string(i) + "\n";
    }
    CatalogueGateway gateway(apps);
    farm::TFarm current = gateway.farm("127.0.0.1");
    Reports reports;
    // With no store and the inline runner, each request and its delivery happen inside the call,
    // so refresh() has reported everything by the time it returns.
    TSignInFlow flow({.client = std::make_shared<TProxyClient>(2052, 936),
                      .store = nullptr,
                      .farm = &current,
                      .codePage = 936,
                      .catalogueCharset = 2052,
                      .tokenModule = {},
                      .runner = TSignInFlow::inlineRunner()},
                     reports);
    flow.refresh();
    EXPECT_EQ(reports.calls,
              (std::vector<std::string>{"appListArrived", "catalogueCut", "appListFinished"}));
    EXPECT_EQ(reports.records, gateway::kCatalogueCap);
}

// A token that cannot answer ends the attempt signed out, the automatic one too: the
// next attempt takes the PIN the user types instead of the stored one that failed.
TEST_F(SignInFlow, AFailedTokenStepSignsOut) {
    for (const int loginState : {0, 1}) {
        SCOPED_TRACE(loginState);
        current_ = farmA_;
        current_.Auth_Type = farm::AuthTokenStored;
        current_.PIN = "MTIzNA==";
        current_.LoginState = loginState;
        reports_ = {};
        signIn();
        // The token step fails before any gateway request is made, as the empty queue shows, and
        // the farm ends signed out with nothing stored.
        EXPECT_EQ(reports_.calls, std::vector<std::string>{"tokenFailed"});
        EXPECT_EQ(current_.LoginState, 0);
        EXPECT_TRUE(pending_.empty());
        expectStoreUntouched();
    }
}

TEST(CatalogueCharset, ComesFromTheLanguageFile) {
    const struct {
        const char* font;
        int charset;
    } cases[] = {
        {"[FONT]\r\ncharset=1028\r\n", 1028},
        {"[FONT]\r\ncharset=1033\r\n", 1033},
        {"[FONT]\r\nName=Sans\r\n", 2052},
        {"[FONT]\r\ncharset=big5\r\n", 2052},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Resource.ini names L as the default language and points it at Lang.ini, whose [FONT]
        // charset gives the result. A missing or non-numeric charset gives 2052.
        writeFile(dir / "Resource.ini", "[DefaultLanguage]\r\nLG=L\r\n[L]\r\nIniPath=Lang.ini\r\n");
        writeFile(dir / "Lang.ini", c.font);
        // The system language does not decide it.
        for (const int systemLanguage : {2052, 1028}) {
            const lang::AgentLanguage language(dir / "Resource.ini", systemLanguage);
            EXPECT_EQ(catalogueCharset(language), c.charset) << c.font << systemLanguage;
        }
    }
}

}  // namespace
}  // namespace zep::agent
