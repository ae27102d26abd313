/*
 * Checks RemoteShell's event sequences without any network. FakeOutput turns each ShellOutput call
 * into a short string, so each test can compare the whole call list at once. farmApps gives four
 * known applications, three of which carry a start fault. The tests drive a shell through
 * playLogon, playReconnect and onClientText, then read calls, ended, loggedOff, shellStarted and
 * runningApps. The constructor's second argument is the number carried by the 2000 and 8000
 * events: 7 gives "2000/7" and 5 gives "8000/5". The last test parses fault texts with
 * parseShellFault.
 */
#include "sim/rdpserver/remoteshell.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/channel/message.h"

namespace zep::sim::rdp {
namespace {

namespace cev = channel::event;

// "EVENT/PARAM" per event sent, "show NAME", "end CODE", "client ID".
class FakeOutput : public ShellOutput {
  public:
    // EventId as four hex digits and Param1 in decimal, so BROKEN's code shows as "4003/1157".
    void sendShellEvent(const channel::TShellServerMsg& msg) override {
        char text[32];
        std::snprintf(text, sizeof text, "%04X/%d", msg.EventId, msg.Param1);
        calls.push_back(text);
    }
    // The document path comes last, so an empty one leaves a trailing space, as in "show NOTEPAD
    // Notepad ".
    void showApp(const std::string& id, const std::string& name, const std::string& doc) override {
        calls.push_back("show " + id + " " + name + " " + doc);
    }
    // Error info in decimal: 0x10 shows as "end 16".
    void endConnection(std::uint32_t errorInfo) override {
        calls.push_back("end " + std::to_string(errorInfo));
    }
    // The event id is in decimal here, unlike sendShellEvent: "client 1024" is event 0x400 and
    // "client 4100" is 0x1004.
    void clientEvent(const channel::TShellClientMsg& msg) override {
        calls.push_back("client " + std::to_string(msg.EventId));
    }
    void log(const std::string&) override {}
    std::vector<std::string> calls;
};

std::string clientText(std::uint16_t id, std::string text1 = {}) {
    channel::TShellClientMsg msg;
    msg.EventId = id;
    msg.Text1 = std::move(text1);
    return channel::ShellClientMsgText(msg);
}

// Each id maps to a display name and the fault its start hits; ids not listed are unknown.
AppLookup farmApps() {
    return [](std::string_view id) -> std::optional<RemoteApp> {
        if (id == "NOTEPAD") {
            return RemoteApp{"Notepad", {}};
        }
        if (id == "BROKEN") {
            return RemoteApp{"Broken", {ShellFault::Kind::AppFails, ShellStage::AppStart, 1157}};
        }
        if (id == "HANGS") {
            return RemoteApp{"Hangs", {ShellFault::Kind::Silent, ShellStage::AppStart, 0}};
        }
        if (id == "CRASHES") {
            return RemoteApp{"Crashes", {ShellFault::Kind::ErrorInfo, ShellStage::AppStart, 0x10}};
        }
        return std::nullopt;
    };
}

TEST(RemoteShell, LogonStagesPerUserFault) {
    using K = ShellFault::Kind;
    using S = ShellStage;
    struct Case {
        ShellFault fault;
        std::vector<std::string> calls;
    };
    // Each fault stops or ends the log-on at its stage. Silent at Auth sends nothing, and Silent
    // at ShellStart stops after 4000. A Logon drop ends with 0 right after 1000, and ErrorInfo at
    // ShellLoad ends with its code after 2000.
    const Case cases[] = {
        {{}, {"1000/0", "2000/7", "4000/0", "4001/0"}},
        {{K::AuthError, S::Auth, 309}, {"1000/309"}},
        {{K::AuthError, S::Auth, 314}, {"1000/314"}},
        {{K::SeveralAccounts, S::Auth, 0}, {"1001/0"}},
        {{K::Silent, S::Auth, 0}, {}},
        {{K::Silent, S::ShellStart, 0}, {"1000/0", "2000/7", "4000/0"}},
        {{K::Drop, S::Logon, 0}, {"1000/0", "end 0"}},
        {{K::ErrorInfo, S::ShellLoad, 0x10}, {"1000/0", "2000/7", "end 16"}},
    };
    // A fresh output and shell per case; the fault kind's number labels a failing case.
    for (const Case& c : cases) {
        FakeOutput out;
        RemoteShell shell(out, 7, c.fault, farmApps());
        shell.playLogon();
        EXPECT_EQ(out.calls, c.calls) << static_cast<int>(c.fault.kind);
    }
}

TEST(RemoteShell, StartRequestsAndLogoff) {
    struct Case {
        std::string app;
        std::vector<std::string> calls;
    };
    // Only NOTEPAD shows a window. The others answer with 4003 and a code (2 for an unknown id,
    // 1157 from BROKEN's fault), stay silent, or end with 0x10.
    const Case cases[] = {
        {"NOTEPAD", {"show NOTEPAD Notepad ", "4002/0", "4004/0"}},
        {"NOSUCHAPP", {"4003/2"}},
        {"BROKEN", {"4003/1157"}},
        {"HANGS", {}},
        {"CRASHES", {"end 16"}},
    };
    for (const Case& c : cases) {
        FakeOutput out;
        RemoteShell shell(out, 1, {}, farmApps());
        shell.onClientText(clientText(cev::StartApp, c.app));
        EXPECT_EQ(out.calls, c.calls) << c.app;
    }

    // Events the shell does not handle itself go out through clientEvent. Logoff sends 3000/0 and
    // ends with 12.
    FakeOutput out;
    RemoteShell shell(out, 1, {}, farmApps());
    shell.onClientText(clientText(cev::WorkArea));
    shell.onClientText(clientText(cev::Traffic));
    shell.onClientText("Wi4HAAAA");  // too short for a shell event: ignored
    shell.onClientText(clientText(cev::Logoff));
    EXPECT_EQ(out.calls,
              (std::vector<std::string>{"client 1024", "client 4100", "3000/0", "end 12"}));
    EXPECT_TRUE(shell.ended());
}

TEST(RemoteShell, AsksForTheDesktopAfterTheShellStarted) {
    FakeOutput out;
    RemoteShell shell(out, 3, {}, farmApps(), true);
    shell.playLogon();
    EXPECT_EQ(out.calls,
              (std::vector<std::string>{"1000/0", "2000/3", "4000/0", "4001/0", "0801/0"}));
}

std::string startText(const std::string& app, std::int32_t param1) {
    channel::TShellClientMsg msg;
    msg.EventId = cev::StartApp;
    msg.Text1 = app;
    msg.Param1 = param1;
    return channel::ShellClientMsgText(msg);
}

TEST(RemoteShell, RequestsResentAfterAReconnection) {
    FakeOutput out;
    RemoteShell shell(out, 5, {}, farmApps(), true);
    // NOTEPAD already counts as running when the reconnect is played.
    shell.adoptRunningApps({"NOTEPAD"});
    shell.playReconnect();
    EXPECT_TRUE(shell.shellStarted());
    // A re-sent request for a running application gets its answer, not a second window;
    // one that did not run yet starts; a first request always starts.
    shell.onClientText(startText("NOTEPAD", 1));
    shell.onClientText(startText("NOSUCHAPP", 1));
    shell.onClientText(clientText(cev::Reconnected));
    shell.onClientText(startText("NOTEPAD", 0));
    // playReconnect sends 8000/5 and 0801/0. The re-sent NOTEPAD is answered without "show",
    // NOSUCHAPP gets 4003/2, and Reconnected is passed on as 32768 (0x8000). The first-time
    // NOTEPAD request opens a window.
    EXPECT_EQ(out.calls, (std::vector<std::string>{"8000/5", "0801/0", "4002/0", "4004/0", "4003/2",
                                                   "client 32768", "show NOTEPAD Notepad ",
                                                   "4002/0", "4004/0"}));
    // A reconnect does not count as logging off; the Logoff message does.
    EXPECT_FALSE(shell.loggedOff());
    shell.onClientText(clientText(cev::Logoff));
    EXPECT_TRUE(shell.loggedOff());
}

TEST(RemoteShell, RemembersItsApplications) {
    FakeOutput out;
    RemoteShell shell(out, 1, {}, farmApps());
    EXPECT_FALSE(shell.shellStarted());
    shell.playLogon();
    EXPECT_TRUE(shell.shellStarted());
    shell.onClientText(startText("NOTEPAD", 0));
    shell.onClientText(startText("BROKEN", 0));
    // BROKEN's start failed, so only NOTEPAD is remembered.
    EXPECT_EQ(shell.runningApps(), (std::set<std::string>{"NOTEPAD"}));
    // A silenced session never counts as started.
    FakeOutput silentOut;
    RemoteShell silent(silentOut, 1, {ShellFault::Kind::Silent, ShellStage::ShellStart, 0},
                       farmApps());
    silent.playLogon();
    EXPECT_FALSE(silent.shellStarted());
    silent.playReconnect();
    // playReconnect on a silenced shell adds nothing to its three log-on events.
    EXPECT_EQ(silentOut.calls, (std::vector<std::string>{"1000/0", "2000/1", "4000/0"}));
}

TEST(RemoteShell, RefusedUserGetsNoApplication) {
    FakeOutput out;
    RemoteShell shell(out, 1, {ShellFault::Kind::AuthError, ShellStage::Auth, 309}, farmApps());
    shell.playLogon();
    shell.onClientText(clientText(cev::StartApp, "NOTEPAD"));
    // After a refused log-on, a start request gets no answer and no window.
    EXPECT_EQ(out.calls, std::vector<std::string>{"1000/309"});
}

}  // namespace
}  // namespace zep::sim::rdp

