#include "client/channels/UnitMsgFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zep::channels {
namespace {

using namespace std::string_literals;

struct RecordingHost : channel::IChannelHost {
    std::vector<std::pair<std::string, std::string>> sent;
    void OnChannelSendData(std::string_view channel, std::string_view data) override {
        sent.emplace_back(channel, data);
    }
    void postSessionEvent(std::uint16_t, std::int32_t, std::int32_t) override {}
    std::uint32_t canvasHandle() const override { return 0; }
};

int gEntryCalls = 0;
ZepLinkSend gSend = nullptr;
std::vector<std::pair<std::u16string, std::string>> gReceived;

void fakeReceive(void*, const char16_t* channel, uint32_t channelUnits, const char* data,
                 uint32_t dataBytes) {
    gReceived.emplace_back(std::u16string(channel, channelUnits), std::string(data, dataBytes));
}

int32_t fakeEntry(void*, ZepLinkSend send, ZepLinkReceive* cell) {
    ++gEntryCalls;
    gSend = send;
    *cell = &fakeReceive;
    return 0;
}

// One process, one library: the cases run in order in a single test.
TEST(TMsgFolder, LoadsOncePassesMessagesAndSendsRepliesByteForByte) {
    RecordingHost host;
    {
        TMsgFolder bridge(host, nullptr, true, &fakeEntry);
        EXPECT_EQ(gEntryCalls, 1);
        EXPECT_EQ(bridge.ChannelName(), "CSMT");
        EXPECT_EQ(bridge.ChannelTag(), "P+4E");
        const std::string data = "P+4EAAAA\r\n\0tail\xff"s;
        bridge.PassThrough("CSMT", data);
        ASSERT_EQ(gReceived.size(), 1u);
        EXPECT_EQ(gReceived[0], (std::pair<std::u16string, std::string>(u"CSMT", data)));

        // The length message (2 units) and an odd frame padded by the library: the
        // bytes reach the channel unchanged, NULs and high bytes included.
        const char16_t length[] = {0x0008, 0x0000};
        gSend(u"CSMT", 4, length, 2);
        const char16_t frame[] = {0xEE3F, 0x0004, 0x00FF, 0x0F0F};
        gSend(u"CSMT", 4, frame, 4);
        ASSERT_EQ(host.sent.size(), 2u);
        EXPECT_EQ(host.sent[0], (std::pair<std::string, std::string>("CSMT", "\x08\0\0\0"s)));
        EXPECT_EQ(host.sent[1].second, "\x3f\xee\x04\x00\xff\x00\x0f\x0f"s);
    }
    // A session that shares no drive passes nothing on; a later bridge reuses the
    // library without calling its entry again.
    RecordingHost second;
    TMsgFolder closed(second, nullptr, false, &fakeEntry);
    closed.PassThrough("CSMT", "P+4EAAAA");
    EXPECT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gEntryCalls, 1);
    TMsgFolder open(second, nullptr, true, &fakeEntry);
    open.PassThrough("CSMT", "P+4EBBBB");
    EXPECT_EQ(gReceived.size(), 2u);
}

}  // namespace
}  // namespace zep::channels
