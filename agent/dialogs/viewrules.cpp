/*
 * Computes, without any widget, three things the dialogs show: the board page address, the
 * properties of one catalogue entry, and where thumbnail pictures and their strip go. The address
 * is the farm's base URL followed by the user name, first encoded in the given code page and then
 * percent-encoded. The property facts find the entry's folder by searching the catalogue for its
 * ParentID and split its URL text into lines. The thumbnail geometry is plain arithmetic on the
 * header's constants. No function keeps state or depends on another being called first.
 */
#include "agent/dialogs/viewrules.h"

#include "agent/core/catalogue.h"
#include "common/codepage/codepage.h"

namespace zep::agent::dialogs {

std::string boardAddress(const farm::TFarm& farm, int codePage) {
    // An empty base, as when the farm has no host, makes the whole address empty rather than a
    // bare path.
    const std::string base = gateway::baseUrl(farm);
    if (base.empty()) {
        return {};
    }
    // Encoding to the code page comes before percent-encoding, so the gateway receives the code
    // page's bytes and characters such as space, '&' and '#' become escapes.
    return base + "/AgentBoard.XGI?cmd=UserLogin&user=" +
           gateway::percentEncode(codepage::encode(farm.UserName, codePage));
}

AppPropertyFacts appPropertyFacts(const gateway::TApplicationRecord& entry,
                                  const std::vector<gateway::TApplicationRecord>& catalogue) {
    AppPropertyFacts facts;
    facts.name = entry.Name;
    facts.id = entry.ID;
    facts.location = "\\";
    // Only the first record whose ID matches is used, and only that one level is shown; an
    // unmatched ParentID leaves "\" alone.
    if (!entry.ParentID.empty()) {
        for (const auto& r : catalogue) {
            if (r.ID == entry.ParentID) {
                facts.location += entryFileName(r.Name);
                break;
            }
        }
    }
    // IsFolder is tested first, so a folder's App_Type_mode never reaches the key.
    facts.typeKey = entry.IsFolder
                        ? std::string("Agent_AppProperty_IsDir")
                        : "Agent_AppProperty_FileType" + std::to_string(entry.App_Type_mode);
    // CR LF, LF and CR each end a line; a text without breaks is one line.
    std::string line;
    const std::string& url = entry.URL;
    for (size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '\r' || c == '\n') {
            facts.urlLines.push_back(line);
            line.clear();
            // A CR directly followed by LF skips the LF, so "a\r\nb" gives two lines, not three.
            if (c == '\r' && i + 1 < url.size() && url[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += c;
        }
    }
    // Text after the last break is kept, but an empty tail is dropped: "a\r\n" gives just "a",
    // while an empty line between two breaks stays as "".
    if (!line.empty()) {
        facts.urlLines.push_back(line);
    }
    return facts;
}

ThumbRect thumbPicture(int n, int bitmapWidth, int bitmapHeight) {
    // A width of zero or less gives height 0 instead of dividing by zero; integer division
    // truncates, e.g. 199 * 100 / 300 = 66.
    const int height = bitmapWidth > 0 ? bitmapHeight * kThumbWidth / bitmapWidth : 0;
    return ThumbRect{n * kThumbStep + kThumbMargin, kThumbMargin, kThumbWidth, height};
}

ThumbStripSize thumbStrip(int n, int pictureHeight) {
    // n counts from 0, so n + 1 steps: for n = 0, 110 + 16 + 10 = 136 wide and 68 + 20 = 88 high.
    return ThumbStripSize{(n + 1) * kThumbStep + kThumbCloseSize + kThumbMargin,
                          pictureHeight + 2 * kThumbMargin};
}

}  // namespace zep::agent::dialogs
