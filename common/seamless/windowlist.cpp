/*
 * Keeps the session's remote-window entries in a vector in insertion order, finds them by linear
 * search on either handle, and removes them one at a time so that each entry's taskbar-button
 * window is destroyed through the DestroyBar callback. Indexes shift down after every Delete, so
 * an index from Add or IndexOf is only good until the next deletion. The free functions turn one
 * entry or the whole list into rectangles through appendEntryRects and merge them into a region.
 */
#include "common/seamless/windowlist.h"

#include <cstdio>
#include <utility>

#include "common/bytes/record.h"

namespace zep::seamless {

// An empty callback is allowed; Delete then only removes entries.
TClientSMLWindowList::TClientSMLWindowList(DestroyBar destroyBar)
    : destroyBar_(std::move(destroyBar)) {}

// Goes through Clear so that every entry still held gets its taskbar-button window destroyed.
TClientSMLWindowList::~TClientSMLWindowList() {
    Clear();
}

// The new entry is always last, so its index is Count() - 1.
int TClientSMLWindowList::Add(const TSmlWindowItem& item) {
    items_.push_back(item);
    return Count() - 1;
}

void TClientSMLWindowList::Delete(int index) {
    if (index < 0 || index >= Count()) {
        return;
    }
    // The entry is taken out and erased before the callback runs, so a callback that searches this
    // list no longer finds it.
    const TSmlWindowItem item = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    // Only the low 32 bits count: a ClientHandle of 0x100000000 gives 0 and no callback.
    const auto bar = static_cast<std::uint32_t>(item.ClientHandle);
    if (bar != 0 && destroyBar_) {
        destroyBar_(bar);
    }
}

void TClientSMLWindowList::Clear() {
    // Walks backwards so that each erase shifts no index still to be visited.
    for (int i = Count() - 1; i >= 0; --i) {
        Delete(i);
    }
}

// The first match wins when handles repeat; the result is -1 when none matches.
int TClientSMLWindowList::IndexOfClientHandle(std::int64_t clientHandle) const {
    for (int i = 0; i < Count(); ++i) {
        if (items_[static_cast<std::size_t>(i)].ClientHandle == clientHandle) {
            return i;
        }
    }
    return -1;
}

int TClientSMLWindowList::IndexOfServerHandle(std::int64_t serverHandle) const {
    for (int i = 0; i < Count(); ++i) {
        if (items_[static_cast<std::size_t>(i)].ServerHandle == serverHandle) {
            return i;
        }
    }
    return -1;
}

// at() throws std::out_of_range for a bad index instead of reading past the vector.
const TSmlWindowItem& TClientSMLWindowList::Get(int index) const {
    return items_.at(static_cast<std::size_t>(index));
}

void TClientSMLWindowList::Update(int index, const TSmlWindowItem& item) {
    items_.at(static_cast<std::size_t>(index)) = item;
}

// snprintf cuts lines longer than 255 bytes. Handles print as unsigned hex, so a ServerHandle of
// -2 shows as fffffffffffffffe. The edge labels and the yes/no word are fixed non-ASCII text.
std::string TClientSMLWindowList::ListLine(int index) const {
    const TSmlWindowItem& item = Get(index);
    char line[256];
    std::snprintf(line, sizeof line,
                  "ServerHandle=%llx;ClientHandle=%llx;TopWindow=%s;左=%d;上=%d;右=%d;下=%d",
                  static_cast<unsigned long long>(item.ServerHandle),
                  static_cast<unsigned long long>(item.ClientHandle),
                  item.TopWindow != 0 ? "是" : "不是", item.Left, item.Top, item.Right,
                  item.Bottom);
    return line;
}

namespace {

// The rectangles one entry adds to the canvas: its rectangle, or the parts of it that
// its region's rectangles cover. A region block that cannot be read (not a rectangle
// list, or fewer rectangles in the bytes than its count says) leaves the rectangle
// whole, as a region that cannot be made takes nothing away.
void appendEntryRects(const TSmlWindowItem& item, std::vector<geometry::Rect>& out) {
    // An entry is skipped only when all four edges are negative; one negative edge alone still
    // adds its rectangle.
    if (item.Left < 0 && item.Top < 0 && item.Right < 0 && item.Bottom < 0) {
        return;
    }
    const geometry::Rect rect =
        geometry::Rect::fromEdges(item.Left, item.Top, item.Right, item.Bottom);
    if (rect.empty()) {
        return;
    }
    if (item.Region.empty()) {
        out.push_back(rect);
        return;
    }
    bytes::RecordReader reader(item.Region);
    const std::uint32_t size = reader.u32();
    const std::uint32_t type = reader.u32();
    const std::uint32_t count = reader.u32();
    reader.skip(20);  // nRgnSize, rcBound
    // Dividing the remaining bytes by 16 avoids overflow in count * 16. For example, 40 bytes left
    // hold two whole rectangles, so a count of 3 falls back to the plain rectangle.
    if (!reader.ok() || size != 32 || type != 1 || count > reader.remaining() / 16) {
        out.push_back(rect);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t left = reader.i32();
        const std::int32_t top = reader.i32();
        const std::int32_t right = reader.i32();
        const std::int32_t bottom = reader.i32();
        const geometry::Rect part =
            geometry::Rect::fromEdges(left, top, right, bottom).intersected(rect);
        if (!part.empty()) {
            out.push_back(part);
        }
    }
}

}  // namespace

geometry::Region EntryRegion(const TSmlWindowItem& item) {
    std::vector<geometry::Rect> rects;
    appendEntryRects(item, rects);
    return geometry::Region::fromRects(rects);
}

geometry::Region ClipRegion(const TClientSMLWindowList& list) {
    // The buffer is reused per thread to keep its capacity; assign discards whatever a previous
    // call left.
    thread_local std::vector<geometry::Rect> rects;
    // The seed pixel keeps the result non-empty even for an empty list.
    rects.assign(1, geometry::Rect{0, 0, 1, 1});
    for (int i = 0; i < list.Count(); ++i) {
        appendEntryRects(list.Get(i), rects);
    }
    return geometry::Region::fromRects(rects);
}

}  // namespace zep::seamless
