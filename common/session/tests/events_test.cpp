/*
 * Drives SessionStateMachine through sequences of server events, timers and user requests, and
 * checks the calls it makes on a FakeView. The fake records those calls as short strings, such as
 * "step:", "progress:", "timer:name:ms", "start:id=doc/param1", "error:" and "close". Each case
 * feeds events through funOnSessionStateChanged and drains the recorded calls with take() before
 * the step under test. It then compares the next batch exactly, so both the set and the order of
 * view calls are part of the contract. The file also checks the disconnect-reason tables, and how
 * start requests are queued around the shell start and reconnection. The watchdog, logoff and
 * close-delay timers are covered too.
 */
#include "common/session/events.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/session/tests/fake_view.h"

namespace zep::session {
namespace {

using testing::FakeView;
using Calls = std::vector<std::string>;
using Events = std::vector<std::pair<uint16_t, int32_t>>;

// The stages of a normal start, each with its parameter.
const Events kToConnected = {{event::Connecting, 0}, {event::Connected, 0}};
// The full prefix that leaves the shell running; LogonOk's parameter 3 becomes the server session
// number, which later tests read back.
const Events kToShell = {{event::Connecting, 0},   {event::Connected, 0},
                         {event::AuthStep, 0},     {event::LogonOk, 3},
                         {event::LoadingShell, 0}, {event::ShellStarted, 0}};

class SessionEvents : public ::testing::Test {
  protected:
    // Members are built in declaration order, view before machine, so machine gets a reference to
    // a finished view; the back pointer is set once both exist.
    SessionEvents() { view.machine = &machine; }

    // Runs the events and returns what they asked of the view.
    Calls run(const Events& events) {
        for (const auto& [code, param] : events) {
            // Each event is fed in order; the calls of all of them come back in one batch.
            machine.funOnSessionStateChanged(code, param);
        }
        return view.take();
    }
    void prepare(const Events& events) {
        run(events);
        // Drops the recorded calls through run and the log lines here, so the next check sees only
        // what follows.
        view.logs.clear();
    }

