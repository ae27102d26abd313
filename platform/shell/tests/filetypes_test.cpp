/*
 * Tests FileTypes registration end to end in a temporary folder. One test checks the three written
 * files, the exact mimeapps.list result, and that a second run changes nothing. Others check that
 * the program's name decides the Exec line and that a failing group leaves the others written.
 * Table tests pin mergedMimeApps, execArgument and localPathFromArgument on edge cases, and a last
 * test asks the platform's xdg-mime and gio whether they see the registration. Checks that need
 * update-mime-database or gio are skipped where those are absent, but xdg-mime is required.
 */
#include "platform/shell/filetypes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::platform::shell {
namespace {

namespace fs = std::filesystem;
using zep::testing::readFile;
using zep::testing::TempDir;
using zep::testing::writeFile;

// A non-ASCII description checks that UTF-8 passes unchanged through both the XML and the
// desktop-entry escaping.
const std::string kDescription = "Zep 应用程序启动文件";

// The program's full path when it is on PATH; empty otherwise.
std::string onPath(const std::string& name) {
    // A PATH search of its own, apart from findProgram, so whether a tool exists is not decided by
    // the code under test.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // The condition start <= size lets the entry after the final colon be tried, and colon > start
    // skips empty entries.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, colon - start)) / name;
        if (colon > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = colon + 1;
    }
    return {};
}

// Each test gets a fresh temporary folder with the data and config roots under it.
class Registration : public ::testing::Test {
  protected:
    FileTypes::Places places() const { return {temp_ / "data", temp_ / "config"}; }
    fs::path xml() const { return temp_ / "data/mime/packages/zep.xml"; }
    fs::path entry() const { return temp_ / "data/applications/zep-client.desktop"; }
    fs::path mimeapps() const { return temp_ / "config/mimeapps.list"; }

    TempDir temp_;
    // The path contains a space, so the Exec line must come out quoted.
    const fs::path program_ = "/opt/zep client/ZepClient";
};

TEST_F(Registration, WritesTypeEntryAndDefaultsThenNothingOnTheNextStart) {
    // The existing mimeapps.list holds a comment, another default and another group, so the test
    // can check that the merge keeps all of them.
    fs::create_directories(temp_ / "config");
    writeFile(mimeapps(),
              "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n\n"
              "[Added Associations]\nimage/png=gimp.desktop;\n");

    const FileTypes types(places());
    const FileTypes::Result first = types.registerZep(program_, kDescription);
    EXPECT_TRUE(first.ok()) << first.failure;
    EXPECT_TRUE(first.changed);

    const std::string xmlText = readFile(xml());
    EXPECT_NE(xmlText.find("<mime-type type=\"application/x-zep\">"), std::string::npos);
    EXPECT_NE(xmlText.find("<glob pattern=\"*.zep\"/>"), std::string::npos);
    EXPECT_NE(xmlText.find("<comment>" + kDescription + "</comment>"), std::string::npos);

    const std::string entryText = readFile(entry());
    EXPECT_NE(entryText.find("\nExec=\"/opt/zep client/ZepClient\" %u\n"), std::string::npos)
        << entryText;
    EXPECT_NE(entryText.find("\nMimeType=application/x-zep;x-scheme-handler/zep;\n"),
              std::string::npos);
    EXPECT_NE(entryText.find("\nName=" + kDescription + "\n"), std::string::npos);

    // Our two keys go after the existing default and before the blank line that separates the next
    // group; everything else is unchanged.
    EXPECT_EQ(readFile(mimeapps()),
              "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n"
              "application/x-zep=zep-client.desktop;\n"
              "x-scheme-handler/zep=zep-client.desktop;\n\n"
              "[Added Associations]\nimage/png=gimp.desktop;\n");

    // The caches were built where the tools are installed.
    if (!onPath("update-mime-database").empty()) {
        EXPECT_TRUE(fs::exists(temp_ / "data/mime/mime.cache"));
    }

    // Modification times are recorded before the second run; unchanged times afterwards show that
    // putFile skipped identical content.
    const std::vector<fs::path> files = {xml(), entry(), mimeapps()};
    std::vector<fs::file_time_type> times;
    for (const fs::path& file : files) {
        times.push_back(fs::last_write_time(file));
    }
    const FileTypes::Result again = types.registerZep(program_, kDescription);
    EXPECT_TRUE(again.ok()) << again.failure;
    EXPECT_FALSE(again.changed);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(fs::last_write_time(files[i]), times[i]) << files[i];
    }

