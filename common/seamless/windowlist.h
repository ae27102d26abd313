#pragma once
// TClientSMLWindowList: the remote windows the seamless session knows, in the order
// they were first reported, and the canvas area they make together (DoClip's union).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/geometry/region.h"

namespace zep::seamless {

struct TSmlWindowItem {
    std::int64_t ServerHandle = 0;
    // Low 32 bits: the local taskbar-button window's id; 0 when it has none.
    std::int64_t ClientHandle = 0;
    // From the message that created the entry; never changed afterwards.
    std::uint8_t TopWindow = 0;
    // The .ico image the composite taskbar icon is made from (empty: badge only).
    std::string Icon;
    // The region data block in canvas coordinates (RegionSize is its size), or empty.
    std::string Region;
    std::int16_t Left = 0;
    std::int16_t Top = 0;
    std::int16_t Right = 0;
    std::int16_t Bottom = 0;
};

class TClientSMLWindowList {
  public:
    // Called by Delete for an entry that has a taskbar-button window, to destroy it.
    using DestroyBar = std::function<void(std::uint32_t clientHandle)>;

    explicit TClientSMLWindowList(DestroyBar destroyBar = {});
    ~TClientSMLWindowList();
    TClientSMLWindowList(const TClientSMLWindowList&) = delete;
    TClientSMLWindowList& operator=(const TClientSMLWindowList&) = delete;

    // Stores a copy; returns its index.
    int Add(const TSmlWindowItem& item);
    // Destroys the entry and its taskbar-button window; indexes outside 0..Count-1 do
    // nothing.
    void Delete(int index);
    // Deletes from the last entry to the first.
    void Clear();
    int IndexOfClientHandle(std::int64_t clientHandle) const;
    int IndexOfServerHandle(std::int64_t serverHandle) const;
    // index must be valid.
    const TSmlWindowItem& Get(int index) const;
    void Update(int index, const TSmlWindowItem& item);
    int Count() const { return static_cast<int>(items_.size()); }

    // The diagnostic window's line for one entry.
    std::string ListLine(int index) const;

  private:
    DestroyBar destroyBar_;
    std::vector<TSmlWindowItem> items_;
};

// DoClip's union, starting from the pixel (0,0): every entry whose four edges are not
// all negative adds its rectangle (right and bottom exclusive), cut to its region when
// it has one that can be read (one that cannot leaves the rectangle whole).
geometry::Region ClipRegion(const TClientSMLWindowList& list);

// The region of one entry as DoClip adds it (empty for an entry cut from the canvas).
geometry::Region EntryRegion(const TSmlWindowItem& item);

}  // namespace zep::seamless
