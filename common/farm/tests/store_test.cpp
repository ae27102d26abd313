/*
 * Tests FarmStore against a temporary data folder with FakeSecretBox, whose blobs are fixed, so
 * saved files can be compared byte for byte and files written by hand can carry blobs the store
 * accepts. The fixture gives each test a new folder and store. Tests cover the exact saved layout,
 * round trips, read rules for hand-written values, file and folder permissions, a failing box, the
 * farm list and auto farm, the proxy block, display settings and the first farm.
 */
#include "common/farm/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/farm/address.h"
#include "common/farm/newfarm.h"
#include "common/farm/tests/fake_secretbox.h"
#include "common/ini/ini.h"
#include "testing/tempdir.h"

namespace zep::farm {
namespace {

namespace fs = std::filesystem;
using zep::testing::readFile;
using zep::testing::writeFile;

// Uses a token method with a PIN and a full proxy block, so every saved key gets a non-empty
// value. DefaultAppID is non-empty, so it loads back unchanged.
TFarm sampleFarm() {
    TFarm farm;
    farm.FarmName = "Farm1";
    farm.Farmprotocol = "http";
    farm.FarmHost = "gw.example";
    farm.FarmPort = 8080;
    farm.UserName = "Admin";
    farm.PassWord = "0c9669ec677a29edba9daea8a68227df";
    farm.Auth_Type = AuthTokenStored;
    farm.Auth_Flag = "F1";
    farm.DefaultAppID = "APP00000012";
    farm.ConnectType = 1;
    farm.PIN = "MTIzNA==";
    farm.Policy = "5,y,y,y,n";
    farm.Proxy = {ProxyHttp, "proxy.example", 3128, "puser", "ppwd"};
    return farm;
}

class FarmStoreTest : public ::testing::Test {
  protected:
    fs::perms mode(const fs::path& path) const {
        return fs::status(path).permissions() & fs::perms::mask;
    }
    // Loads into a default record, so fields the file does not hold stay at their defaults.
    TFarm load(std::string_view address) const {
        TFarm farm;
        store.loadFarm(farm, address);
        return farm;
    }
    // A Farm.ini written by hand, for what save never writes.
    void writeFarmFile(std::string_view address, std::string_view text) {
        fs::create_directories(store.farmFolder(address));
        writeFile(store.farmFile(address), text);
    }

