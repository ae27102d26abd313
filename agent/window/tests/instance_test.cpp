// One agent per user: a second start reaches the first one, asks it to show its
// window, and ends.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <thread>

#include "agent/window/singleinstance.h"
#include "platform/ipc/endpoint.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::agent::window {
namespace {

namespace fs = std::filesystem;
using zep::testing::TempDir;

// Polls the condition, serving events meanwhile; false when it never came true.
template <class Condition>
bool eventually(Condition condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::yield();
    }
    return true;
}

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "agent_instance_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

TEST(SingleInstance, TheSecondAsksTheFirstToShowItsWindow) {
    application();
    TempDir dir;
    SingleInstance first(dir.path());
    int shows = 0;
    first.onShowRequested = [&] { ++shows; };
    ASSERT_TRUE(first.acquire());

    SingleInstance second(dir.path());
    EXPECT_FALSE(second.acquire());
    // The request is answered by the first one's event loop, which this thread runs.
    std::thread ask([&] { EXPECT_TRUE(second.askFirstToShow()); });
    EXPECT_TRUE(eventually([&] { return shows == 1; }));
    ask.join();
}

TEST(SingleInstance, ALockLeftByNobodyIsTakenAgain) {
    application();
    TempDir dir;
    {
        SingleInstance gone(dir.path());
        ASSERT_TRUE(gone.acquire());
    }
    // The files stay behind, as after a crash; the next agent takes over.
    EXPECT_TRUE(fs::exists(dir / "frmClientMain.lock"));
    SingleInstance next(dir.path());
    EXPECT_TRUE(next.acquire());
    SingleInstance late(dir.path());
    EXPECT_FALSE(late.acquire());
}

TEST(SingleInstance, ASecondZepAgentEndsAndTheFirstRunsOn) {
    application();
    TempDir dir;
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const zep::testing::EnvVars env = {{"QT_QPA_PLATFORM", "offscreen"},
                                       {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                                       {"XDG_DATA_HOME", (dir / "data").string()},
                                       {"XDG_CONFIG_HOME", (dir / "config").string()}};
    zep::testing::ChildProcess first({ZEP_AGENT_BIN}, env);
    // Ready once its endpoint answers to the agent's name.
    ASSERT_TRUE(eventually(
        [&] { return platform::ipc::findByName("frmClientMain", dir / "runtime" / "zep") != 0; }));
    const auto second = zep::testing::runProgram({ZEP_AGENT_BIN}, {}, env, 60);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.stop(SIGTERM), 128 + SIGTERM) << "the first agent was still running";
}

}  // namespace
}  // namespace zep::agent::window