    // A new description is a change.
    EXPECT_TRUE(types.registerZep(program_, "Zep launch profile").changed);
    EXPECT_NE(readFile(xml()).find("<comment>Zep launch profile</comment>"), std::string::npos);
}

// Matching uses the file name alone and ignores case. Any extension gives None, and a Conn
// program's Exec runs the client in its own folder.
TEST_F(Registration, TheCommandDependsOnTheProgramsName) {
    const struct {
        fs::path program;
        FileTypes::Command command;
        std::string exec;  // empty: no Exec key
    } cases[] = {
        {"/usr/lib/zep/ZepClient", FileTypes::Command::Client, "Exec=/usr/lib/zep/ZepClient %u"},
        {"/usr/lib/zep/zepclient", FileTypes::Command::Client, "Exec=/usr/lib/zep/zepclient %u"},
        {"/usr/lib/zep/Conn", FileTypes::Command::Conn, "Exec=/usr/lib/zep/ZepClient Conn %u"},
        {"/usr/lib/zep/CONN", FileTypes::Command::Conn, "Exec=/usr/lib/zep/ZepClient Conn %u"},
        {"/usr/lib/zep/ZepAgent", FileTypes::Command::None, ""},
        {"/usr/lib/zep/ZepClient.bin", FileTypes::Command::None, ""},
        {"/usr/lib/zep/Conn.exe", FileTypes::Command::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(FileTypes::commandFor(c.program), c.command);
        const std::string text = FileTypes::desktopEntryText(c.program, kDescription);
        if (c.exec.empty()) {
            EXPECT_EQ(text.find("Exec="), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
        }
        // The entry exists in every case and names both types.
        EXPECT_NE(text.find("MimeType=application/x-zep;x-scheme-handler/zep;"), std::string::npos);
    }

    // Registered under another name, the files are still written.
    const FileTypes::Result result = FileTypes(places()).registerZep("/tmp/Other", kDescription);
    EXPECT_TRUE(result.ok()) << result.failure;
    EXPECT_EQ(readFile(entry()).find("Exec="), std::string::npos);
    EXPECT_TRUE(fs::exists(xml()));
}

TEST_F(Registration, EachGroupFailsOnItsOwn) {
    // A file where the config folder should be: the defaults cannot be written.
    writeFile(temp_ / "config", "not a folder");
    const FileTypes::Result result = FileTypes(places()).registerZep(program_, kDescription);
    EXPECT_TRUE(result.mimeType);
    EXPECT_TRUE(result.desktopEntry);
    EXPECT_FALSE(result.defaults);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.failure.find("mimeapps.list"), std::string::npos) << result.failure;
    EXPECT_TRUE(fs::exists(entry()));

    // Empty Places stops registration before anything is written, and a failure message is set.
    const FileTypes::Result nowhere = FileTypes(FileTypes::Places{}).registerZep(program_, "x");
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(nowhere.failure.empty());
}

TEST(MimeAppsMerge, KeepsEveryOtherLineAndIsStable) {
    const std::string ours = "application/x-zep=zep-client.desktop;\n";
    const std::string scheme = "x-scheme-handler/zep=zep-client.desktop;\n";
    const struct {
        std::string name;
        std::string before;
        std::string after;
    } cases[] = {
        {"empty", "", "[Default Applications]\n" + ours + scheme},
        {"other groups only", "[Added Associations]\na/b=x.desktop;\n",
         "[Added Associations]\na/b=x.desktop;\n\n[Default Applications]\n" + ours + scheme},
        {"no final line end", "[Default Applications]\na/b=x.desktop;",
         "[Default Applications]\na/b=x.desktop;\n" + ours + scheme},
        {"replaced in place, duplicates dropped",
         "[Default Applications]\napplication/x-zep=old.desktop;\na/b=x.desktop;\n"
         "application/x-zep = older.desktop;\n# note\n\n[Removed Associations]\nc/d=y.desktop;\n",
         "[Default Applications]\n" + ours + "a/b=x.desktop;\n# note\n" + scheme +
             "\n[Removed Associations]\nc/d=y.desktop;\n"},
        {"only the first group",
         "[Default Applications]\n" + ours + scheme +
             "[Default Applications]\napplication/x-zep=b.desktop;\n",
         "[Default Applications]\n" + ours + scheme +
             "[Default Applications]\napplication/x-zep=b.desktop;\n"},
        {"a key that merely starts like ours", "[Default Applications]\napplication/x-zepp=z;\n",
         "[Default Applications]\napplication/x-zepp=z;\n" + ours + scheme},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is merged twice; the second merge must return its input unchanged, which shows
        // the merge is stable.
        const std::string merged = FileTypes::mergedMimeApps(c.before, "zep-client.desktop");
        EXPECT_EQ(merged, c.after);
        EXPECT_EQ(FileTypes::mergedMimeApps(merged, "zep-client.desktop"), merged);
    }
}

// The expected strings are the text as stored in the file, so a backslash in an argument shows up
// four times: once from the Exec quoting doubled by the value escaping.
TEST(DesktopArguments, ExecQuotingAndLocalPaths) {
    const struct {
        std::string argument;
        std::string exec;
    } execs[] = {
        {"/usr/bin/ZepClient", "/usr/bin/ZepClient"},
        {"/opt/my apps/ZepClient", "\"/opt/my apps/ZepClient\""},
        {"/opt/100%/ZepClient", "/opt/100%%/ZepClient"},
        {"/opt/a\"b$c/Z", "\"/opt/a\\\\\"b\\\\$c/Z\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"", "\"\""},
    };
    for (const auto& e : execs) {
        EXPECT_EQ(execArgument(e.argument), e.exec) << e.argument;
    }

    const struct {
        std::string argument;
        std::string path;
    } args[] = {
        {"file:///home/u/Downloads/app%20one.zep", "/home/u/Downloads/app one.zep"},
        {"FILE://localhost/tmp/%E4%B8%AD.zep", "/tmp/\xE4\xB8\xAD.zep"},
        {"file:///tmp/50%.zep", "/tmp/50%.zep"},
        {"file://server/share/a.zep", "file://server/share/a.zep"},
        {"/home/u/a.zep", "/home/u/a.zep"},
        {"zep://farm/app?id=1", "zep://farm/app?id=1"},
        {"file:", "file:"},
    };
    // The cases cover encoded bytes, an upper-case scheme with localhost, a lone '%', another
    // host, a plain path, another scheme and an argument too short to hold the scheme.
    for (const auto& a : args) {
        EXPECT_EQ(localPathFromArgument(a.argument), a.path) << a.argument;
    }
}

// The desktop's own tool agrees that the entry opens both types.
TEST_F(Registration, XdgMimeAnswersOurEntry) {
    // The test fails rather than skips where xdg-mime is missing.
    const std::string xdgMime = onPath("xdg-mime");
    ASSERT_FALSE(xdgMime.empty())
        << "xdg-mime is not installed (scripts/bootstrap installs xdg-utils)";
    const FileTypes::Result result = FileTypes(places()).registerZep(program_, kDescription);
    ASSERT_TRUE(result.ok()) << result.failure;
    // The tools read the same temporary roots through the XDG variables.
    const zep::testing::EnvVars env = {{"XDG_DATA_HOME", (temp_ / "data").string()},
                                       {"XDG_CONFIG_HOME", (temp_ / "config").string()}};
    for (const std::string type : {"application/x-zep", "x-scheme-handler/zep"}) {
        const auto query = zep::testing::runProgram({xdgMime, "query", "default", type}, {}, env);
        EXPECT_EQ(query.out, "zep-client.desktop\n") << type << ": " << query.err;
    }
    // The type of a file by its name, from the user's MIME database (xdg-mime's own
    // answer comes from the file's content where no desktop is running).
    const std::string gio = onPath("gio");
    if (!gio.empty()) {
        // The file's name ends in .zep, so gio can report its type from the MIME database that the
        // registration built.
        writeFile(temp_ / "profile.zep", "[Application]\r\n");
        const auto info = zep::testing::runProgram(
            {gio, "info", "-a", "standard::content-type", (temp_ / "profile.zep").string()}, {},
            env);
        EXPECT_NE(info.out.find("standard::content-type: application/x-zep"), std::string::npos)
            << info.out << info.err;
    }
}

}  // namespace
}  // namespace zep::platform::shell
