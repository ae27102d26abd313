/*
 * Tests writeLastLaunchRecords, which copies a launch record into two INI documents, or into a
 * DefaultFarm.ini in each of two folders. The data document gets the profile's sections, named
 * with the farm address, and the farm folder document gets a ProxySet section. A fake protector
 * records each clear secret and returns a numbered marker, so the tests can check which secrets
 * were protected, in what order, and that only markers reach the text. launchRecord carries a
 * proxy that differs from currentFarm's, so a ProxySet taken from the record would show.
 */
#include "common/profile/lastlaunch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/profile/tests/sample_profile.h"
#include "common/profile/writer.h"
#include "testing/tempdir.h"

namespace zep::profile {
namespace {

// Records what it was asked to protect and gives a marker that names the call.
struct FakeProtector {
    // Clear secrets in the order they were protected; its size after each push numbers the marker,
    // so the first call returns "PROTECTED1".
    std::vector<std::string> inputs;
    // The lambda captures this, so the FakeProtector must outlive every call of the function it
    // returns.
    ProtectSecret fn() {
        return [this](std::string_view clear) {
            inputs.emplace_back(clear);
            return "PROTECTED" + std::to_string(inputs.size());
        };
    }
};

TZEPFile launchRecord() {
    TZEPFile z = sample::gatewayRecord();
    z.Farm.Proxy = {4, "record-proxy", 1, "record-user", "record-pwd"};  // not the one written
    return z;
}

// The farm whose proxy, including the secret "proxy-secret", is expected in the ProxySet section.
zep::farm::TFarm currentFarm() {
    zep::farm::TFarm farm;
    farm.Proxy = {3, "socks.example", 1080, "puser", "proxy-secret"};
    return farm;
}

TEST(LastLaunchRecords, Contents) {
    const TZEPFile z = launchRecord();
    // Existing content must survive: "Keep" stays as it is, and the old key of tAddress stays
    // ahead of the keys written there.
    ini::IniDoc data("[Keep]\nx=1\n[tAddress]\nOld=kept\n");
    ini::IniDoc farmFolder("[Other]\ny=2\n");
    FakeProtector protector;
    ASSERT_TRUE(writeLastLaunchRecords(z, currentFarm(), data, farmFolder, protector.fn()));

    // Here the address is protocol, "://", host, ":" and port: "HTTP" + "://" + "farm.example" +
    // ":" + "8080", built from the record's farm fields; it ends every new section name.
    const std::string a = "HTTP://farm.example:8080";
    ASSERT_EQ(launchFarmAddress(z), a);
    // New sections follow the existing ones; tAddress already exists, so it keeps its place.
    EXPECT_EQ(data.sections(), (std::vector<std::string>{"Keep", "tAddress", "Session" + a,
                                                         "Application" + a, "Server" + a}));
    EXPECT_EQ(data.readString("Keep", "x"), "1");
    EXPECT_EQ(data.readString("tAddress", "Old"), "kept");

    // Every key of the profile sections, in the profile's order, values as written to
    // the profile except the secrets.
    const std::vector<ProfileSection> sections = profileSections(z);
    // names[i] is matched with sections[i], so the loop expects profileSections(z) to give
    // tAddress, Session, Application and Server in that order, and no more than four sections.
    const std::string names[] = {"tAddress", "Session" + a, "Application" + a, "Server" + a};
    for (size_t i = 0; i < sections.size(); ++i) {
        std::vector<std::pair<std::string, std::string>> expected;
        if (names[i] == "tAddress") {
            expected.emplace_back("Old", "kept");
        }
        for (auto [key, value] : sections[i].values) {
            // The farm password is protected first and the login password second, so they carry
            // markers 1 and 2; the proxy password comes third.
            if (key == "PassWord") {
                value = "PROTECTED1";
            } else if (key == "Login_PassWord") {
                value = "PROTECTED2";
            }
            expected.emplace_back(key, value);
        }
        EXPECT_EQ(data.values(names[i]), expected) << names[i];
    }

    // The farm folder document gets only the ProxySet section, filled from the current farm: the
    // port as decimal text and the password as the third marker.
    EXPECT_EQ(farmFolder.sections(), (std::vector<std::string>{"Other", "ProxySet" + a}));
    EXPECT_EQ(farmFolder.values("ProxySet" + a),
              (std::vector<std::pair<std::string, std::string>>{{"ProxyType", "3"},
                                                                {"ProxyServer", "socks.example"},
                                                                {"ProxyPort", "1080"},
                                                                {"ProxyUser", "puser"},
                                                                {"ProxyPwd", "PROTECTED3"}}));

    // Exactly three secrets are protected, in this order.
    EXPECT_EQ(protector.inputs,
              (std::vector<std::string>{z.Farm.PassWord, z.Login_PassWord, "proxy-secret"}));
    // No clear secret appears anywhere in either document's text.
    for (const std::string& secret : protector.inputs) {
        EXPECT_EQ(data.text().find(secret), std::string::npos) << secret;
        EXPECT_EQ(farmFolder.text().find(secret), std::string::npos) << secret;
    }
}

// An empty result and an empty function both mean a secret cannot be protected; its key then reads
// as empty, and the clear value is never written in its place.
TEST(LastLaunchRecords, SecretsStayEmptyWhenTheyCannotBeProtected) {
    const TZEPFile z = launchRecord();
    const ProtectSecret failing = [](std::string_view) { return std::string(); };
    // Both a protector that returns "" and a default-constructed ProtectSecret, which holds no
    // target, are tried.
    for (const ProtectSecret& protect : {failing, ProtectSecret()}) {
        ini::IniDoc data;
        ini::IniDoc farmFolder;
        ASSERT_TRUE(writeLastLaunchRecords(z, currentFarm(), data, farmFolder, protect));
        EXPECT_EQ(data.find("tAddress", "PassWord"), "");
        EXPECT_EQ(data.find("Server" + launchFarmAddress(z), "Login_PassWord"), "");
        EXPECT_EQ(farmFolder.find("ProxySet" + launchFarmAddress(z), "ProxyPwd"), "");
        EXPECT_EQ(data.text().find(z.Farm.PassWord), std::string::npos);
        EXPECT_EQ(farmFolder.text().find("proxy-secret"), std::string::npos);
    }
}

// Given paths, each document is a DefaultFarm.ini in its folder, created with owner-only read and
// write.
TEST(LastLaunchRecords, FilesInBothFolders) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    // The farm folder is created beforehand, with "]" where the address has ":" before the port.
    const fs::path farmFolder = dir / "farm.example]8080";
    fs::create_directories(farmFolder);
    FakeProtector protector;
    ASSERT_TRUE(writeLastLaunchRecords(launchRecord(), currentFarm(), dir.path(), farmFolder,
                                       protector.fn()));
    for (const fs::path& file : {dir / "DefaultFarm.ini", farmFolder / "DefaultFarm.ini"}) {
        ASSERT_TRUE(fs::exists(file)) << file;
        // Masking with perms::all drops the special bits, so exactly rw for the owner and nothing
        // else is compared.
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << file;
    }
    const ini::IniDoc data(testing::readFile(dir / "DefaultFarm.ini"));
    EXPECT_EQ(data.readString("tAddress", "FarmHost"), "farm.example");
    const ini::IniDoc proxy(testing::readFile(farmFolder / "DefaultFarm.ini"));
    // The proxy server reaches the farm folder's file, but, as the next check shows, the clear
    // proxy password never does.
    EXPECT_EQ(proxy.readString("ProxySetHTTP://farm.example:8080", "ProxyServer"), "socks.example");
    EXPECT_EQ(testing::readFile(farmFolder / "DefaultFarm.ini").find("proxy-secret"),
              std::string::npos);
}

}  // namespace
}  // namespace zep::profile
