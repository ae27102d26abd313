// The board address, the facts the properties dialog shows, and the thumbnails
// strip's geometry.

#include <gtest/gtest.h>

#include "agent/dialogs/viewrules.h"

namespace zep::agent::dialogs {
namespace {

// Builds a catalogue record with just the fields the property cases read; by default it is a type
// 0 application with no URL.
gateway::TApplicationRecord record(std::string parent, std::string id, std::string name,
                                   bool folder = false, int type = 0, std::string url = {}) {
    gateway::TApplicationRecord r;
    r.ParentID = std::move(parent);
    r.ID = std::move(id);
    r.Name = std::move(name);
    r.IsFolder = folder;
    r.App_Type_mode = type;
    r.URL = std::move(url);
    return r;
}

// Each case changes only UserName, so the same host, port and protocol give the same base in every
// expected address.
TEST(BoardAddress, FarmAddressPageAndTheUserInTheFarmsCodePage) {
    farm::TFarm f;
    f.Farmprotocol = "HTTP/1.1";
    f.FarmHost = "farm.example";
    f.FarmPort = 8080;
    const struct {
        const char* user;
        int codePage;
        const char* expected;
    } cases[] = {
        {"demo", 936, "HTTP://farm.example:8080/AgentBoard.XGI?cmd=UserLogin&user=demo"},
        // GBK bytes of 张伟.
        {"张伟", 936, "HTTP://farm.example:8080/AgentBoard.XGI?cmd=UserLogin&user=%D5%C5%CE%B0"},
        // Big5 bytes of 張.
        {"張", 950, "HTTP://farm.example:8080/AgentBoard.XGI?cmd=UserLogin&user=%B1i"},
        // Characters that would change the request stay inside the value.
        {"a b&c#d", 936,
         "HTTP://farm.example:8080/AgentBoard.XGI?cmd=UserLogin&user=a%20b%26c%23d"},
        {"", 936, "HTTP://farm.example:8080/AgentBoard.XGI?cmd=UserLogin&user="},
    };
    for (const auto& c : cases) {
        f.UserName = c.user;
        EXPECT_EQ(boardAddress(f, c.codePage), c.expected) << c.user;
    }
    // With no host the base address is empty, and the result is empty even though UserName still
    // holds the last case's value.
    f.FarmHost.clear();
    EXPECT_EQ(boardAddress(f, 936), "");
}

// APP3's parent "NOPE" matches no ID, so its location is "\" alone. APP1 and APP4 lie in DIR1,
// whose name loses ':' and '?' in the location. APP4's "a\r\n" ends in a break, so no empty last
// line is added.
TEST(AppProperty, FactsOfCatalogueEntries) {
    const std::vector<gateway::TApplicationRecord> catalogue = {
        record("", "DIR1", "办公:软件?", true, 7),
        record("DIR1", "APP1", "记事本", false, 0, "line one\r\nline two\nline three"),
        record("", "APP2", "计算器", false, 2, "http://x/setup"),
        record("NOPE", "APP3", "Orphan", false, 1),
        record("DIR1", "APP4", "Web", false, 0, "a\r\n"),
    };
    const struct {
        size_t index;
        const char* location;
        const char* typeKey;
        std::vector<std::string> lines;
    } cases[] = {
        // A folder is a folder whatever its App_Type_mode.
        {0, "\\", "Agent_AppProperty_IsDir", {}},
        {1, "\\办公软件", "Agent_AppProperty_FileType0", {"line one", "line two", "line three"}},
        {2, "\\", "Agent_AppProperty_FileType2", {"http://x/setup"}},
        {3, "\\", "Agent_AppProperty_FileType1", {}},
        {4, "\\办公软件", "Agent_AppProperty_FileType0", {"a"}},
    };
    for (const auto& c : cases) {
        const auto& entry = catalogue[c.index];
        const AppPropertyFacts facts = appPropertyFacts(entry, catalogue);
        EXPECT_EQ(facts.name, entry.Name);
        EXPECT_EQ(facts.id, entry.ID);
        EXPECT_EQ(facts.location, c.location) << entry.ID;
        EXPECT_EQ(facts.typeKey, c.typeKey) << entry.ID;
        EXPECT_EQ(facts.urlLines, c.lines) << entry.ID;
    }
}

// The numbers work out as follows. x = n * 110 + 10, so picture 2 is at 230. Height = 272 * 100 /
// 400 = 68, and 199 * 100 / 300 truncates to 66. A zero width gives height 0.
TEST(ThumbStrip, PicturesSideBySideAndTheStripAroundThem) {
    // The desktop's page bitmap, 400 x 272: pictures of 100 x 68.
    EXPECT_EQ(thumbPicture(0, 400, 272), (ThumbRect{10, 10, 100, 68}));
    EXPECT_EQ(thumbPicture(2, 400, 272), (ThumbRect{230, 10, 100, 68}));
    // Heights are truncated.
    EXPECT_EQ(thumbPicture(0, 300, 199).height, 66);
    EXPECT_EQ(thumbPicture(0, 0, 10).height, 0);
    // One page: a window 136 wide and 88 high; each page adds 110.
    EXPECT_EQ(thumbStrip(0, 68), (ThumbStripSize{136, 88}));
    // The strip width is (n + 1) * 110 + 16 + 10, so n = 3 gives 466. The height is the picture
    // height plus a 10-pixel margin above and below it.
    EXPECT_EQ(thumbStrip(3, 68), (ThumbStripSize{466, 88}));
}

}  // namespace
}  // namespace zep::agent::dialogs