namespace zep::sim::rdp {
namespace {

TEST(ShellFaultText, ReadsTheFarmFileForms) {
    using K = ShellFault::Kind;
    // Empty text means no fault. A kind takes a code (decimal or 0x hex), a stage name, or both,
    // per its own form; text that does not fit gives nullopt.
    const struct {
        const char* text;
        std::optional<ShellFault> fault;
    } cases[] = {
        {"", ShellFault{}},
        {"auth:309", ShellFault{K::AuthError, ShellStage::Auth, 309}},
        {"accounts", ShellFault{K::SeveralAccounts, ShellStage::Auth, 0}},
        {"appfails:0x5", ShellFault{K::AppFails, ShellStage::AppStart, 5}},
        {"silent:shellstart", ShellFault{K::Silent, ShellStage::ShellStart, 0}},
        {"drop:logon", ShellFault{K::Drop, ShellStage::Logon, 0}},
        {"errorinfo:logoff:0x10", ShellFault{K::ErrorInfo, ShellStage::Logoff, 0x10}},
        {"auth", std::nullopt},
        {"auth:", std::nullopt},
        {"auth:30x", std::nullopt},
        {"silent:never", std::nullopt},
        {"errorinfo:logon", std::nullopt},
        {"accounts:1", std::nullopt},
        {"crash", std::nullopt},
    };
    // Parsing must succeed exactly when a fault is expected, and then kind, stage and code are
    // compared one by one.
    for (const auto& c : cases) {
        const auto parsed = parseShellFault(c.text);
        ASSERT_EQ(parsed.has_value(), c.fault.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->kind, c.fault->kind) << c.text;
            EXPECT_EQ(parsed->stage, c.fault->stage) << c.text;
            EXPECT_EQ(parsed->code, c.fault->code) << c.text;
        }
    }
}

}  // namespace
}  // namespace zep::sim::rdp
