/*
 * Looks up entries in kFamilies, either by enum value or by a message's channel and four-character
 * tag.
 */
#include "common/channel/families.h"

namespace zep::channel {

const FamilyInfo& familyInfo(Family family) {
    for (const FamilyInfo& info : kFamilies) {
        if (info.family == family) {
            return info;
        }
    }
    // Every Family value has an entry, so this Shell fallback is only reached for an out-of-range
    // value.
    return kFamilies.front();
}

const FamilyInfo* familyOfMessage(std::string_view channel, std::string_view text) {
    // Too short to hold a tag.
    if (text.size() < 4) {
        return nullptr;
    }
    const std::string_view tag = text.substr(0, 4);
    for (const FamilyInfo& info : kFamilies) {
        if (info.tag == tag && info.channel == channel) {
            return &info;
        }
    }
    return nullptr;
}

}  // namespace zep::channel
