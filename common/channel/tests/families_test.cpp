/*
 * Checks the family table against the message codec and the router. Each family's tag must equal
 * the encoded text of its signature, and familyInfo must return that very table entry.
 * familyOfMessage must pick a family only when both the channel name and the leading tag match
 * exactly. A last test pins how received text is cut at a NUL and how line breaks are skipped.
 */
#include "common/channel/families.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/channel/message.h"

namespace zep::channel {
namespace {

TEST(ChannelFamilies, TagIsTheTextOfTheSignature) {
    for (const FamilyInfo& info : kFamilies) {
        const std::string signature(info.signature.begin(), info.signature.end());
        EXPECT_EQ(EncodeMessage(signature), info.tag) << info.handler;
        // Comparing addresses requires the entry inside kFamilies itself, not an equal copy.
        EXPECT_EQ(&familyInfo(info.family), &info);
    }
}

TEST(ChannelFamilies, RoutesByTagAndChannel) {
    struct Case {
        std::string_view channel;
        std::string_view text;
        const char* handler;  // nullptr: dropped
    };
    // Rejections cover a valid tag on the wrong channel, a tag differing only in letter case, a
    // text shorter than a tag, an empty text, and misspelled or lower-case channel names.
    const Case cases[] = {
        {"CSML", "Wi4HAAAA", "TMsgShell"},
        {"CSML", "P+4DAAAA", "TMsgSml"},
        {"CSML", "A+8B", "TMsgTray"},
        {"CSML", "EO4D\r\nAA", "TMsgVPrint"},
        {"CSMT", "P+4EAAAA", "TMsgFolder"},
        {"CSMT", "Wi4HAAAA", nullptr},  // families are bound to their channel
        {"CSML", "P+4EAAAA", nullptr},
        {"CSML", "wi4hAAAA", nullptr},  // tags compare with letter case
        {"CSML", "Wi4", nullptr},
        {"CSML", "", nullptr},
        {"csml", "Wi4HAAAA", nullptr},
        {"CSXX", "Wi4HAAAA", nullptr},
    };
    for (const Case& c : cases) {
        const FamilyInfo* info = familyOfMessage(c.channel, c.text);
        if (c.handler == nullptr) {
            EXPECT_EQ(info, nullptr) << c.channel << " " << c.text;
        } else {
            ASSERT_NE(info, nullptr) << c.channel << " " << c.text;
            EXPECT_EQ(info->handler, c.handler);
        }
    }
}

TEST(ChannelMessage, ReceivedTextEndsAtNulAndIgnoresLineBreaks) {
    using namespace std::string_literals;
    // The record is long enough for its encoded text to contain a line break, which the ASSERT
    // confirms before the decoding checks rely on it.
    const std::string record = "\x5a\x2e\x07"s + std::string(60, '\x41');
    const std::string text = EncodeMessage(record);
    ASSERT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_EQ(DecodeMessage(text), record);
    EXPECT_EQ(DecodeMessage(text + "\0Wi4H"s), record);
    EXPECT_EQ(DecodeMessage(WithoutLineBreaks(text)), record);
    EXPECT_EQ(MessageText("Wi4H\0junk"s), "Wi4H");
    EXPECT_EQ(WithoutLineBreaks("ab\r\ncd\ne\rf"), "abcdef");
}

}  // namespace
}  // namespace zep::channel