    // Declared before the store, which is built from the folder's path and the box.
    zep::testing::TempDir dir;
    testing::FakeSecretBox box;
    FarmStore store{dir.path(), box};
};

// The folder name comes from FarmKey. Farms.ini holds only the list line because nothing else was
// stored.
TEST_F(FarmStoreTest, SaveWritesTheFilesExactlyAsLaidDown) {
    TFarm farm = sampleFarm();
    farm.SessionType = 3;  // neither of these two is written
    farm.AutoLogin = true;
    ASSERT_TRUE(store.saveFarm(farm));

    EXPECT_EQ(store.farmFile("http://gw.example:8080"), dir / "gw.example]8080" / "Farm.ini");
    EXPECT_EQ(readFile(store.farmFile("http://gw.example:8080")),
              readFile(fs::path(ZEP_SOURCE_DIR) / "common/farm/tests/golden/Farm.ini"));
    EXPECT_EQ(readFile(dir / "Farms.ini"), "[Farms]\nFarmList=http://gw.example:8080\n");
}

TEST_F(FarmStoreTest, WhatIsSavedLoadsBack) {
    TFarm chinese = sampleFarm();
    chinese.Auth_Type = AuthOneTimeCode;
    chinese.FarmName = "\xE5\x86\x9C\xE5\x9C\xBA";
    chinese.UserName = "\xE7\x94\xA8\xE6\x88\xB7 a=b;c";
    chinese.PassWord = "p\xC3\xA4ss word=;";
    chinese.PIN.clear();
    TFarm plain = sampleFarm();
    plain.Auth_Type = AuthPassword;
    plain.FarmHost = "10.0.0.1";
    plain.PIN.clear();
    plain.Proxy = {};

    // Whole-record equality holds only because these farms have a default SessionType and
    // AutoLogin (neither is written), a non-empty DefaultAppID, and a PIN only under a token
    // method. The second farm checks UTF-8 text and '=' and ';' inside values.
    for (const TFarm& farm : {sampleFarm(), chinese, plain}) {
        ASSERT_TRUE(store.saveFarm(farm));
        TFarm loaded = load(FarmAddress(farm));
        EXPECT_EQ(loaded, farm) << farm.FarmName;
    }
}

TEST_F(FarmStoreTest, SavingAddsTheAddressOnceIgnoringLetterCase) {
    TFarm a = sampleFarm();
    TFarm b = sampleFarm();
    b.FarmHost = "other.example";
    TFarm upper = a;
    upper.Farmprotocol = "HTTP";
    upper.FarmHost = "GW.Example";

    // a is saved twice and upper differs from a only in letter case, so the list keeps two
    // entries, each in its first-saved spelling.
    for (const TFarm& farm : {a, b, a, upper}) {
        ASSERT_TRUE(store.saveFarm(farm));
    }
    std::vector<std::string> list;
    std::string autoAddress = "unchanged";
    ASSERT_TRUE(store.readFarmList(list, autoAddress));
    EXPECT_EQ(list,
              (std::vector<std::string>{"http://gw.example:8080", "http://other.example:8080"}));
    // readFarmList sets autoAddress even when no auto farm was stored, leaving it empty.
    EXPECT_EQ(autoAddress, "");
}

TEST_F(FarmStoreTest, LoadingAppliesTheReadRules) {
    // The expected auth type below is the challenge method. The file still carries user, password,
    // policy and flag to show that they are dropped, while the PIN is kept.
    writeFarmFile("http://a:80",
                  "[Farm]\n"
                  "FarmName=Farm A\n"
                  "FarmHost=gw.example:8080\n"
                  "FarmPort=80\n"
                  "AuthType=2\n"
                  "UserName=41646D696E\n"
                  "PassWord=A5CFCE\n"
                  "PwdPolicy=352C792C\n"
                  "AuthFlag=challenge\n"
                  "DefaultAppID=\n"
                  "PIN=A5CECDCC\n"
                  "SessionType=7\n"
                  "AutoLogin=1\n"
                  "ConnectType=x\n");
    const TFarm farm = load("http://a:80");
    EXPECT_EQ(farm.FarmHost, "gw.example");  // a port stored with the host is dropped
    EXPECT_EQ(farm.Auth_Type, AuthTokenChallenge);
    // Method 2 takes user, credential and challenge from the token at each sign-in.
    EXPECT_EQ(farm.UserName, "");
    EXPECT_EQ(farm.PassWord, "");
    EXPECT_EQ(farm.Policy, "");
    EXPECT_EQ(farm.Auth_Flag, "");
    EXPECT_EQ(farm.PIN, "123");
    EXPECT_EQ(farm.DefaultAppID, kNoAppId);
    EXPECT_EQ(farm.SessionType, 7);
    EXPECT_TRUE(farm.AutoLogin);
    EXPECT_EQ(farm.ConnectType, 0);  // not a number: the default
}

TEST_F(FarmStoreTest, HexAndProtectedValuesThatCannotBeDecodedReadAsEmpty) {
    // PassWord starts with B5 rather than the A5 marker FakeSecretBox checks, and the PIN has an
    // odd number of digits. Both therefore read as empty, as does a ProxyPwd that is not hex.
    writeFarmFile("http://a:80",
                  "[Farm]\n"
                  "AuthType=1\n"
                  "UserName=41 42\n"        // decoded up to the first bad pair
                  "PwdPolicy=3500352C79\n"  // ends at the zero byte
                  "PassWord=B5CFCE\n"       // not a blob of this user
                  "PIN=A5CEC\n"             // odd digit count
                  "[ProxySet]\n"
                  "ProxyPwd=zz\n");
    const TFarm farm = load("http://a:80");
    EXPECT_EQ(farm.UserName, "A");
    EXPECT_EQ(farm.Policy, "5");
    EXPECT_EQ(farm.PassWord, "");
    EXPECT_EQ(farm.PIN, "");
    EXPECT_EQ(farm.Proxy.ProxyPwd, "");
}

TEST_F(FarmStoreTest, MissingFarmReadsAsDefaultsAndGetsItsFolder) {
    TFarm farm = sampleFarm();
    farm.LoginState = 2;
    // A load with no file sets every field the file holds to its default. LoginState, which no
    // file holds, keeps the 2 set before.
    store.loadFarm(farm, "http://new.example:80");

    TFarm expected;
    expected.DefaultAppID = kNoAppId;
    expected.LoginState = 2;  // not held by the file
    EXPECT_EQ(farm, expected);
    EXPECT_TRUE(fs::is_directory(dir / "new.example]80"));
    // ensureFolder gave the new folder owner-only access.
    EXPECT_EQ(mode(dir / "new.example]80"), fs::perms::owner_all);
}

TEST_F(FarmStoreTest, LongValuesAreCutWhenLoaded) {
    // 60 ASCII bytes, longer than each width, are cut to exactly the width because each character
    // is one byte.
    writeFarmFile("http://a:80", "[Farm]\nFarmName=" + std::string(60, 'n') +
                                     "\nPwdPolicy=" + std::string(60, '3') +
                                     "\n[ProxySet]\nProxyUser=" + std::string(60, 'u') + "\n");
    const TFarm farm = load("http://a:80");
    EXPECT_EQ(farm.FarmName, std::string(width::FarmName, 'n'));
    EXPECT_EQ(farm.Policy, std::string(width::Policy, '3'));
    EXPECT_EQ(farm.Proxy.ProxyUser, std::string(width::ProxyUser, 'u'));
}

TEST_F(FarmStoreTest, FarmFileIsReadableByTheUserAlone) {
    ASSERT_TRUE(store.saveFarm(sampleFarm()));
    EXPECT_EQ(mode(store.farmFile(FarmAddress(sampleFarm()))),
              fs::perms::owner_read | fs::perms::owner_write);

    // A file that others could read is closed to them before secrets go into it.
    TFarm other = sampleFarm();
    other.FarmHost = "other.example";
    // The file is made readable by group and others before the save, which must remove those bits.
    writeFarmFile(FarmAddress(other), "[Farm]\nFarmName=old\n");
    fs::permissions(store.farmFile(FarmAddress(other)),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read);
    ASSERT_TRUE(store.saveFarm(other));
    EXPECT_EQ(mode(store.farmFile(FarmAddress(other))),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FarmStoreTest, ASecretThatCannotBeProtectedKeepsItsStoredValue) {
    const TFarm farm = sampleFarm();
    ASSERT_TRUE(store.saveFarm(farm));
    // The second save changes only PassWord. With the box broken all three secrets are skipped and
    // every other value is rewritten unchanged, so the file must not differ.
    const std::string before = readFile(store.farmFile(FarmAddress(farm)));

    TFarm changed = farm;
    changed.PassWord = "new secret";
    box.broken = true;
    EXPECT_FALSE(store.saveFarm(changed));
    const std::string after = readFile(store.farmFile(FarmAddress(farm)));
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.find("new secret"), std::string::npos);
}

TEST_F(FarmStoreTest, ResetEmptiesTheListButKeepsTheFarms) {
    ASSERT_TRUE(store.saveFarm(sampleFarm()));
    ASSERT_TRUE(store.storeAutoFarm("http://gw.example:8080", true));
    ASSERT_TRUE(store.resetFarmList());

    // Filled in advance to show that readFarmList clears the list even when it returns false.
    std::vector<std::string> list{"stale"};
    std::string autoAddress;
    EXPECT_FALSE(store.readFarmList(list, autoAddress));
    EXPECT_TRUE(list.empty());
    // AutoLogin=1 from storeAutoFarm survives the reset.
    EXPECT_EQ(readFile(dir / "Farms.ini"),
              "[Farms]\nFarmList=\n\n[AutoFarm]\nAddress=\nAutoLogin=1\nFarmName=\n");
    EXPECT_TRUE(fs::exists(store.farmFile("http://gw.example:8080")));
}

TEST_F(FarmStoreTest, AutoFarmTakesItsAutoLoginFromTheFarmList) {
    ASSERT_TRUE(store.saveFarm(sampleFarm()));
    ASSERT_TRUE(store.storeAutoFarm("http://gw.example:8080", false));
    // The farm file's own flag loses.
    ini::IniFile(store.farmFile("http://gw.example:8080")).writeBool("Farm", "AutoLogin", true);

    std::vector<std::string> list;
    std::string autoAddress;
    ASSERT_TRUE(store.readFarmList(list, autoAddress));
    EXPECT_EQ(autoAddress, "http://gw.example:8080");

    TFarm farm;
    ASSERT_TRUE(store.loadAutoFarm(farm));
    // sampleFarm has AutoLogin false, so this equality shows the Farm.ini value was overridden.
    TFarm expected = sampleFarm();
    EXPECT_EQ(farm, expected);

    ASSERT_TRUE(store.storeAutoFarm("http://gw.example:8080", true));
    ASSERT_TRUE(store.loadAutoFarm(farm));
    EXPECT_TRUE(farm.AutoLogin);
}

TEST_F(FarmStoreTest, NoAutoFarmLeavesTheRecordCleared) {
    TFarm farm = sampleFarm();
    EXPECT_FALSE(store.loadAutoFarm(farm));
    EXPECT_EQ(farm, TFarm{});
}

TEST_F(FarmStoreTest, ProxyBlockOnItsOwn) {
    ASSERT_TRUE(store.saveFarm(sampleFarm()));
    EXPECT_EQ(store.loadProxySettings("http://gw.example:8080"), sampleFarm().Proxy);
    // There is no file for this address, so every proxy value is its default.
    EXPECT_EQ(store.loadProxySettings("http://missing:1"), TProxySettings{});
}

TEST_F(FarmStoreTest, DisplaySettingsDefaultsAndRoundTrip) {
    EXPECT_EQ(store.readDisplaySettings(), TFarmsDisplaySettings{});
    // SortBy is not a number and falls back to its default of 1, so only SpdFrm and AutoShowBoard
    // change.
    writeFile(dir / "Farms.ini",
              "[ClientSet]\nSortBy=abc\nSpdFrm=0\n[AutoFarm]\nAutoShowBoard=0\n");
    TFarmsDisplaySettings expected;
    expected.SpdFrm = false;
    expected.AutoShowBoard = false;
    EXPECT_EQ(store.readDisplaySettings(), expected);

    // Every field differs from its default, so the round trip checks each key.
    TFarmsDisplaySettings s;
    s.AutoShowBoard = false;
    s.DefaultShowType = 3;
    s.SortBy = 2;
    s.ColorScheme = 1;
    s.WallPaper = "/home/u/wall.png";
    s.LoginWallPaper = "/home/u/login.png";
    s.TaskTray = 0;
    s.SpdFrm = false;
    ASSERT_TRUE(store.writeDisplaySettings(s));
    EXPECT_EQ(store.readDisplaySettings(), s);
}

TEST_F(FarmStoreTest, AnEmptyFarmListGetsTheFirstFarmOnce) {
    ASSERT_TRUE(StoreFirstFarm(store));
    // The first call stored a farm, so the list is no longer empty and nothing is written.
    EXPECT_FALSE(StoreFirstFarm(store));

    std::vector<std::string> list;
    std::string autoAddress;
    ASSERT_TRUE(store.readFarmList(list, autoAddress));
    EXPECT_EQ(list, std::vector<std::string>{"http://127.0.0.1:80"});
    TFarm farm;
    ASSERT_TRUE(store.loadAutoFarm(farm));
    EXPECT_EQ(farm.FarmName, "Farm1");
    EXPECT_EQ(farm.UserName, "Admin");
    EXPECT_FALSE(farm.AutoLogin);
    // One farm exists, so the next dialog farm is numbered 2.
    EXPECT_EQ(NewFarm(list.size()).FarmName, "New Farm2");
}

}  // namespace
}  // namespace zep::farm
