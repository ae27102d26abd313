/*
 * Tests settingsPlaces, which gives the program file, the user file and the file that takes
 * writes, and its ZEP_SETTINGS_DIR override. It also tests folderWritable and SettingsFile.
 * SettingsFile reads both layers with the user's keys winning, matches section and key names
 * regardless of case, and keeps the first spelling and order of names. It writes to the write
 * layer, and also to the user layer when that layer already holds the key. The last test checks
 * that the codec constants come from the client settings file.
 */
#include "platform/base/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/codec.h"
#include "platform/base/paths.h"
#include "testing/tempdir.h"

namespace zep::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

using Names = std::vector<std::string>;

// The three members are the program file, the user file and the write target. The write target is
// the program file only when its folder is writable; a settings folder leaves the user file empty.
TEST(SettingsPlaces, Rule) {
    const fs::path program = "/opt/zep";
    const fs::path user = "/home/u/.config/zep";
    const struct {
        const char* what;
        fs::path settingsDir;
        bool writable;
        SettingsPlaces expected;
    } cases[] = {
        {"writable program folder",
         {},
         true,
         {program / "ZepClient.ini", user / "ZepClient.ini", program / "ZepClient.ini"}},
        {"read-only program folder",
         {},
         false,
         {program / "ZepClient.ini", user / "ZepClient.ini", user / "ZepClient.ini"}},
        {"settings folder replaces both",
         "/tmp/s",
         false,
         {"/tmp/s/ZepClient.ini", {}, "/tmp/s/ZepClient.ini"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settingsPlaces("ZepClient.ini", program, user, c.settingsDir, c.writable),
                  c.expected)
            << c.what;
    }
    // The same folder twice is one layer.
    EXPECT_EQ(settingsPlaces("Offset.ini", user, user, {}, false),
              (SettingsPlaces{user / "Offset.ini", {}, user / "Offset.ini"}));
}

// The variable is read at call time, so it is unset right after the call so that it cannot affect
// later places.
TEST(SettingsPlaces, FromTheEnvironment) {
    TempDir dir;
    ASSERT_EQ(setenv("ZEP_SETTINGS_DIR", dir.path().c_str(), 1), 0);
    const SettingsPlaces overridden = settingsPlaces(kOffsetSettings);
    unsetenv("ZEP_SETTINGS_DIR");
    EXPECT_EQ(overridden, (SettingsPlaces{dir / "Offset.ini", {}, dir / "Offset.ini"}));

    const SettingsPlaces normal = settingsPlaces(kClientSettings);
    EXPECT_EQ(normal.program, programDir() / "ZepClient.ini");
    EXPECT_EQ(normal.user, configDir() / "ZepClient.ini");
}

// Writability is judged by the mode bits, so a 0555 folder counts as read-only even for root. A
// missing path, a plain file and an empty path are all false.
TEST(SettingsPlaces, FolderWritableByModeBits) {
    TempDir dir;
    const fs::path folder = dir / "program";
    fs::create_directories(folder);
    writeFile(dir / "file", "x");
    EXPECT_TRUE(folderWritable(folder));
    // Root could still write here; the folder counts as read-only all the same.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    EXPECT_FALSE(folderWritable(folder));
    EXPECT_FALSE(folderWritable(dir / "missing"));
    EXPECT_FALSE(folderWritable(dir / "file"));
    EXPECT_FALSE(folderWritable({}));
    // This restores write permission so that TempDir can delete the folder's contents when
    // non-root.
    chmod(folder.c_str(), 0755);
}

class SettingsFileTest : public ::testing::Test {
  protected:
    // The user file spells the section in lower case, so the merge must match names regardless of
    // case.
    void SetUp() override {
        writeFile(programFile,
                  "[Local Property]\nMapDisk=1\nCodeConversion=0\n[ZepClient]\nTimeOut=30000\n");
        writeFile(userFile, "[local property]\ncodeconversion=2\nUseServerIME=1\n[Mine]\na=b\n");
    }

    // programWritable picks the write target, as in the Rule test.
    SettingsFile layered(bool programWritable) {
        return SettingsFile(
            settingsPlaces("ZepClient.ini", dir / "program", dir / "user", {}, programWritable));
    }

    TempDir dir;
    // Members are initialized in declaration order, so dir exists before these paths are built
    // from it.
    const fs::path programFile = dir / "program" / "ZepClient.ini";
    const fs::path userFile = dir / "user" / "ZepClient.ini";
};

TEST_F(SettingsFileTest, UserKeysWinAndNamesMerge) {
    const SettingsFile settings = layered(true);
    // The user's 2 hides the program's 0, while keys only one layer has still show through.
    EXPECT_EQ(settings.readInt("Local Property", "CodeConversion", -1), 2);
    EXPECT_EQ(settings.readInt("Local Property", "MapDisk", -1), 1);
    EXPECT_EQ(settings.readInt("Local Property", "UseServerIME", -1), 1);
    EXPECT_EQ(settings.readInt("ZepClient", "TimeOut", -1), 30000);
    EXPECT_EQ(settings.readString("Local Property", "Missing", "d"), "d");
    EXPECT_TRUE(settings.hasSection("mine"));
    EXPECT_TRUE(settings.hasKey("ZEPCLIENT", "timeout"));
    EXPECT_FALSE(settings.hasKey("Mine", "TimeOut"));

    // Names keep the program's spelling and order; names found only in the user file come after
    // them.
    EXPECT_EQ(settings.sections(), (Names{"Local Property", "ZepClient", "Mine"}));
    EXPECT_EQ(settings.keys("Local Property"),
              (Names{"MapDisk", "CodeConversion", "UseServerIME"}));
    const std::vector<std::pair<std::string, std::string>> values = {
        {"MapDisk", "1"}, {"CodeConversion", "2"}, {"UseServerIME", "1"}};
    EXPECT_EQ(settings.values("Local Property"), values);
}

TEST_F(SettingsFileTest, WritableProgramFolderTakesChanges) {
    SettingsFile settings = layered(true);
    const std::string userBefore = readFile(userFile);

    ASSERT_TRUE(settings.writeString("ZepClient", "TimeOut", "5000"));
    EXPECT_NE(readFile(programFile).find("TimeOut=5000"), std::string::npos);
    // A key held only by the program layer is written there and leaves the user file byte for byte
    // unchanged.
    EXPECT_EQ(readFile(userFile), userBefore);

    // The user layer holds this key, so it changes there too: the read must see it.
    ASSERT_TRUE(settings.writeInt("Local Property", "CodeConversion", 3));
    EXPECT_EQ(settings.readInt("Local Property", "CodeConversion", -1), 3);
    EXPECT_NE(readFile(programFile).find("CodeConversion=3"), std::string::npos);

    // UseServerIME lives only in the user file, yet hasKey is false afterwards, so deletion
    // reaches every layer that holds the key.
    ASSERT_TRUE(settings.deleteKey("Local Property", "UseServerIME"));
    EXPECT_FALSE(settings.hasKey("Local Property", "UseServerIME"));
    ASSERT_TRUE(settings.eraseSection("Mine"));
    EXPECT_FALSE(settings.hasSection("Mine"));
}

TEST_F(SettingsFileTest, ReadOnlyProgramFolderWritesToTheUser) {
    const std::string programBefore = readFile(programFile);
    // Removing the user folder shows that writing recreates it with owner-only permissions.
    fs::remove(userFile);
    fs::remove(dir / "user");
    SettingsFile settings = layered(false);

    ASSERT_TRUE(settings.writeBool("Local Property", "MapSound", true));
    EXPECT_TRUE(settings.readBool("Local Property", "MapSound", false));
    // The new user file holds only the written key, not a copy of the program layer.
    EXPECT_EQ(readFile(userFile), "[Local Property]\nMapSound=1\n");
    EXPECT_EQ(fs::status(dir / "user").permissions(), fs::perms::owner_all);
    EXPECT_EQ(readFile(programFile), programBefore);

    ASSERT_TRUE(settings.writeString("ZepClient", "TimeOut", "100"));
    EXPECT_EQ(settings.readInt("ZepClient", "TimeOut", -1), 100);
    // Deleting the user's value uncovers the installed one.
    ASSERT_TRUE(settings.deleteKey("ZepClient", "TimeOut"));
    // Deleting from the user layer uncovers the program's 30000 while the program file stays
    // untouched.
    EXPECT_EQ(settings.readInt("ZepClient", "TimeOut", -1), 30000);
    EXPECT_EQ(readFile(programFile), programBefore);
}

// With ZEP_SETTINGS_DIR set, the portable folder is the only layer. Sections from the installed
// files are invisible, and no file is made in configDir().
TEST_F(SettingsFileTest, SettingsDirIsTheOnlyLayer) {
    TempDir portable;
    ASSERT_EQ(setenv("ZEP_SETTINGS_DIR", portable.path().c_str(), 1), 0);
    SettingsFile settings(kClientSettings);
    unsetenv("ZEP_SETTINGS_DIR");

    EXPECT_FALSE(settings.hasSection("Local Property"));
    ASSERT_TRUE(settings.writeString("FingerPrints", "USE", "1"));
    EXPECT_EQ(readFile(portable / "ZepClient.ini"), "[FingerPrints]\nUSE=1\n");
    EXPECT_FALSE(fs::exists(configDir() / "ZepClient.ini"));
}

// The only test of this program that asks for the codec constants: they are read once.
TEST(CodecParams, ComeFromTheClientSettings) {
    TempDir portable;
    // The hex start is accepted, the missing multiplier takes its default, and a step of 70000 is
    // out of range and falls back to the default.
    writeFile(portable / "ZepClient.ini", "[Codec]\nScrambleStart=0x1234\nUrlStep=70000\n");
    ASSERT_EQ(setenv("ZEP_SETTINGS_DIR", portable.path().c_str(), 1), 0);
    // The variable must already be set here, because this is the first and only read of the
    // constants.
    const encoding::CodecParams params = codecParams();
    unsetenv("ZEP_SETTINGS_DIR");
    EXPECT_EQ(params.scramble.start, 0x1234);
    EXPECT_EQ(params.scramble.multiplier, encoding::ScrambleParams{}.multiplier);
    EXPECT_EQ(params.url.step, encoding::UrlScrambleParams{}.step) << "out of range: default";
}

}  // namespace
}  // namespace zep::platform
