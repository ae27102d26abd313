/*
 * Tests DebugLog: the settings table, how switch values turn on categories, the stamp format,
 * which deliverables start a new file, how rewriting treats earlier line endings, setting aside a
 * full file, writes with every category off, unusable paths, and concurrent writers. The helpers
 * split a file only at CR LF and strip a checked stamp, so a wrong ending or stamp shows up as a
 * marked line in the comparison.
 */
#include "common/log/UnitDebug.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/tempdir.h"

namespace zep::log {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// All five categories are asked for, so a category of another deliverable that came on would show
// up here.
std::set<Category> enabledSet(const DebugLog& log) {
    std::set<Category> on;
    for (const Category c :
         {Category::Main, Category::Shell, Category::Sml, Category::Speed, Category::CCPrintMain}) {
        if (log.enabled(c)) {
            on.insert(c);
        }
    }
    return on;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            // An unterminated last line is marked, so a missing CR LF fails the comparison.
            lines.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The text after the time stamp, or a marker when the stamp is malformed.
std::string textOf(const std::string& line) {
    // Returns a marker instead of failing, so the test's message still shows the whole line.
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
    std::smatch m;
    return std::regex_match(line, m, stamp) ? m[1].str() : "<bad stamp: " + line + ">";
}

TEST(DebugLog, SwitchValueTurnsOnCategories) {
    using enum Category;
    using enum Deliverable;
    struct Case {
        Deliverable deliverable;
        const char* value;
        std::set<Category> on;
    } const cases[] = {
        {ZepClient, "ALL", {Main, Shell, Sml, Speed}},
        {ZepClient, "aLl", {Main, Shell, Sml, Speed}},
        {ZepClient, "Main,Speed", {Main, Speed}},
        {ZepClient, "Main Speed", {Main, Speed}},
        {ZepClient, "main , SPEED", {Main, Speed}},
        {ZepClient, "\"Shell\",Bogus,\"Sml\"", {Shell, Sml}},
        {ZepClient, "Bogus", {}},
        {ZepClient, "\"Main Speed\"", {}},  // one quoted item, not two names
        {ZepClient, "Main all", {Main}},    // "all" counts only as the whole value
        {ZepClient, "CCPrintMain", {}},     // another deliverable's category
        {ZepClient, "", {}},
        {ZepDirLink, "all", {CCPrintMain}},
        {ZepDirLink, "ccprintmain", {CCPrintMain}},
        {ZepPrintLink, "Main,CCPrintMain", {CCPrintMain}},
        {ZepPrintLink, "Main", {}},
    };
    // Every case writes to the same path; start only sets flags and, for the client, deletes the
    // file, so the cases do not affect one another.
    TempDir dir;
    for (const auto& c : cases) {
        DebugLog log(c.deliverable);
        log.start(dir / "x.log", c.value);
        EXPECT_EQ(enabledSet(log), c.on) << c.value;
    }

    DebugLog restarted(ZepClient);
    restarted.start(dir / "x.log", "all");
    // A second start replaces the categories of the first instead of adding to them.
    restarted.start(dir / "x.log", "Sml");
    EXPECT_EQ(enabledSet(restarted), std::set<Category>{Sml});
}

// ZepDirLink reads the ZepPrintLink switch value, as the table comment in UnitDebug.cpp says.
TEST(DebugLog, SettingsPerDeliverable) {
    const auto& client = debugLogSettings(Deliverable::ZepClient);
    EXPECT_STREQ(client.logFileName, "ZepClient.log");
    EXPECT_STREQ(client.switchValueName, "ZepClient");
    EXPECT_EQ(client.writeMethod, WriteMethod::AppendLine);
    EXPECT_TRUE(client.deleteAtStart);
    const auto& dirLink = debugLogSettings(Deliverable::ZepDirLink);
    EXPECT_STREQ(dirLink.logFileName, "ZepDirLink.log");
    EXPECT_STREQ(dirLink.switchValueName, "ZepPrintLink");
    EXPECT_EQ(dirLink.writeMethod, WriteMethod::RewriteFile);
    EXPECT_FALSE(dirLink.deleteAtStart);
    const auto& printLink = debugLogSettings(Deliverable::ZepPrintLink);
    EXPECT_STREQ(printLink.logFileName, "ZepPrintLinkDll.log");
    EXPECT_STREQ(printLink.switchValueName, "ZepPrintLink");
    EXPECT_EQ(printLink.writeMethod, WriteMethod::RewriteFile);
    EXPECT_FALSE(printLink.deleteAtStart);

    EXPECT_NE(&debugLog(Deliverable::ZepClient), &debugLog(Deliverable::ZepPrintLink));
    EXPECT_NE(&debugLog(Deliverable::ZepDirLink), &debugLog(Deliverable::ZepPrintLink));
    EXPECT_EQ(debugLog(Deliverable::ZepDirLink).deliverable(), Deliverable::ZepDirLink);
}

// tm_year counts from 1900 and tm_mon from 0; single-digit fields must come out with a leading
// zero.
TEST(DebugLog, StampIsZeroPaddedLocalTime) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 9;
    EXPECT_EQ(formatLogStamp(t), "2024-01-05 07:03:09 ");
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    EXPECT_EQ(formatLogStamp(t), "2024-12-31 23:59:59 ");
}

TEST(DebugLog, ClientStartsEachRunWithANewFileTheLibrariesKeepAdding) {
    TempDir dir;
    for (const Deliverable d :
         {Deliverable::ZepClient, Deliverable::ZepDirLink, Deliverable::ZepPrintLink}) {
        const auto file = dir / debugLogSettings(d).logFileName;
        {
            // The block ends the first run's object before the second run starts.
            DebugLog firstRun(d);
            firstRun.start(file, "all");
            firstRun.write("first run");
        }
        DebugLog secondRun(d);
        secondRun.start(file, "all");
        secondRun.write("second run");
        // The percent sign, brackets and quotes must appear as written, since the text is appended
        // to the stamp and never used as a format.
        secondRun.write("text as it is: [x] 100% \"q\"");

        std::vector<std::string> texts;
        for (const auto& line : linesOf(readFile(file))) {
            texts.push_back(textOf(line));
        }
        std::vector<std::string> expected{"second run", "text as it is: [x] 100% \"q\""};
        if (d != Deliverable::ZepClient) {
            expected.insert(expected.begin(), "first run");
        }
        EXPECT_EQ(texts, expected) << debugLogSettings(d).logFileName;
    }
}

TEST(DebugLog, RewriteKeepsEarlierLinesOfAnyEnding) {
    TempDir dir;
    const auto file = dir / "ZepPrintLinkDll.log";
    // Four earlier lines with LF, CR, CR LF and no ending. If any old ending survived, linesOf
    // would run lines together and the count would not be five.
    writeFile(file, "unix\nold mac\rwindows\r\nno ending");
    DebugLog log(Deliverable::ZepPrintLink);
    log.start(file, "");
    log.write("new");
    const auto lines = linesOf(readFile(file));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"unix", "old mac", "windows", "no ending"}));
    EXPECT_EQ(textOf(lines[4]), "new");
}

