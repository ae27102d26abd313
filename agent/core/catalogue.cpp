/*
 * Works out the catalogue's layout without a screen. pageCapacity splits the area into fixed cells
 * of kCellWidth by kCellHeight, with at least one column and one row. pageCount and pageEntries
 * use that capacity to divide one folder's entries into pages, and placeEntries gives the pixel
 * position of each entry on a page for the chosen arrangement. entryFileName and cacheFileStem
 * derive file names from an entry's Name and ID.
 */
#include "agent/core/catalogue.h"

#include "common/profile/safename.h"

namespace zep::agent {

PageCapacity pageCapacity(const Area& area) {
    // Example: a 350 by 200 area gives 350/70 = 5 columns and 200/66 = 3 rows, 15 entries per
    // page; an area narrower than one cell still gets one column.
    return {std::max(1, area.width() / kCellWidth), std::max(1, area.height() / kCellHeight)};
}

int pageCount(size_t entries, const Area& area) {
    const size_t perPage = static_cast<size_t>(pageCapacity(area).perPage());
    // Ceiling division: 16 entries at 15 per page give 2 pages, and 0 entries give 0; perPage is
    // at least 1, so it never divides by zero.
    return static_cast<int>((entries + perPage - 1) / perPage);
}

std::vector<EntryPos> placeEntries(int arrangement, const Area& area,
                                   const std::vector<EntrySize>& sizes) {
    std::vector<EntryPos> out;
    // ListAtNone, KeepArrangement and negative values place nothing.
    if (arrangement < ListAtLeft || arrangement > ListAtBottom) {
        return out;
    }
    constexpr int s = kEntrySpacing;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const EntrySize& size = sizes[i];
        EntryPos p;
        if (i == 0) {
            // The first entry anchors the start corner: one spacing in from the left or top, or
            // its own size plus one spacing in from the right or bottom.
            p.x = arrangement == ListAtRight ? area.right - size.width - s : area.left + s;
            p.y = arrangement == ListAtBottom ? area.bottom - size.height - s : area.top + s;
            out.push_back(p);
            continue;
        }
        const EntryPos prev = out.back();
        const EntrySize& prevSize = sizes[i - 1];
        switch (arrangement) {
            case ListAtLeft:
            case ListAtRight:
                p = {prev.x, prev.y + prevSize.height + s};
                // An entry that would cross the bottom starts a new column at the top; for
                // ListAtRight the new column lies one previous width plus spacing to the left.
                if (p.y + size.height > area.bottom) {
                    p.y = area.top + s;
                    p.x = arrangement == ListAtLeft ? prev.x + prevSize.width + s
                                                    : prev.x - prevSize.width - s;
                }
                break;
            default:  // ListAtTop, ListAtBottom
                p = {prev.x + prevSize.width + s, prev.y};
                // For rows, crossing the right edge wraps to the left margin, moving down for
                // ListAtTop and up for ListAtBottom.
                if (p.x + size.width > area.right) {
                    p.x = area.left + s;
                    p.y = arrangement == ListAtTop ? prev.y + prevSize.height + s
                                                   : prev.y - prevSize.height - s;
                }
                break;
        }
        out.push_back(p);
    }
    return out;
}

std::vector<size_t> pageEntries(const std::vector<std::string>& parents, std::string_view folderId,
                                int page, const PageCapacity& capacity) {
    std::vector<size_t> out;
    if (page < 0) {
        return out;
    }
    // first and last count entries within the folder, not indexes into parents. With 15 per page,
    // page 1 covers the folder's 16th to 30th matching entries.
    const size_t first = static_cast<size_t>(page) * static_cast<size_t>(capacity.perPage());
    const size_t last = first + static_cast<size_t>(capacity.perPage());
    size_t inFolder = 0;
    for (size_t i = 0; i < parents.size(); ++i) {
        if (parents[i] != folderId) {
            continue;
        }
        if (inFolder >= first && inFolder < last) {
            out.push_back(i);
        }
        ++inFolder;
    }
    return out;
}

std::string entryFileName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // Only these nine characters are dropped and everything else is kept, so a name made only
        // of them gives an empty string.
        if (std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos) {
            out += c;
        }
    }
    return out;
}

std::string cacheFileStem(std::string_view id) {
    return profile::safeFileName(id);
}

}  // namespace zep::agent
