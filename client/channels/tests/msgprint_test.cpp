/*
 * Tests TMsgVPrint against a fake library whose entry and receive functions record what they get
 * in gLibrary. TMPDIR points at a temporary directory so the job folder, checked as "vpdf", is
 * created there. A single test runs the cases in order, because the bridge keeps the library's
 * receive function and its one entry call for the whole process.
 */
#include "client/channels/UnitMsgPrint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/codepage/codepage.h"
#include "testing/tempdir.h"

namespace fs = std::filesystem;

namespace zep::channels {
namespace {

using namespace std::string_literals;

// Collects every channel send, so a test can check which host the send callback reached.
struct RecordingHost : channel::IChannelHost {
    std::vector<std::pair<std::string, std::string>> sent;
    void OnChannelSendData(std::string_view channel, std::string_view data) override {
        sent.emplace_back(channel, data);
    }
    void postSessionEvent(std::uint16_t, std::int32_t, std::int32_t) override {}
    std::uint32_t canvasHandle() const override { return 0; }
};

// What the stand-in library saw.
struct Library {
    int entryCalls = 0;
    void* hostWindow = nullptr;
    ZepLinkSend send = nullptr;
    std::vector<std::pair<std::u16string, std::string>> received;
};
// Kept global because the entry and receive functions are plain function pointers that carry no
// test state.
Library gLibrary;

void fakeReceive(void*, const char16_t* channel, uint32_t channelUnits, const char* data,
                 uint32_t dataBytes) {
    gLibrary.received.emplace_back(std::u16string(channel, channelUnits),
                                   std::string(data, dataBytes));
}

// Filling the cell makes fakeReceive the receive function every later bridge in the process passes
// messages to.
int32_t fakeEntry(void* hostWindow, ZepLinkSend send, ZepLinkReceive* cell) {
    ++gLibrary.entryCalls;
    gLibrary.hostWindow = hostWindow;
    gLibrary.send = send;
    *cell = &fakeReceive;
    return 0;
}

// Given to the second bridge: any call fails the test, which shows the entry runs only once per
// process.
int32_t unusedEntry(void*, ZepLinkSend, ZepLinkReceive*) {
    ADD_FAILURE() << "the entry is called once per process";
    return -1;
}

// One process, one library: the cases run in order in a single test.
TEST(TMsgVPrint, PreparesTheJobFolderLoadsOnceAndPassesMessagesUnchanged) {
    testing::TempDir tmp;
    const std::string saved = std::getenv("TMPDIR");
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    RecordingHost host;
    int window = 0;
    {
        TMsgVPrint bridge(host, &window, codepage::kGbk, &fakeEntry);
        EXPECT_TRUE(fs::is_directory(tmp / "vpdf"));
        EXPECT_EQ(gLibrary.entryCalls, 1);
        EXPECT_EQ(gLibrary.hostWindow, &window);
        EXPECT_EQ(bridge.ChannelName(), "CSML");
        EXPECT_EQ(bridge.ChannelTag(), "EO4D");

        // CR LF, an embedded NUL and a 0xFF byte show the message reaches the library byte for
        // byte; the s suffix keeps the NUL in the string.
        const std::string data = "EO4DEO4D\r\nAAAA\0tail\xff"s;
        bridge.PassThrough("CSML", data);
        ASSERT_EQ(gLibrary.received.size(), 1u);
        EXPECT_EQ(gLibrary.received[0].first, u"CSML");
        EXPECT_EQ(gLibrary.received[0].second, data);

        // The send callback writes the text in the ANSI code page.
        ASSERT_NE(gLibrary.send, nullptr);
        // ASCII, a CJK character and a Latin accented letter, so the expected GBK bytes include
        // single-byte and multi-byte characters.
        const std::u16string text = u"Ab\u4E2D\u00E9";
        gLibrary.send(u"CSML", 4, text.data(), static_cast<uint32_t>(text.size()));
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0].first, "CSML");
        EXPECT_EQ(host.sent[0].second, codepage::encode("Ab中é", codepage::kGbk));
    }

    // A later bridge in the same process: the folder is kept as it is, the library's
    // receive function is reused, and the send callback reaches the new host.
    testing::writeFile(tmp / "vpdf" / "job.pdf", "x");
    RecordingHost second;
    TMsgVPrint again(second, nullptr, codepage::kGbk, &unusedEntry);
    // Building a second bridge leaves a file already in the job folder untouched.
    EXPECT_EQ(testing::readFile(tmp / "vpdf" / "job.pdf"), "x");
    again.PassThrough("CSML", "EO4Dzz");
    EXPECT_EQ(gLibrary.received.size(), 2u);
    // The first bridge was destroyed and the second one registered its own host, so the send must
    // reach only the second host.
    gLibrary.send(u"CSML", 4, u"ok", 2);
    EXPECT_TRUE(host.sent.size() == 1 && second.sent.size() == 1);
    ::setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace zep::channels
