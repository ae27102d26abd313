#pragma once
// The message families of the two static channels "CSML" and "CSMT".
//
// A channel message is the Base64 text of one packed little-endian record whose first
// three bytes are its family's signature; three bytes make exactly four characters, so
// the first four characters of a text (the tag) name its family without decoding.
// Families are bound to their channel: a known tag on the other channel is not theirs.

#include <array>
#include <cstdint>
#include <string_view>

namespace zep::channel {

inline constexpr std::string_view kChannelCSML = "CSML";
inline constexpr std::string_view kChannelCSMT = "CSMT";

// Channel option bits given with the channel declarations: "CSML" travels encrypted,
// at high priority, compressed and shown to the protocol; "CSMT" at high priority and
// compressed.
inline constexpr std::uint32_t kOptionsCSML = 0x48A00000;
inline constexpr std::uint32_t kOptionsCSMT = 0x08800000;

enum class Family { Shell, Seamless, Tray, Print, Folder };

struct FamilyInfo {
    Family family;
    std::string_view tag;
    std::array<std::uint8_t, 3> signature;
    std::string_view channel;
    std::string_view handler;  // name of the client's handler class
};

inline constexpr std::array<FamilyInfo, 5> kFamilies = {{
    {Family::Shell, "Wi4H", {0x5A, 0x2E, 0x07}, kChannelCSML, "TMsgShell"},
    {Family::Seamless, "P+4D", {0x3F, 0xEE, 0x03}, kChannelCSML, "TMsgSml"},
    {Family::Tray, "A+8B", {0x03, 0xEF, 0x01}, kChannelCSML, "TMsgTray"},
    {Family::Print, "EO4D", {0x10, 0xEE, 0x03}, kChannelCSML, "TMsgVPrint"},
    {Family::Folder, "P+4E", {0x3F, 0xEE, 0x04}, kChannelCSMT, "TMsgFolder"},
}};

const FamilyInfo& familyInfo(Family family);

// The family whose tag the text begins with on that channel (exact, case-sensitive
// comparisons of both), or nullptr: unknown tags, texts shorter than four characters and
// families on the wrong channel are not routed anywhere.
const FamilyInfo* familyOfMessage(std::string_view channel, std::string_view text);

}  // namespace zep::channel