    FakeView view;
    SessionStateMachine machine{view};
};

TEST_F(SessionEvents, BeginConnectionQueuesTheProfileRequestAndShowsReading) {
    // The profile's request is queued, not sent, because no ShellStarted has arrived yet.
    machine.beginConnection("APP01", "\\\\tsclient\\C\\a.txt");
    EXPECT_EQ(view.take(), (Calls{"step:ZEPReading", "style:Connect", "progress:10,5,10"}));
    EXPECT_EQ(machine.startRequests().lines(),
              (std::deque<std::string>{"APP01=\\\\tsclient\\C\\a.txt"}));
    EXPECT_FALSE(machine.shellStarted());
}

// Every progress stage of a session, from the state its prefix leaves behind.
TEST_F(SessionEvents, StagesShowTheirProgress) {
    struct Case {
        const char* name;
        Events prefix;
        std::pair<uint16_t, int32_t> event;
        Calls expected;
    };
    // A repeated Connecting, LogonOk or LoadingShell shows nothing once the shell runs, while a
    // repeated AuthStep only closes the progress dialog.
    const Case cases[] = {
        {"connecting", {}, {event::Connecting, 0}, {"step:ZEPConnecting", "progress:20,5,80"}},
        {"connecting while the shell runs", kToShell, {event::Connecting, 0}, {}},
        {"connected",
         {},
         {event::Connected, 0},
         {"step:ZEPConnected", "progress:80,5,100", "ime+", "timer:Watchdog:30000"}},
        {"authentication start",
         kToConnected,
         {event::AuthStep, 0},
         {"style:Logon", "progress:1,5,80", "step:ZEPReadyAuth", "timer:Watchdog:30000"}},
        {"authentication while the shell runs", kToShell, {event::AuthStep, 0}, {"progress:close"}},
        {"logon",
         kToConnected,
         {event::LogonOk, 7},
         {"step:ZEPLogonOK", "progress:100", "step:ZEPInitShell", "progress:1,5,95"}},
        {"logon while the shell runs", kToShell, {event::LogonOk, 7}, {}},
        {"loading the shell",
         kToConnected,
         {event::LoadingShell, 0},
         {"style:Logon", "step:ZEPLoadShell", "progress:1,5,95", "timer:Watchdog:30000"}},
        {"loading the shell while it runs", kToShell, {event::LoadingShell, 0}, {}},
        {"application loaded",
         kToShell,
         {event::AppLoaded, 0},
         {"progress:100", "timer:ProgressClose:100"}},
        {"application shown",
         kToShell,
         {event::AppShown, 0},
         {"progress:100", "progress:close", "timer:Speed:1000"}},
        {"server hides the window", kToShell, {event::HideWindow, 0}, {"hide"}},
        {"logged off", kToShell, {event::LoggedOff, 0}, {"hide", "progress:close"}},
        {"unknown code", kToConnected, {0x1234, 9}, {}},
    };
    for (const Case& c : cases) {
        FakeView v;
        // A fresh view and machine per case keep earlier cases from leaking state; the prefix's
        // own calls are discarded by take() before the event under test.
        SessionStateMachine m(v);
        v.machine = &m;
        for (const auto& [code, param] : c.prefix) {
            m.funOnSessionStateChanged(code, param);
        }
        v.take();
        m.funOnSessionStateChanged(c.event.first, c.event.second);
        EXPECT_EQ(v.take(), c.expected) << c.name;
        // lastEvent takes the event's code even for an unknown code that makes no calls.
        EXPECT_EQ(m.lastEvent(), c.event.first) << c.name;
        EXPECT_FALSE(v.closed) << c.name;
    }
}

TEST_F(SessionEvents, ShellStartShowsTheWindowAndSendsQueuedRequests) {
    machine.beginConnection("APP01", "doc");
    prepare({{event::Connecting, 0},
             {event::Connected, 0},
             {event::AuthStep, 0},
             {event::LogonOk, 3},
             {event::LoadingShell, 0}});
    // The window is shown before the queued request goes out with param1 0, and the watchdog is
    // armed again for the application's own events.
    EXPECT_EQ(run({{event::ShellStarted, 0}}),
              (Calls{"cursor:app", "step:ZEPStartingShellOK", "show", "start:APP01=doc/0",
                     "progress:1,5,95", "timer:Watchdog:30000", "timer:Speed:1000"}));
    EXPECT_TRUE(machine.shellStarted());
    EXPECT_TRUE(machine.startRequests().empty());
    // The session number is the parameter of the earlier LogonOk.
    EXPECT_EQ(machine.serverSessionNumber(), 3);

    // Later requests (a second launch joining the session) go out at once.
    machine.QueueStartRequest("APP02", "");
    // Once the shell runs, a new request bypasses the queue and is sent with param1 0 at once.
    EXPECT_EQ(view.take(), (Calls{"start:APP02=/0"}));

    // The application is up: the bar fills, then the dialog closes after a pause.
    EXPECT_EQ(run({{event::AppLoaded, 0}}), (Calls{"progress:100", "timer:ProgressClose:100"}));
    // AppLoaded stops the watchdog, and the ProgressClose timer then closes the dialog and
    // restores the cursor.
    EXPECT_FALSE(view.running(SessionTimer::Watchdog));
    machine.onTimer(SessionTimer::ProgressClose);
    EXPECT_EQ(view.take(), (Calls{"progress:close", "cursor:default"}));
}

TEST_F(SessionEvents, ReconnectionReshowsAndResendsWithTheReconnectFlag) {
    prepare(kToShell);
    // The connection drops and the control reconnects by itself; a launch joins
    // meanwhile.
    EXPECT_EQ(run({{event::Reconnecting, 1}}),
              (Calls{"ime-", "step:ZEPReconnecting(1)", "style:Connect", "progress:10,5,80"}));
    EXPECT_FALSE(view.running(SessionTimer::Speed));
    machine.QueueStartRequest("APP02", "d");
    // The reconnection's text stays while the control connects again.
    EXPECT_EQ(run({{event::Connecting, 0}}), Calls{});
    prepare({{event::Connected, 0}});

    // The request queued while disconnected goes out after the window is shown, flagged 1 as a
    // resend; the session number becomes 9.
    EXPECT_EQ(run({{event::Reconnected, 9}}),
              (Calls{"show", "start:APP02=d/1", "step:ZepReconnect(9)", "shell:32768",
                     "progress:close"}));
    EXPECT_TRUE(machine.shellStarted());
    // A reconnection resets the logon count to 0.
    EXPECT_EQ(machine.logonCount(), 0);
    EXPECT_EQ(machine.serverSessionNumber(), 9);
    EXPECT_FALSE(view.closed);
}

// The start requests among the view's calls.
Calls startsIn(const Calls& calls) {
    // Keeps only the start lines, so the check ignores the progress and timer calls around them.
    Calls starts;
    for (const std::string& call : calls) {
        if (call.starts_with("start:")) {
            starts.push_back(call);
        }
    }
    return starts;
}

// Start requests wait for the shell, go out once, and only those queued while the
// connection was down are sent after the reconnection, with Param1 1.
TEST_F(SessionEvents, StartRequestsWaitForTheShellAndAreSentOnce) {
    machine.beginConnection("APP01", "doc");
    machine.QueueStartRequest("APP02", "");
    view.take();
    for (const auto& [code, param] : kToShell) {
        // Nothing is sent before ShellStarted; then both requests go out in queue order with
        // param1 0.
        const Calls expected =
            code == event::ShellStarted ? Calls{"start:APP01=doc/0", "start:APP02=/0"} : Calls{};
        EXPECT_EQ(startsIn(run({{code, param}})), expected) << "event " << std::hex << code;
    }
    EXPECT_TRUE(machine.startRequests().empty());

    // The connection drops: a launch joining meanwhile waits for the reconnection, and
    // the requests sent before are not sent again.
    machine.funOnSessionStateChanged(event::Reconnecting, 1);
    machine.QueueStartRequest("APP03", "x.doc");
    prepare({{event::Connecting, 0}, {event::Connected, 0}});
    // Only APP03 waits: APP01 and APP02 left the queue when they were sent.
    EXPECT_EQ(machine.startRequests().size(), 1u);
    EXPECT_EQ(startsIn(run({{event::Reconnected, 4}})), (Calls{"start:APP03=x.doc/1"}));
    EXPECT_TRUE(machine.startRequests().empty());
}

TEST_F(SessionEvents, EveryEventStopsTheWatchdogAndIsLoggedAsTheLastEvent) {
    prepare({{event::Connected, 0}});
    // Connected arms the watchdog; the next event, whatever its code, stops it and leaves exactly
    // one log line.
    EXPECT_TRUE(view.running(SessionTimer::Watchdog));
    EXPECT_EQ(view.timers[SessionTimer::Watchdog], 30000);
    run({{event::LogonOk, 1}});
    EXPECT_FALSE(view.running(SessionTimer::Watchdog));
    EXPECT_EQ(view.logs,
              (std::vector<std::string>{"[funOnSessionStateChanged]Last ServerEvent=2000"}));
}

TEST_F(SessionEvents, WatchdogUsesTheConfiguredTimeout) {
    FakeView v;
    // logonTimeoutMs sets the watchdog interval in place of 30000.
    SessionStateMachine m(v, SessionTiming{.logonTimeoutMs = 5000});
    m.funOnSessionStateChanged(event::Connected, 0);
    EXPECT_EQ(v.timers[SessionTimer::Watchdog], 5000);
}

// The watchdog reports the stage that produced no further event, then closes.
TEST_F(SessionEvents, WatchdogReportsTheStalledStage) {
    struct Case {
        Events prefix;
        Calls box;  // the error box, if any
    };
    // Stalls after Connected, AuthStep and LoadingShell each name their own box; a stall after
    // LogonOk, or after a later Connecting, closes with no box, yet errorShown is still set.
    const Case cases[] = {
        {kToConnected, {"error:NotifyServiceError"}},
        {{{event::Connected, 0}, {event::AuthStep, 0}}, {"error:ZEPAuthLogonErr"}},
        {{{event::Connected, 0}, {event::AuthStep, 0}, {event::LoadingShell, 0}},
         {"error:ZepShellError"}},
        {{{event::Connected, 0}, {event::AuthStep, 0}, {event::LogonOk, 1}}, {}},
        {{{event::Connected, 0}, {event::Connecting, 0}}, {}},
    };
    for (const Case& c : cases) {
        FakeView v;
        SessionStateMachine m(v);
        v.machine = &m;
        for (const auto& [code, param] : c.prefix) {
            m.funOnSessionStateChanged(code, param);
        }
        // Read before the timer, since the watchdog itself then becomes the last event.
        const uint16_t stalled = m.lastEvent();
        v.take();
        m.onTimer(SessionTimer::Watchdog);
        Calls expected{"progress:close"};
        expected.insert(expected.end(), c.box.begin(), c.box.end());
        expected.insert(expected.end(), {"close", "closed"});
        EXPECT_EQ(v.take(), expected) << std::hex << stalled;
        EXPECT_TRUE(m.errorShown());
        EXPECT_EQ(m.lastEvent(), event::LogonWatchdog);
    }
}

TEST_F(SessionEvents, WatchdogAfterShellStartLogsTheSessionOffBeforeClosing) {
    prepare(kToShell);
    machine.onTimer(SessionTimer::Watchdog);
    // The window refuses to close while the shell runs: it asks for the logoff.
    EXPECT_EQ(view.take(), (Calls{"progress:close", "error:AppStartError", "close", "shell:8",
                                  "hide", "timer:Logoff:15000"}));
    // The Logoff timer disconnects locally when the server never confirms the logoff.
    machine.onTimer(SessionTimer::Logoff);
    EXPECT_EQ(view.take(), (Calls{"disconnect", "close", "closed"}));
}

TEST_F(SessionEvents, WatchdogAfterReconnectionNamesTheSessionNumber) {
    prepare({{event::Connected, 0}, {event::Reconnected, 12}});
    // The watchdog event carries Reconnected as the stalled stage, so the box names session number
    // 12 from the earlier Reconnected event.
    machine.funOnSessionStateChanged(event::LogonWatchdog, event::Reconnected);
    const Calls calls = view.take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "error:ReconnectError(12)");
}

TEST_F(SessionEvents, ErrorsShowTheirBoxAndClose) {
    struct Case {
        std::pair<uint16_t, int32_t> event;
        Calls expected;
        bool errorShown;
    };
    // FatalError picks its box from the parameter, with unknown values shown as an unknown error;
    // MultiAccount and the AuthStep failures show a box without setting errorShown, and AppFailed
    // resets the cursor and hides the window first.
    const Case cases[] = {
        {{event::FatalError, 2},
         {"progress:close", "error:ZEPSecurityOut", "close", "closed"},
         true},
        {{event::FatalError, 307}, {"progress:close", "error:NoAppExist", "close", "closed"}, true},
        {{event::FatalError, 5},
         {"progress:close", "error:ZEP_UnKnowError", "close", "closed"},
         true},
        {{event::MultiAccount, 0}, {"error:MSG_WINLOGON_MULTEACCOUNT", "close", "closed"}, false},
        {{event::AppFailed, 5},
         {"cursor:default", "hide", "progress:close", "error:AppRunError(5,sys5)", "close",
          "closed"},
         true},
        {{event::AuthStep, 3}, {"error:ZEPBadProtocol", "close", "closed"}, false},
        {{event::AuthStep, 4}, {"error:ZEPFileTTLTimeOut", "close", "closed"}, false},
        {{event::AuthStep, 308}, {"error:_ServerNotActive", "close", "closed"}, false},
        {{event::AuthStep, 309}, {"error:NoThisUser", "close", "closed"}, false},
        {{event::AuthStep, 310}, {"error:ErrConDb", "close", "closed"}, false},
        {{event::AuthStep, 312}, {"error:_WaitToInError", "close", "closed"}, false},
        {{event::AuthStep, 313}, {"error:AccountExisted", "close", "closed"}, false},
        {{event::AuthStep, 314}, {"error:AccountDisabled", "close", "closed"}, false},
        {{event::AuthStep, 315}, {"error:_OutSystemResource", "close", "closed"}, false},
        // Unlisted sub-codes close without a box.
        {{event::AuthStep, 311}, {"close", "closed"}, false},
        {{event::AuthStep, -1}, {"close", "closed"}, false},
    };
    for (const Case& c : cases) {
        FakeView v;
        SessionStateMachine m(v);
        v.machine = &m;
        // Connected comes first so the watchdog runs; every error must stop it.
        m.funOnSessionStateChanged(event::Connected, 0);
        v.take();
        m.funOnSessionStateChanged(c.event.first, c.event.second);
        EXPECT_EQ(v.take(), c.expected)
            << std::hex << c.event.first << " " << std::dec << c.event.second;
        EXPECT_EQ(m.errorShown(), c.errorShown) << c.event.second;
        EXPECT_TRUE(v.closed);
        EXPECT_FALSE(v.running(SessionTimer::Watchdog));
        EXPECT_EQ(m.lastEvent(), c.event.first);
    }
}

TEST_F(SessionEvents, SecondAuthenticationWithoutReconnectEndsTheSession) {
    prepare({{event::Connected, 0}, {event::AuthStep, 0}, {event::LogonOk, 1}});
    // A second AuthStep after a logon, with no reconnection in between, counts as logon 2 and ends
    // the session.
    EXPECT_EQ(run({{event::AuthStep, 0}}), (Calls{"error:ReconnectError2", "close", "closed"}));
    EXPECT_EQ(machine.logonCount(), 2);
    // Not stored: the last event is still the logon.
    EXPECT_EQ(machine.lastEvent(), event::LogonOk);
}

TEST_F(SessionEvents, ReconnectResetsTheLogonCount) {
    prepare({{event::Connected, 0}, {event::AuthStep, 0}, {event::Reconnected, 2}});
    // Reconnected reset the count and left the shell running, so this AuthStep only closes the
    // dialog; after LoggedOff the next AuthStep leaves the window open with the count at 1.
    EXPECT_EQ(run({{event::AuthStep, 0}}),
              (Calls{"progress:close"}));  // the reconnect left the shell running
    machine.funOnSessionStateChanged(event::LoggedOff, 0);
    run({{event::AuthStep, 0}});
    EXPECT_FALSE(view.closed);
    EXPECT_EQ(machine.logonCount(), 1);
}

TEST(DisconnectTables, KeysByExtendedReasonAndReason) {
    struct Case {
        int32_t reason;
        int32_t extended;
        std::string_view key;
    };
    // A non-zero extended reason decides first: 1 to 7 have their own keys, 8 and 0x1000 give the
    // generic text, and other values give the protocol error with its code; with 0 the reason
    // decides, and unlisted reasons such as 4 or -5 give the internal error.
    const Case cases[] = {
        {3, 1, "L_DisconnectRemoteByServerTool_ErrorMessage"},
        {3, 2, "L_LogoffRemoteByServer_ErrorMessage"},
        {3, 3, "L_DisconnectIdleTimeout_ErrorMessage"},
        {3, 4, "L_DisconnectLogonTimeout_ErrorMessage"},
        {3, 5, "L_DisconnectByOtherConnection_ErrorMessage"},
        {3, 6, "L_ServerOutOfMemory_ErrorMessage"},
        {3, 7, "L_ServerDeniedConnection_ErrorMessage"},
        {3, 8, "L_ErrMsg_Text"},
        {2308, 0x1000, "L_ErrMsg_Text"},
        {3, 0x1001, "L_ProtocolErrWITHCODE_ErrorMessage"},
        {3, -1, "L_ProtocolErrWITHCODE_ErrorMessage"},
        {0, 0, "L_ErrMsg_Text"},
        {1, 0, "L_ErrMsg_Text"},
        {2, 0, "L_ErrMsg_Text"},
        {3, 0, "L_DisconnectRemoteByServerTool_ErrorMessage"},
        {260, 0, "L_BadServerName_ErrorMessage"},
        {520, 0, "L_BadServerName_ErrorMessage"},
        {776, 0, "L_BadServerName_ErrorMessage"},
        {1288, 0, "L_BadServerName_ErrorMessage"},
        {1540, 0, "L_BadServerName_ErrorMessage"},
        {2052, 0, "L_BadServerName_ErrorMessage"},
        {262, 0, "L_LowMemory_ErrorMessage"},
        {518, 0, "L_LowMemory_ErrorMessage"},
        {774, 0, "L_LowMemory_ErrorMessage"},
        {1544, 0, "L_LowMemory_ErrorMessage"},
        {264, 0, "L_ConnectionTimeout_ErrorMessage"},
        {516, 0, "L_NotResponding_ErrorMessage"},
        {1796, 0, "L_NotResponding_ErrorMessage"},
        {772, 0, "L_NetworkErr_ErrorMessage"},
        {1028, 0, "L_NetworkErr_ErrorMessage"},
        {1030, 0, "L_SecurityErr_ErrorMessage"},
        {1542, 0, "L_SecurityErr_ErrorMessage"},
        {1798, 0, "L_SecurityErr_ErrorMessage"},
        {2310, 0, "L_SecurityErr_ErrorMessage"},
        {2566, 0, "L_SecurityErr_ErrorMessage"},
        {1032, 0, "L_IllegalServerName_ErrorMessage"},
        {1286, 0, "L_EncryptionError_ErrorMessage"},
        {2822, 0, "L_EncryptionError_ErrorMessage"},
        {3078, 0, "L_EncryptionError_ErrorMessage"},
        {3590, 0, "L_EncryptionError_ErrorMessage"},
        {1800, 0, "L_CannotLoopBackConnect_ErrorMessage"},
        {2308, 0, ""},
        {3080, 0, "L_DecompressionFailed_ErrorMessage"},
        {3334, 0, "L_ProtocolErr_ErrorMessage"},
        {10500, 0, "L_ProtocolErr_ErrorMessage"},
        {4, 0, "L_InternalErr_ErrorMessage"},
        {2824, 0, "L_InternalErr_ErrorMessage"},
        {-5, 0, "L_InternalErr_ErrorMessage"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(disconnectKey(c.reason, c.extended), c.key) << c.reason << "/" << c.extended;
    }
}

TEST(DisconnectTables, SilentDisconnects) {
    struct Case {
        int32_t reason;
        int32_t extended;
        bool silent;
    };
    // Among these cases a non-zero extended reason makes a disconnect shown, except 0x502 with 3;
    // with extended 0, reasons 2824, 1, 2 and 0x101 are silent and 0, 3, 0x103 and 2308 are not.
    const Case cases[] = {
        {2824, 0, true},  {1, 0, true},     {2, 0, true},      {0x101, 0, true},
        {0x502, 3, true}, {3, 0, false},    {0x103, 0, false}, {2308, 0, false},
        {1, 5, false},    {2824, 5, false}, {2, 5, false},     {0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSilentDisconnect(c.reason, c.extended), c.silent)
            << c.reason << "/" << c.extended;
    }
}

// A disconnect of a running session (last event: application loaded).
TEST_F(SessionEvents, DisconnectsOfARunningSession) {
    struct Case {
        int32_t reason;
        int32_t extended;
        Calls tail;  // after the common first steps
    };
    // A silent disconnect hides and closes with no info box.
    const Calls silent{"hide", "progress:close", "close", "closed"};
    // 0x502 is silent with extended 0 as well; 2308, whose table key is empty, is shown as a
    // network error, and an unknown reason such as 9999 as an internal error.
    const Case cases[] = {
        {2824, 0, silent},
        {1, 0, silent},
        {0x502, 0, silent},
        {1,
         5,
         {"progress:close", "hide", "info:L_DisconnectByOtherConnection_ErrorMessage", "close",
          "closed"}},
        {3,
         0,
         {"progress:close", "hide", "info:L_DisconnectRemoteByServerTool_ErrorMessage", "close",
          "closed"}},
        {264,
         0,
         {"progress:close", "hide", "info:L_ConnectionTimeout_ErrorMessage", "close", "closed"}},
        {9999, 0, {"progress:close", "hide", "info:L_InternalErr_ErrorMessage", "close", "closed"}},
        // The socket closed without a reason after the control's own tries.
        {2308, 0, {"progress:close", "hide", "info:L_NetworkErr_ErrorMessage", "close", "closed"}},
        {3,
         7,
         {"progress:close", "hide", "info:L_ServerDeniedConnection_ErrorMessage", "close",
          "closed"}},
        {3,
         0x1001,
         {"progress:close", "hide", "info:L_ProtocolErrWITHCODE_ErrorMessage(4097)", "close",
          "closed"}},
    };
    for (const Case& c : cases) {
        FakeView v;
        SessionStateMachine m(v);
        v.machine = &m;
        for (const auto& [code, param] : kToShell) {
            m.funOnSessionStateChanged(code, param);
        }
        m.funOnSessionStateChanged(event::AppLoaded, 0);
        v.take();
        // Set on the view before the disconnect, so the machine reads it together with the reason.
        v.extendedReason = c.extended;
        m.funOnSessionStateChanged(event::Disconnected, c.reason);
        Calls expected{"ime-"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(v.take(), expected) << c.reason << "/" << c.extended;
        // Every disconnect clears shellStarted and stops the Speed timer.
        EXPECT_FALSE(m.shellStarted());
        EXPECT_FALSE(v.running(SessionTimer::Speed));
        // The disconnect is never the last event.
        EXPECT_EQ(m.lastEvent(), event::AppLoaded);
    }
}

TEST_F(SessionEvents, SilentDisconnectAfterAnErrorBoxDoesNotCloseAgain) {
    prepare({{event::Connecting, 0}, {event::FatalError, 9}});
    ASSERT_TRUE(machine.errorShown());
    // The error box already closed the window, so a silent disconnect only hides and closes the
    // dialog, with no second close.
    EXPECT_EQ(run({{event::Disconnected, 2824}}), (Calls{"ime-", "hide", "progress:close"}));
}

// Right after the connected event the disconnect is final as any other (the control
// has stopped trying): a refusal by the server is named, a lost connection is one.
TEST_F(SessionEvents, DisconnectRightAfterConnectIsReportedByItsReasons) {
    struct Case {
        int32_t reason;
        int32_t extended;
        Calls expected;
    };
    const auto shown = [](const char* key) {
        return Calls{"ime-",  "progress:close", "hide", std::string("info:") + key,
                     "close", "closed"};
    };
    const Case cases[] = {
        {3, 7, shown("L_ServerDeniedConnection_ErrorMessage")},
        {3, 6, shown("L_ServerOutOfMemory_ErrorMessage")},
        {516, 0, shown("L_NotResponding_ErrorMessage")},
        {2308, 0, shown("L_NetworkErr_ErrorMessage")},
        {1, 0, {"ime-", "hide", "progress:close", "close", "closed"}},  // cancelled here
    };
    for (const Case& c : cases) {
        FakeView v;
        SessionStateMachine m(v);
        v.machine = &m;
        for (const auto& [code, param] : kToConnected) {
            m.funOnSessionStateChanged(code, param);
        }
        v.take();
        v.extendedReason = c.extended;
        m.funOnSessionStateChanged(event::Disconnected, c.reason);
        EXPECT_EQ(v.take(), c.expected) << c.reason << "/" << c.extended;
        EXPECT_TRUE(v.closed);
    }
}

TEST_F(SessionEvents, ReconnectionThatGivesUpReportsTheLostConnectionAtOnce) {
    prepare(kToShell);
    run({{event::Reconnecting, 1}, {event::Connecting, 0}, {event::Reconnecting, 2}});
    // ReconnectGaveUp shows nothing itself but becomes the last event, so the following 2308
    // disconnect is reported at once as a lost network.
    EXPECT_EQ(run({{event::Connecting, 0}, {event::ReconnectGaveUp, 2}}), Calls{});
    EXPECT_EQ(machine.lastEvent(), event::ReconnectGaveUp);
    EXPECT_EQ(run({{event::Disconnected, 2308}}),
              (Calls{"ime-", "progress:close", "hide", "info:L_NetworkErr_ErrorMessage", "close",
                     "closed"}));
    EXPECT_TRUE(view.closed);
}

TEST_F(SessionEvents, ClosingWhileReconnectingEndsAtOnce) {
    prepare(kToShell);
    run({{event::Reconnecting, 1}});
    // Nothing can reach the server now: no logoff is asked for.
    EXPECT_TRUE(machine.FormClose());
    EXPECT_EQ(view.take(), Calls{});
}

// Every box ends the session; what the same end raises afterwards shows nothing more.
TEST_F(SessionEvents, OnlyTheFirstBoxOfAnEndIsShown) {
    prepare({{event::Connecting, 0}, {event::Connected, 0}, {event::AuthStep, 309}});
    view.extendedReason = 7;
    // The AuthStep 309 box already ended the session, so neither the disconnect with extended
    // reason 7 nor MultiAccount shows a box; only their close calls remain.
    EXPECT_EQ(run({{event::Disconnected, 3}, {event::MultiAccount, 0}}),
              (Calls{"ime-", "progress:close", "hide", "close", "closed", "close", "closed"}));
}

TEST_F(SessionEvents, ClosingWhileTheShellRunsLogsOffFirst) {
    // FormClose allows the close (true) before the shell runs; afterwards it refuses, sends
    // shell:8, hides and arms the Logoff timer for 15000 ms.
    EXPECT_TRUE(machine.FormClose());  // nothing runs yet
    prepare(kToShell);
    EXPECT_FALSE(machine.FormClose());
    EXPECT_EQ(view.take(), (Calls{"shell:8", "hide", "timer:Logoff:15000"}));
    // The server logs off and the disconnect follows: the window closes quietly,
    // whatever the reason says.
    view.extendedReason = 2;
    // LoggedOff hides and closes the dialog; the disconnect then closes quietly despite extended
    // reason 2, and the Logoff timer is stopped.
    EXPECT_EQ(
        run({{event::LoggedOff, 0}, {event::Disconnected, 3}}),
        (Calls{"hide", "progress:close", "ime-", "hide", "progress:close", "close", "closed"}));
    EXPECT_FALSE(view.running(SessionTimer::Logoff));
}

TEST_F(SessionEvents, LogoffThatNeverCompletesDisconnectsLocally) {
    prepare(kToShell);
    machine.FormClose();
    view.take();
    // With no logoff from the server, the timer disconnects locally, closes and clears
    // shellStarted.
    machine.onTimer(SessionTimer::Logoff);
    EXPECT_EQ(view.take(), (Calls{"disconnect", "close", "closed"}));
    EXPECT_FALSE(machine.shellStarted());
}

TEST_F(SessionEvents, ExitQuestion) {
    prepare(kToShell);
    // A refused exit question does nothing more; an accepted one sends shell:8 and arms CloseDelay
    // for 100 ms before closing.
    view.answer = false;
    machine.onCloseRequest();
    EXPECT_EQ(view.take(), (Calls{"ask:sInfoCaption/ClientExitInfo"}));

    view.answer = true;
    machine.onCloseRequest();
    EXPECT_EQ(view.take(),
              (Calls{"ask:sInfoCaption/ClientExitInfo", "shell:8", "timer:CloseDelay:100"}));
    machine.onTimer(SessionTimer::CloseDelay);
    // The shell still runs, so the close handler asks for the logoff once more.
    EXPECT_EQ(view.take(), (Calls{"close", "shell:8", "hide", "timer:Logoff:15000"}));
}

TEST_F(SessionEvents, ExitQuestionBeforeTheShellClosesAfterThePause) {
    // Before the shell starts, the delayed close goes straight through without a logoff.
    prepare(kToConnected);
    machine.onCloseRequest();
    view.take();
    machine.onTimer(SessionTimer::CloseDelay);
    EXPECT_EQ(view.take(), (Calls{"close", "closed"}));
}

// Cancel while connecting stops the attempt at once; once the shell runs it is the
// exit question.
TEST_F(SessionEvents, CancelStopsTheConnectionUntilTheShellRuns) {
    // Cancel before any event and cancel after Connected both close at once with a local
    // disconnect.
    for (const Events& before : {Events{}, kToConnected}) {
        FakeView v;
        SessionStateMachine m(v);
        v.machine = &m;
        for (const auto& [code, param] : before) {
            m.funOnSessionStateChanged(code, param);
        }
        v.take();
        m.onCancel();
        EXPECT_EQ(v.take(), (Calls{"progress:close", "disconnect", "close", "closed"}));
        // The local disconnect that follows closes quietly.
        m.funOnSessionStateChanged(event::Disconnected, 1);
        EXPECT_EQ(v.take(), (Calls{"ime-", "hide", "progress:close", "close", "closed"}));
    }
    // With the shell running, cancel becomes the exit question, and the accepted answer leads on
    // to shell:8 and CloseDelay.
    prepare(kToShell);
    machine.onCancel();
    EXPECT_EQ(view.take(),
              (Calls{"ask:sInfoCaption/ClientExitInfo", "shell:8", "timer:CloseDelay:100"}));
}

TEST_F(SessionEvents, LogoffAndDisconnectQuestions) {
    prepare(kToShell);
    // Both refused: each request shows only its question.
    view.answer = false;
    machine.onLogoffRequest();
    machine.onDisconnectRequest();
    EXPECT_EQ(view.take(),
              (Calls{"ask:sInfoCaption/QVTLogOffInfo", "ask:sInfoCaption/QVTDisconnect"}));

    view.answer = true;
    // An accepted logoff keeps the window open until the server logs off or the Logoff timer
    // fires.
    machine.onLogoffRequest();
    EXPECT_EQ(view.take(),
              (Calls{"ask:sInfoCaption/QVTLogOffInfo", "shell:8", "hide", "timer:Logoff:15000"}));
    EXPECT_FALSE(view.closed);

    // Disconnecting leaves the remote session running: no logoff on the way out.
    machine.onDisconnectRequest();
    EXPECT_EQ(view.take(),
              (Calls{"ask:sInfoCaption/QVTDisconnect", "disconnect", "close", "closed"}));
}

TEST_F(SessionEvents, StartRequestsBeforeTheShellWait) {
    // Queued before the shell, so nothing goes out until ShellStarted.
    machine.QueueStartRequest("A", "x=y");
    machine.QueueStartRequest("B", "");
    EXPECT_TRUE(view.take().empty());
    const Calls calls = run({{event::ShellStarted, 0}});
    // The usual shell-start batch, with two start lines in place of one.
    ASSERT_EQ(calls.size(), 8u);
    // The application id ends at the first "="; the rest is the document.
    EXPECT_EQ(calls[3], "start:A=x=y/0");
    EXPECT_EQ(calls[4], "start:B=/0");
    machine.QueueStartRequest("C", "");
    EXPECT_EQ(view.take(), (Calls{"start:C=/0"}));
}

TEST_F(SessionEvents, ZeroDelaysActAtOnce) {
    FakeView v;
    // A zero delay runs the timer's action inline instead of arming it: AppLoaded closes the
    // dialog at once, and an accepted exit closes without CloseDelay.
    SessionStateMachine m(v, SessionTiming{.exitCloseDelayMs = 0, .appLoadedCloseMs = 0});
    v.machine = &m;
    m.funOnSessionStateChanged(event::AppLoaded, 0);
    EXPECT_EQ(v.take(), (Calls{"progress:100", "progress:close", "cursor:default"}));
    m.onCloseRequest();
    EXPECT_EQ(v.take(), (Calls{"ask:sInfoCaption/ClientExitInfo", "shell:8", "close", "closed"}));
}

}  // namespace
}  // namespace zep::session
