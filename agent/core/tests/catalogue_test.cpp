// The catalogue's rules without a display: page capacity, placement for every
// arrangement, paging, stable sorts, file names and the double-open guard.

#include "agent/core/catalogue.h"

#include <gtest/gtest.h>

namespace zep::agent {
namespace {

// The main window's desktop area in the window's coordinates.
const Area kDesktop{20, 30, 420, 302};

std::vector<EntrySize> uniform(size_t n) {
    return std::vector<EntrySize>(n);
}

TEST(CatalogueGeometry, EachArrangementStartsAtItsCornerAndWrapsAtTheEdge) {
    struct Case {
        int arrangement;
        std::vector<EntryPos> first;  // the first entries of a full page
    } const cases[] = {
        {ListAtLeft, {{30, 40}, {30, 106}, {30, 172}, {30, 238}, {100, 40}, {100, 106}}},
        {ListAtTop, {{30, 40}, {100, 40}, {170, 40}, {240, 40}, {310, 40}, {30, 106}}},
        {ListAtRight, {{350, 40}, {350, 106}, {350, 172}, {350, 238}, {280, 40}}},
        {ListAtBottom, {{30, 236}, {100, 236}, {170, 236}, {240, 236}, {310, 236}, {30, 170}}},
    };
    for (const auto& c : cases) {
        const auto placed = placeEntries(c.arrangement, kDesktop, uniform(20));
        ASSERT_EQ(placed.size(), 20u) << c.arrangement;
        for (size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(placed[i], c.first[i]) << "arrangement " << c.arrangement << " entry " << i;
        }
        // A full page lies inside the area and no two entries overlap.
        for (size_t i = 0; i < placed.size(); ++i) {
            const EntrySize size;
            EXPECT_GE(placed[i].x, kDesktop.left) << c.arrangement << " " << i;
            EXPECT_GE(placed[i].y, kDesktop.top) << c.arrangement << " " << i;
            EXPECT_LE(placed[i].x + size.width, kDesktop.right) << c.arrangement << " " << i;
            EXPECT_LE(placed[i].y + size.height, kDesktop.bottom) << c.arrangement << " " << i;
            for (size_t j = 0; j < i; ++j) {
                const bool apart = placed[i].x >= placed[j].x + size.width ||
                                   placed[j].x >= placed[i].x + size.width ||
                                   placed[i].y >= placed[j].y + size.height ||
                                   placed[j].y >= placed[i].y + size.height;
                EXPECT_TRUE(apart) << c.arrangement << ": " << i << " and " << j;
            }
        }
    }
    EXPECT_TRUE(placeEntries(ListAtNone, kDesktop, uniform(5)).empty());
    EXPECT_TRUE(placeEntries(7, kDesktop, uniform(5)).empty());
    EXPECT_TRUE(placeEntries(ListAtLeft, kDesktop, {}).empty());
}

TEST(CatalogueGeometry, CapacityAndPageCount) {
    EXPECT_EQ(pageCapacity(kDesktop).columns, 5);
    EXPECT_EQ(pageCapacity(kDesktop).rows, 4);
    // An area smaller than one cell still holds one entry per page.
    EXPECT_EQ(pageCapacity(Area{0, 0, 30, 20}).perPage(), 1);
    const struct {
        size_t entries;
        int pages;
    } counts[] = {{0, 0}, {1, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}};
    for (const auto& c : counts) {
        EXPECT_EQ(pageCount(c.entries, kDesktop), c.pages) << c.entries;
    }
}

TEST(CataloguePaging, APageShowsItsShareOfTheFolderInListOrder) {
    // 21 entries at the top level, interleaved with the 20 entries of a folder.
    std::vector<std::string> parents;
    for (int i = 0; i < 21; ++i) {
        parents.push_back("");
        if (i < 20) {
            parents.push_back("DIR1");
        }
    }
    const PageCapacity capacity = pageCapacity(kDesktop);
    const auto page0 = pageEntries(parents, "", 0, capacity);
    ASSERT_EQ(page0.size(), 20u);
    EXPECT_EQ(page0.front(), 0u);
    const auto page1 = pageEntries(parents, "", 1, capacity);
    ASSERT_EQ(page1.size(), 1u);
    EXPECT_EQ(page1[0], parents.size() - 1) << "the 21st top-level entry";
    // The page number stays when a folder opens: its page 2 is empty.
    EXPECT_TRUE(pageEntries(parents, "DIR1", 1, capacity).empty());
    EXPECT_EQ(pageEntries(parents, "DIR1", 0, capacity).size(), 20u);
    EXPECT_TRUE(pageEntries(parents, "", -1, capacity).empty());
    // A one-entry page lies at the arrangement's first position.
    EXPECT_EQ(placeEntries(ListAtLeft, kDesktop, uniform(page1.size())).at(0), (EntryPos{30, 40}));
}

gateway::TApplicationRecord app(std::string id, std::string name, int type) {
    gateway::TApplicationRecord r;
    r.ID = std::move(id);
    r.Name = std::move(name);
    r.App_Type_mode = type;
    return r;
}

std::vector<std::string> ids(const std::vector<gateway::TApplicationRecord>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) {
        out.push_back(r.ID);
    }
    return out;
}

TEST(CatalogueSort, SortsAreStableAndByteWiseInTheCodePage) {
    const auto self = [](const gateway::TApplicationRecord& r) -> const auto& {
        return r;
    };
    std::vector<gateway::TApplicationRecord> list{
        app("APP3", "记事本", 1), app("APP1", "Zeta", 1), app("APP2", "alpha", 0),
        app("APP10", "Beta", 0),  app("APP4", "Zeta", 1),
    };
    sortCatalogue(list, SortByName, self, 936);
    // Bytes: upper case before lower case before double-byte text; equal names keep
    // their order.
    EXPECT_EQ(ids(list), (std::vector<std::string>{"APP10", "APP1", "APP4", "APP2", "APP3"}));
    sortCatalogue(list, SortByType, self, 936);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"APP10", "APP2", "APP1", "APP4", "APP3"}))
        << "type 0 first, each type still in name order";
    sortCatalogue(list, SortByID, self, 936);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"APP1", "APP10", "APP2", "APP3", "APP4"}));
    const auto before = ids(list);
    sortCatalogue(list, 9, self, 936);
    EXPECT_EQ(ids(list), before);
}

