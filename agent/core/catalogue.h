#pragma once
// The catalogue's rules that need no screen: how many entries fit a page, where each
// entry of a page lies for each arrangement, the stable sorts, which entries a page
// shows, the names of the icon cache files and the double-open guard. TAppsManager
// (UnitAppsManager.h) puts widgets where these functions say.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/codepage/codepage.h"
#include "common/gateway/gateway.h"

namespace zep::agent {

// Icon arrangements on the desktop area, as stored in [ClientSet] DefaultShowType.
enum Arrangement : int {
    ListAtLeft = 0,    // column by column from the top left
    ListAtTop = 1,     // row by row from the top left
    ListAtRight = 2,   // column by column from the top right
    ListAtBottom = 3,  // row by row from the bottom left
    ListAtNone = 4,    // no icons on the desktop (the Start menu still lists them)
    KeepArrangement = 5,
};

// Sort orders, as stored in [ClientSet] SortBy.
enum SortOrder : int { SortByName = 0, SortByID = 1, SortByType = 2 };

inline constexpr int kEntrySpacing = 10;
inline constexpr int kPictureSize = 32;
inline constexpr int kLabelWidth = 60;
inline constexpr int kLabelHeight = 24;
inline constexpr int kPictureLabelGap = 0;
// The cells a page is counted in: an entry and its spacing.
inline constexpr int kCellWidth = 70;
inline constexpr int kCellHeight = 66;

struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct EntrySize {
    int width = std::max(kPictureSize, kLabelWidth);
    int height = kPictureSize + kLabelHeight + kPictureLabelGap;
};

// x: the label's left edge; y: the picture's top.
struct EntryPos {
    int x = 0, y = 0;
    bool operator==(const EntryPos&) const = default;
};

struct PageCapacity {
    int columns = 1, rows = 1;
    int perPage() const { return columns * rows; }
};

PageCapacity pageCapacity(const Area& area);

// Pages needed for the entries of one folder; 0 for an empty folder.
int pageCount(size_t entries, const Area& area);

// Where the entries of one page lie, in the order they are placed. Nothing is placed
// for ListAtNone (and for an arrangement out of range).
std::vector<EntryPos> placeEntries(int arrangement, const Area& area,
                                   const std::vector<EntrySize>& sizes);

// Indexes (into `parents`) of the entries whose parent is folderId and that fall on
// the page, in list order.
std::vector<size_t> pageEntries(const std::vector<std::string>& parents, std::string_view folderId,
                                int page, const PageCapacity& capacity);

// Stable ascending sort of anything that yields a TApplicationRecord: by Name or by ID,
// byte-wise over the texts in the ANSI code page (as the peers and the stored files
// spell them, so Chinese names order by their GBK or Big5 bytes, not by UTF-8), or by
// App_Type_mode. An order out of range leaves the list as it is.
template <class T, class Record>
void sortCatalogue(std::vector<T>& items, int order, Record record, int codePage) {
    using gateway::TApplicationRecord;
    if (order == SortByType) {
        std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
            return record(a).App_Type_mode < record(b).App_Type_mode;
        });
        return;
    }
    if (order != SortByName && order != SortByID) {
        return;
    }
    // Each text is converted once, not once per comparison.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const TApplicationRecord& r = record(items[i]);
        keys.emplace_back(codepage::encode(order == SortByName ? r.Name : r.ID, codePage), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(items[key.second]));
    }
    items = std::move(sorted);
}

// The entry's file name for shortcuts: its Name without \ / : * ? " < > |.
std::string entryFileName(std::string_view name);

// Stem of the entry's icon cache files ("<stem>.ico", "<stem>.qvt"): its ID, made
// safe as a file name since it comes from the gateway.
std::string cacheFileStem(std::string_view id);

// A second open of the same entry within this time is ignored: a double click, or a
// click while the first open's request is still under way.
inline constexpr std::chrono::milliseconds kReopenInterval{3000};

inline bool reopenTooSoon(std::chrono::steady_clock::time_point now,
                          std::chrono::steady_clock::time_point lastOpen) {
    return lastOpen.time_since_epoch().count() != 0 && now - lastOpen <= kReopenInterval;
}

}  // namespace zep::agent
