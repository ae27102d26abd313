/*
 * Checks how debug switches are read from zep/debug.ini under XDG_CONFIG_HOME, and which
 * per-deliverable log files under XDG_STATE_HOME they lead to. The fixture deletes both after each
 * test, so every test starts without them.
 */
#include "platform/base/debugswitches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testing/tempdir.h"

namespace zep::platform {
namespace {

using log::Category;
using log::Deliverable;
namespace fs = std::filesystem;

// Both helpers read the variables directly, so the test environment must set them.
fs::path configFile() {
    return fs::path(std::getenv("XDG_CONFIG_HOME")) / "zep/debug.ini";
}
fs::path stateFolder() {
    return fs::path(std::getenv("XDG_STATE_HOME")) / "zep";
}

class DebugSwitches : public ::testing::Test {
  protected:
    void TearDown() override {
        fs::remove(configFile());
        fs::remove_all(stateFolder());
    }
};

TEST_F(DebugSwitches, WithoutSwitchFileEverythingIsOff) {
    for (const Deliverable d :
         {Deliverable::ZepClient, Deliverable::ZepDirLink, Deliverable::ZepPrintLink}) {
        EXPECT_EQ(debugSwitchValue(d), "");
        const log::DebugLog& debug = initDebugLog(d);
        EXPECT_FALSE(debug.enabled(Category::Main));
        EXPECT_FALSE(debug.enabled(Category::CCPrintMain));
    }
    EXPECT_FALSE(fs::exists(configFile())) << "reading a switch creates nothing";
}

TEST_F(DebugSwitches, ValuesAndFilesPerDeliverable) {
    // Only the [debug] section counts and its key names match without case. ZepDirLink has no key
    // of its own, yet it reads "ALL", the ZepPrintLink value, with its case kept.
    testing::writeFile(configFile(),
                       "[Other]\nZepClient=all\n[debug]\nzepclient=Main Speed\n"
                       "ZepPrintLink=ALL\n");
    EXPECT_EQ(debugSwitchValue(Deliverable::ZepClient), "Main Speed");
    EXPECT_EQ(debugSwitchValue(Deliverable::ZepDirLink), "ALL");

    const log::DebugLog& client = initDebugLog(Deliverable::ZepClient);
    EXPECT_TRUE(client.enabled(Category::Main));
    EXPECT_TRUE(client.enabled(Category::Speed));
    EXPECT_FALSE(client.enabled(Category::Shell));
    // initDebugLog() hands back the same object that log::debugLog() returns later.
    EXPECT_EQ(&client, &log::debugLog(Deliverable::ZepClient));
    EXPECT_TRUE(initDebugLog(Deliverable::ZepDirLink).enabled(Category::CCPrintMain));
    EXPECT_TRUE(initDebugLog(Deliverable::ZepPrintLink).enabled(Category::CCPrintMain));

    EXPECT_EQ(debugLogPath(Deliverable::ZepClient), stateFolder() / "ZepClient.log");
    EXPECT_EQ(debugLogPath(Deliverable::ZepDirLink), stateFolder() / "ZepDirLink.log");
    // The print link's log name carries a Dll suffix that the deliverable name lacks.
    EXPECT_EQ(debugLogPath(Deliverable::ZepPrintLink), stateFolder() / "ZepPrintLinkDll.log");
}

TEST_F(DebugSwitches, InitStartsTheClientLogAfreshAndKeepsTheOthers) {
    log::DebugLog& client = initDebugLog(Deliverable::ZepClient);
    log::DebugLog& printLink = initDebugLog(Deliverable::ZepPrintLink);
    client.write("earlier run");
    printLink.write("earlier run");
    ASSERT_TRUE(fs::exists(stateFolder() / "ZepClient.log"));

    // The second init removes ZepClient.log outright, while ZepPrintLinkDll.log keeps the earlier
    // line.
    initDebugLog(Deliverable::ZepClient);
    initDebugLog(Deliverable::ZepPrintLink);
    EXPECT_FALSE(fs::exists(stateFolder() / "ZepClient.log"));
    EXPECT_NE(testing::readFile(stateFolder() / "ZepPrintLinkDll.log").find("earlier run"),
              std::string::npos);
}

}  // namespace
}  // namespace zep::platform
