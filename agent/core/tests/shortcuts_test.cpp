// Shortcuts as desktop entries: the Exec quoting, where each shortcut lies and what it
// starts, desktop copies that overwrite, the executable bit, and the desktop folder.

#include "agent/core/shortcuts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "agent/core/catalogue.h"

#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::agent {
namespace {
namespace fs = std::filesystem;
using gateway::TApplicationRecord;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Each argument goes through execArgument alone, and the expected text is the Exec value as it
// lies in the file. The rows quote an argument that holds a space, quote, apostrophe, dollar,
// backquote, backslash or newline, or that is empty. % is doubled whether the argument is quoted
// or not, so "/d/100%.qvt" stays bare as "/d/100%%.qvt".
TEST(ShortcutExec, ArgumentsAreQuotedAndEscapedAsTheDesktopEntryRulesSay) {
    const struct {
        const char* argument;
        const char* inFile;
    } cases[] = {
        {"/opt/zep/ZepClient", "/opt/zep/ZepClient"},
        {"/home/u/数据/应用.qvt", "/home/u/数据/应用.qvt"},
        {"/home/u/My Apps/a b.qvt", "\"/home/u/My Apps/a b.qvt\""},
        {"/home/u/程序 文件/x.qvt", "\"/home/u/程序 文件/x.qvt\""},
        // Inside quotes " ` $ \ take a backslash, and the string value's escaping
        // doubles every backslash once more.
        {"/d/a\"b.qvt", "\"/d/a\\\\\"b.qvt\""},
        {"/d/a\\b.qvt", "\"/d/a\\\\\\\\b.qvt\""},
        {"/d/$HOME/`x`", "\"/d/\\\\$HOME/\\\\`x\\\\`\""},
        {"/d/it's", "\"/d/it's\""},
        {"/d/100%.qvt", "/d/100%%.qvt"},
        {"/d/50% off.qvt", "\"/d/50%% off.qvt\""},
        {"/d/a\nb", "\"/d/a\\nb\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(execArgument(c.argument), c.inFile) << c.argument;
    }
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> keys(const fs::path& file) {
    // Every line holding '=' is kept, with the key left of the first '=' and the value after it.
    // Group headers are not tracked, so keys from any group share the map and a later repeat wins.
    std::map<std::string, std::string> out;
    const std::string text = readFile(file);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(pos, end - pos);
        if (const size_t eq = line.find('='); eq != std::string::npos) {
            out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // end + 1 steps past the newline; on a last line without one it passes the size and ends
        // the loop.
        pos = end + 1;
    }
    return out;
}

// Only the owner's execute bit is looked at.
bool executable(const fs::path& file) {
    const fs::perms p = fs::status(file).permissions();
    return (p & fs::perms::owner_exec) != fs::perms::none;
}

class Shortcuts : public ::testing::Test {
  protected:
    void SetUp() override {
        // gio must find no desktop session of the person running the tests.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
        // Only the program folder is made here. The cache and desktop folders the tests expect are
        // made by createShortcut and desktopShortcut.
        fs::create_directories(places.programDir);
    }

    // Every record's Description is its name plus " hint", which the entry's Comment key must
    // echo.
    TApplicationRecord app(std::string parent, std::string id, std::string name, int type = 0) {
        TApplicationRecord r;
        r.ParentID = std::move(parent);
        r.ID = std::move(id);
        r.Name = std::move(name);
        r.App_Type_mode = type;
        r.Description = r.Name + " hint";
        return r;
    }
    TApplicationRecord folder(std::string id, std::string name) {
        TApplicationRecord r = app({}, std::move(id), std::move(name));
        r.IsFolder = true;
        return r;
    }

    TempDir dir;
    // The cache folder lies at data/farm below the temporary folder, so a shortcut named ".."
    // would land in data; the first test checks that it does not.
    ShortcutPlaces places{dir / "program folder", dir / "data" / "farm", {}};
    // The tests index into this order. Index 0 is folder F1 holding APP1 and APP2, and index 3 has
    // type mode 2. The names carry characters a file name cannot keep, a CJK name, "..", and an ID
    // with a space and a $.
    std::vector<TApplicationRecord> catalogue{
        folder("F1", "Office: \"Tools\"?"), app("F1", "APP1", "Writer"),
        app("F1", "APP2", "Sheets"),        app("", "APP3", "Updater <new>", 2),
        app("", "APP4", "记事本"),          app("", "APP5", ".."),
        app("", "APP 6 $x", "Spaced"),
    };
};

TEST_F(Shortcuts, ApplicationShortcutsLieInTheirFolderAndStartTheRightProgram) {
    const std::string agent = execArgument((places.programDir / "ZepAgent").string());
    // Exec for an entry with a web address: the client program followed by the entry's .qvt file
    // in the cache folder, each passed through execArgument.
    const auto client = [&](const char* program, const char* id) {
        return execArgument((places.programDir / program).string()) + " " +
               execArgument((places.cacheFolder / (std::string(id) + ".qvt")).string());
    };
    // Each row copies catalogue[entry] and sets its URL. "Office: \"Tools\"?" becomes the folder
    // Office Tools, and "Updater <new>" becomes Updater new.desktop. The updater's address is
    // quoted because it holds '?'.
    const struct {
        size_t entry;
        const char* url;
        fs::path where;  // below the farm's folder
        std::string exec;
    } cases[] = {
        {1, "http://farm.test/qvt?app=APP1", "Office Tools/Writer.desktop",
         client("ZepClient", "APP1")},
        // A download: the updater with the address and the farm it may come from.
        {3, "http://farm.test/setup?app=APP3", "Updater new.desktop",
         execArgument((places.programDir / "ZepUpdater").string()) +
             " \"http://farm.test/setup?app=APP3\" --farm http://farm.test:8080"},
        // Without a web address the ".qvt" file is empty: the agent launches the entry.
        {1, "", "Office Tools/Writer.desktop", agent + " launch APP1 --farm http://farm.test:8080"},
        {3, "", "Updater new.desktop", agent + " launch APP3 --farm http://farm.test:8080"},
        {4, "", "记事本.desktop", agent + " launch APP4 --farm http://farm.test:8080"},
        // A name that would climb out of the farm's folder is replaced by the ID.
        {5, "", "APP5.desktop", agent + " launch APP5 --farm http://farm.test:8080"},
        // The gateway's ID is one argument whatever it holds.
        {6, "", "Spaced.desktop", agent + " launch \"APP 6 \\\\$x\" --farm http://farm.test:8080"},
    };
    // Set before the loop, so every launch and updater form carries --farm.
    places.farmAddress = "http://farm.test:8080";
    for (const auto& c : cases) {
        TApplicationRecord entry = catalogue[c.entry];
        entry.URL = c.url;
        const fs::path made = createShortcut(entry, catalogue, places);
        EXPECT_EQ(made, places.cacheFolder / c.where) << entry.Name;
        ASSERT_TRUE(fs::is_regular_file(made)) << made;
        EXPECT_TRUE(executable(made)) << made;
        auto k = keys(made);
        EXPECT_EQ(k["Type"], "Application");
        EXPECT_EQ(k["Name"], entry.Name);
        EXPECT_EQ(k["Comment"], entry.Name + " hint");
        EXPECT_EQ(k["Exec"], c.exec) << entry.Name << " " << c.url;
        // The icon file is named from cacheFileStem of the ID, not from the display name.
        EXPECT_EQ(k["Icon"], (places.cacheFolder / (cacheFileStem(entry.ID) + ".ico")).string());
        EXPECT_EQ(k["Path"], places.programDir.string());
    }
    EXPECT_FALSE(fs::exists(dir / "data" / "APP5.desktop"));

    // Without a farm address the agent takes its auto farm.
    places.farmAddress.clear();
    // With no farm address, --farm is left out of both forms, and an address without '?' goes
    // unquoted.
    EXPECT_EQ(keys(createShortcut(catalogue[4], catalogue, places))["Exec"],
              agent + " launch APP4");
    TApplicationRecord download = catalogue[3];
    download.URL = "http://farm.test/setup";
    EXPECT_EQ(
        keys(createShortcut(download, catalogue, places))["Exec"],
        execArgument((places.programDir / "ZepUpdater").string()) + " http://farm.test/setup");
}

TEST_F(Shortcuts, AFolderGivesASubFolderWithItsApplications) {
    // A folder record becomes a directory holding a launcher for each of F1's two applications and
    // nothing for the top-level records.
    const fs::path made = createShortcut(catalogue[0], catalogue, places);
    EXPECT_EQ(made, places.cacheFolder / "Office Tools");
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(made)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Sheets.desktop", "Writer.desktop"}));
}

TEST_F(Shortcuts, DesktopCopiesOverwriteAndAreExecutable) {
    const fs::path desktop = dir / "home" / "桌面";
    fs::create_directories(desktop / "Office Tools");
    writeFile(desktop / "Writer.desktop", "stale");
    writeFile(desktop / "Office Tools" / "Sheets.desktop", "stale");
    writeFile(desktop / "Office Tools" / "mine.txt", "kept");
    // Not ours: never made executable or trusted.
    writeFile(desktop / "Office Tools" / "foreign.desktop", "[Desktop Entry]\nExec=evil\n");
    // A symlink where a launcher goes is replaced, not written through.
    writeFile(dir / "elsewhere", "untouched");
    fs::create_symlink(dir / "elsewhere", desktop / "Office Tools" / "Writer.desktop");

    // A single application lands straight in the desktop folder, not under its parent's folder
    // name, and replaces the stale file there with the cached launcher's text.
    const fs::path one = desktopShortcut(catalogue[1], catalogue, places, desktop);
    EXPECT_EQ(one, desktop / "Writer.desktop");
    EXPECT_EQ(readFile(one), readFile(places.cacheFolder / "Office Tools" / "Writer.desktop"));
    EXPECT_TRUE(executable(one));

    // A folder record is copied as a sub-folder: the stale Sheets file is overwritten and the
    // symlinked Writer is replaced. Other files in it stay as they were.
    const fs::path all = desktopShortcut(catalogue[0], catalogue, places, desktop);
    EXPECT_EQ(all, desktop / "Office Tools");
    for (const char* name : {"Sheets.desktop", "Writer.desktop"}) {
        EXPECT_EQ(readFile(all / name), readFile(places.cacheFolder / "Office Tools" / name));
        EXPECT_TRUE(executable(all / name)) << name;
    }
    EXPECT_EQ(readFile(all / "mine.txt"), "kept");
    EXPECT_FALSE(executable(all / "foreign.desktop"));
    EXPECT_FALSE(fs::is_symlink(all / "Writer.desktop"));
    EXPECT_EQ(readFile(dir / "elsewhere"), "untouched");
    EXPECT_FALSE(executable(dir / "elsewhere"));

    // A desktop folder that does not exist yet is made.
    const fs::path fresh = dir / "home" / "new desktop";
    EXPECT_EQ(desktopShortcut(catalogue[4], catalogue, places, fresh), fresh / "记事本.desktop");
}

TEST_F(Shortcuts, TheWrittenEntryPassesTheDesktopEntryValidator) {
    // Quotes, $, backslash and % in both name and ID, and a two-line description.
    TApplicationRecord odd = app("", "APP 9%\"", "A \"quoted\" $name\\ 100%");
    odd.Description = "two\nlines";
    // A cache folder with CJK characters and an apostrophe, and a farm address with '&' and '$',
    // so both Exec forms hold characters that need escaping.
    places.cacheFolder = dir / "data" / "农场 one's";
    places.farmAddress = "https://农场.test:8443/gw?x=1&y=$2";
    // Both forms of Exec: the client with the ".qvt" file, the agent with ID and farm.
    for (const char* url : {"http://farm.test/qvt?app=APP9", ""}) {
        odd.URL = url;
        const fs::path made = createShortcut(odd, {odd}, places);
        ASSERT_FALSE(made.empty());
        // Needs desktop-file-validate at this path. An entry passes only if the validator exits
        // with 0 and prints nothing on its standard output.
        const auto run = testing::runProgram({"/usr/bin/desktop-file-validate", made.string()});
        EXPECT_EQ(run.status, 0) << url << run.out << run.err;
        EXPECT_EQ(run.out, "") << url << run.out;
    }
}

// Reads HOME and XDG_CONFIG_HOME from the environment, so the test run must set both. With no
// user-dirs.dirs the answer is HOME/Desktop; with one, XDG_DESKTOP_DIR wins, with $HOME expanded.
TEST(ShortcutDesktopFolder, FollowsTheUserDirsAndFallsBackToHomeDesktop) {
    const fs::path home = std::getenv("HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    fs::create_directories(config);
    fs::remove(config / "user-dirs.dirs");
    EXPECT_EQ(desktopFolder(), home / "Desktop");
    writeFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n");
    EXPECT_EQ(desktopFolder(), home / "Arbeitsfläche");
    // Removed again, so later runs start from the fallback.
    fs::remove(config / "user-dirs.dirs");
}

}  // namespace
}  // namespace zep::agent
