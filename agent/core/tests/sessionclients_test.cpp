// The session clients the agent started, and when sign-out and exit ask first.

#include "agent/core/sessionclients.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "agent/core/launch.h"
#include "testing/tempdir.h"

namespace zep::agent {
namespace {

namespace fs = std::filesystem;

TEST(SessionClients, AsksOnlyForTheUsersOwnChoiceWhileAClientRuns) {
    struct Case {
        LeaveReason reason;
        std::size_t running;
        bool asks;
    } const cases[] = {
        {LeaveReason::UserSignOut, 0, false}, {LeaveReason::UserSignOut, 1, true},
        {LeaveReason::UserExit, 0, false},    {LeaveReason::UserExit, 3, true},
        {LeaveReason::Automatic, 0, false},   {LeaveReason::Automatic, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        SCOPED_TRACE(c.running);
        EXPECT_EQ(asksBeforeLeaving(c.reason, c.running), c.asks);
    }
}

TEST(SessionClients, CountsTheClientsThatStillRunAndForgetsEndedOnes) {
    SessionClients clients;
    EXPECT_EQ(clients.running(), 0u);
    bool firstRuns = true;
    bool secondRuns = true;
    int thirdAsked = 0;
    clients.add([&] { return firstRuns; });
    clients.add([&] { return secondRuns; });
    clients.add([&] { return ++thirdAsked, false; });
    EXPECT_EQ(clients.running(), 2u);
    firstRuns = false;
    EXPECT_EQ(clients.running(), 1u);
    // An ended client is gone for good, even if its probe would say otherwise later.
    firstRuns = true;
    EXPECT_EQ(clients.running(), 1u);
    EXPECT_EQ(thirdAsked, 1);
    secondRuns = false;
    EXPECT_EQ(clients.running(), 0u);
}

// A real detached program, started as the window starts the session client.
TEST(SessionClients, ADetachedProgramCountsUntilItEnds) {
    zep::testing::TempDir dir;
    const fs::path program = dir.path() / "ZepClient";
    zep::testing::writeFile(program, "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(program, fs::perms::owner_all);
    std::string error;
    int pid = 0;
    ASSERT_TRUE(startProgram(dir.path(), "ZepClient", {"x.zep"}, error, &pid)) << error;
    ASSERT_GT(pid, 0);
    SessionClients clients;
    clients.add(pid);
    EXPECT_EQ(clients.running(), 1u);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The program is not our child: its end is seen when the system has taken it away.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (clients.running() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(clients.running(), 0u);
    // A process that is already gone is not counted at all.
    clients.add(pid);
    EXPECT_EQ(clients.running(), 0u);
}

}  // namespace
}  // namespace zep::agent