TEST(CatalogueSort, ChineseNamesOrderByTheirCodePageBytes) {
    // Where UTF-8 and the ANSI code page disagree: 啊 is E5 95 8A in UTF-8 and B0 A1 in
    // GBK, 一 is E4 B8 80 and D2 BB, 丂 is E4 B8 82 and 81 40. Big5: 一 A4 40, 乙 A4 41,
    // 丁 A4 42 (UTF-8 E4 B8 80, E4 B9 99, E4 B8 81).
    const auto self = [](const gateway::TApplicationRecord& r) -> const auto& {
        return r;
    };
    struct Case {
        int codePage;
        std::vector<const char*> names;  // as given
        std::vector<std::string> order;  // IDs after sorting by name
    };
    const Case cases[] = {
        {936, {"一", "啊", "丂"}, {"2", "1", "0"}},
        {950, {"丁", "乙", "一"}, {"2", "1", "0"}},
    };
    for (const Case& c : cases) {
        std::vector<gateway::TApplicationRecord> list;
        for (size_t i = 0; i < c.names.size(); ++i) {
            list.push_back(app(std::to_string(i), c.names[i], 0));
        }
        sortCatalogue(list, SortByName, self, c.codePage);
        EXPECT_EQ(ids(list), c.order) << "code page " << c.codePage;
    }
}

TEST(CatalogueNames, FileNamesDropTheNineCharactersAndCacheNamesStaySafe) {
    EXPECT_EQ(entryFileName(R"(a\b/c:d*e?f"g<h>i|j)"), "abcdefghij");
    EXPECT_EQ(entryFileName("财务: 报表?"), "财务 报表");
    EXPECT_EQ(entryFileName("Plain name"), "Plain name");
    EXPECT_EQ(cacheFileStem("APP00000001"), "APP00000001");
    EXPECT_EQ(cacheFileStem("../../etc/x").find('/'), std::string::npos);
    EXPECT_EQ(cacheFileStem("..").find(".."), std::string::npos);
}

TEST(CatalogueOpen, ASecondOpenWithinThreeSecondsIsIgnored) {
    using namespace std::chrono;
    const steady_clock::time_point never{};
    const steady_clock::time_point t0 = steady_clock::time_point{} + hours(10);
    EXPECT_FALSE(reopenTooSoon(t0, never)) << "never opened";
    EXPECT_TRUE(reopenTooSoon(t0 + milliseconds(100), t0));
    EXPECT_TRUE(reopenTooSoon(t0 + milliseconds(3000), t0));
    EXPECT_FALSE(reopenTooSoon(t0 + milliseconds(3001), t0));
}

}  // namespace
}  // namespace zep::agent