TEST(DebugLog, AFullFileIsSetAsideAndANewOneBegun) {
    TempDir dir;
    for (const Deliverable d : {Deliverable::ZepClient, Deliverable::ZepPrintLink}) {
        const auto file = dir / debugLogSettings(d).logFileName;
        DebugLog log(d);
        log.start(file, "all");
        log.setSizeLimit(1000);
        // The file is set aside once it has reached the limit, so each file ends at most one line
        // past 1000 bytes; hence the bounds of 1000 + 64.
        const std::string text(40, 'x');  // a line of 61 bytes with stamp and CR LF
        for (int i = 0; i < 40; ++i) {
            log.write(text + std::to_string(i));
        }
        const std::string current = readFile(file);
        const std::string previous = readFile(file.string() + ".1");
        EXPECT_LE(current.size(), 1000u + 64u) << file;
        EXPECT_GE(previous.size(), 1000u) << file;
        EXPECT_LE(previous.size(), 1000u + 64u) << file;
        const auto lines = linesOf(current);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(textOf(lines.back()), text + "39") << "the newest line is in the file";
        // With roughly sixteen lines per file, forty writes set the file aside twice. The second
        // time replaces ".1", so both files together hold fewer than forty lines.
        EXPECT_LT(linesOf(previous).size() + lines.size(), 40u)
            << "older files than the previous one are gone";
    }
}

TEST(DebugLog, ExceptionLinesAreWrittenWithLoggingOff) {
    TempDir dir;
    for (const Deliverable d :
         {Deliverable::ZepClient, Deliverable::ZepDirLink, Deliverable::ZepPrintLink}) {
        const auto file = dir / debugLogSettings(d).logFileName;
        DebugLog log(d);
        // An empty switch value leaves every category off, yet write still writes, because it
        // never looks at the categories.
        log.start(file, "");
        EXPECT_TRUE(enabledSet(log).empty());
        log.write("[TRdpClient.SendBuffer]Exception:boom");
        const auto lines = linesOf(readFile(file));
        ASSERT_EQ(lines.size(), 1u) << file;
        EXPECT_EQ(textOf(lines[0]), "[TRdpClient.SendBuffer]Exception:boom");
    }
}

TEST(DebugLog, FailedWritesDoNotDisturbTheCaller) {
    // Tests run as root, so the places are unusable by their kind, not by permissions.
    TempDir dir;
    std::filesystem::create_directories(dir / "folder.log");
    writeFile(dir / "plain", "not a folder");
    // A folder, a path below a plain file, a path in missing folders, and an empty path, which
    // writeLocked skips.
    const std::filesystem::path places[] = {
        dir / "folder.log", dir / "plain/sub.log", dir / "missing/dir/x.log", {}};
    for (const Deliverable d :
         {Deliverable::ZepClient, Deliverable::ZepDirLink, Deliverable::ZepPrintLink}) {
        for (const auto& place : places) {
            DebugLog log(d);
            log.start(place, "all");
            EXPECT_NO_THROW(log.write("lost")) << place;
        }
    }
    // No deliverable may have put a file into the folder, or replaced or changed the plain file.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.log"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.log"));
    EXPECT_EQ(readFile(dir / "plain"), "not a folder");
}

TEST(DebugLog, ConcurrentWritersNeitherLoseNorMixLines) {
    constexpr int kThreads = 4;
    constexpr int kLines = 40;
    TempDir dir;
    // ZepPrintLink rewrites the whole file on each write, so its read and save must sit under one
    // lock, or concurrent writers would drop each other's lines.
    for (const Deliverable d : {Deliverable::ZepClient, Deliverable::ZepPrintLink}) {
        const auto file = dir / debugLogSettings(d).logFileName;
        DebugLog log(d);
        log.start(file, "");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) {
                    log.write("thread " + std::to_string(t) + " line " + std::to_string(i));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        std::set<std::string> seen;
        for (const auto& line : linesOf(readFile(file))) {
            seen.insert(textOf(line));
        }
        std::set<std::string> expected;
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kLines; ++i) {
                expected.insert("thread " + std::to_string(t) + " line " + std::to_string(i));
            }
        }
        // A lost line would be missing from the set; two lines mixed together would give a bad
        // stamp or an unexpected text.
        EXPECT_EQ(seen, expected) << file;
    }
}

}  // namespace
}  // namespace zep::log
