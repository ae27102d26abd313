#pragma once
// The rules of the board, the application properties and the page thumbnails that
// need no screen: the board's address, what the properties dialog shows of a catalogue
// entry, and where the thumbnails window puts its pictures.

#include <string>
#include <vector>

#include "common/farm/farm.h"
#include "common/gateway/gateway.h"
#include "common/geometry/rect.h"

namespace zep::agent::dialogs {

// The board page of the farm's signed-in user: the farm's address, then
// "/AgentBoard.XGI?cmd=UserLogin&user=" and the user name in the farm's code page,
// percent-encoded like every other value the agent sends (a name with "&" or "#"
// would otherwise change the request). Empty when the farm has no host.
std::string boardAddress(const farm::TFarm& farm, int codePage);

// The properties dialog's facts about one entry of the catalogue.
struct AppPropertyFacts {
    std::string name;
    std::string id;
    // "\" and the file name of the entry's folder; "\" alone at the top level or when
    // no entry of the catalogue has the ParentID.
    std::string location;
    // The language key of the entry's kind: "Agent_AppProperty_IsDir" for a folder,
    // else "Agent_AppProperty_FileType" followed by App_Type_mode.
    std::string typeKey;
    // The URL text, one line per line of the text.
    std::vector<std::string> urlLines;
};

AppPropertyFacts appPropertyFacts(const gateway::TApplicationRecord& entry,
                                  const std::vector<gateway::TApplicationRecord>& catalogue);

// Geometry of the thumbnails strip.
inline constexpr int kThumbWidth = 100;
inline constexpr int kThumbStep = 110;
inline constexpr int kThumbMargin = 10;
inline constexpr int kThumbCloseSize = 16;

using ThumbRect = geometry::Rect;

// The n-th picture (from 0) of a page bitmap of the given size: 100 pixels wide, its
// height in proportion (truncated), side by side from the left.
ThumbRect thumbPicture(int n, int bitmapWidth, int bitmapHeight);

// The strip (and window) size once the n-th picture has been added.
struct ThumbStripSize {
    int width = 0, height = 0;
    bool operator==(const ThumbStripSize&) const = default;
};
ThumbStripSize thumbStrip(int n, int pictureHeight);

}  // namespace zep::agent::dialogs
