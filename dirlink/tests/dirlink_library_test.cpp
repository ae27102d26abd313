// The shared-directory library as a host uses it: loaded with dlopen in a process
// without a GUI application, its entry called once, requests answered through the send
// function on the calling thread with the two-message reply.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/dirlink/frame.h"
#include "common/encoding/channel_base64.h"
#include "common/link/zeplink.h"
#include "testing/tempdir.h"

namespace {

using namespace std::string_literals;

struct Sent {
    std::u16string channel;
    std::string bytes;  // the units' little-endian bytes
    std::thread::id thread;
};
std::vector<Sent> gSent;

void recordSend(const char16_t* channel, uint32_t channelUnits, const char16_t* data,
                uint32_t dataUnits) {
    std::string bytes;
    for (uint32_t i = 0; i < dataUnits; ++i) {
        bytes += static_cast<char>(data[i] & 0xFF);
        bytes += static_cast<char>(data[i] >> 8);
    }
    gSent.push_back({std::u16string(channel, channelUnits), bytes, std::this_thread::get_id()});
}

std::string str(std::string_view s) {
    zep::dirlink::BodyWriter w;
    w.string(s);
    return w.take();
}

TEST(ZepDirLink, LoadsOnceAndAnswersRequestsFromTheSharedFolder) {
    zep::testing::TempDir dir;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "share");
    std::filesystem::create_directories(dir / "settings");
    zep::testing::writeFile(
        dir / "settings" / "ZepClient.ini",
        "[Local Property]\r\nSharedFolder=" + (dir / "share").string() + "\r\n");
    zep::testing::writeFile(dir / "share" / "a.txt", "12345");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("ZEP_SETTINGS_DIR", (dir / "settings").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "home" / ".config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "home" / ".state").c_str(), 1);

    void* handle = ::dlopen(ZEP_DIRLINK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<decltype(&ZepDirLinkLoad)>(::dlsym(handle, "ZepDirLinkLoad"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(::dlsym(handle,
                      "_ZN3zep7dirlink10TTransData13DoProcessDataESt17basic_string_viewIcSt11char_"
                      "traitsIcEE"),
              nullptr);  // nothing else is exported

    ZepLinkReceive cell = nullptr;
    EXPECT_EQ(entry(nullptr, nullptr, &cell), -1);
    EXPECT_EQ(entry(nullptr, &recordSend, nullptr), -1);
    ASSERT_EQ(entry(nullptr, &recordSend, &cell), 0);
    ASSERT_NE(cell, nullptr);
    ZepLinkReceive again = nullptr;
    EXPECT_EQ(entry(nullptr, &recordSend, &again), -1);
    EXPECT_EQ(again, nullptr);

    auto request = [&](std::uint16_t command, const std::string& body) {
        gSent.clear();
        const std::string text =
            zep::encoding::ChannelBase64Encode(zep::dirlink::requestFrame(command, body));
        cell(nullptr, u"CSMT", 4, text.data(), static_cast<uint32_t>(text.size()));
    };
    // File size 5: an 18-byte reply, 9 units.
    request(7, str("C:\\a.txt"));
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].channel, u"CSMT");
    EXPECT_EQ(gSent[0].bytes, "\x09\0\0\0"s);
    EXPECT_EQ(gSent[1].bytes, zep::dirlink::requestFrame(7, "\x05\0\0\0"s));
    EXPECT_EQ(gSent[1].thread, std::this_thread::get_id());
    // A drive listing without a GUI application: the shared folder as C, no icon.
    request(14, str("_mycomputer_"));
    ASSERT_EQ(gSent.size(), 2u);
    const std::string& frame = gSent[1].bytes;
    EXPECT_NE(frame.find("C:\\"), std::string::npos);
    EXPECT_EQ(frame.substr(frame.size() - 6, 4) == "\0\0\0\0"s ||
                  frame.substr(frame.size() - 7, 4) == "\0\0\0\0"s,
              true);  // IconSize 0 before the trailer (and its pad)
    // Outside the shared folder: false.
    request(6, str("C:\\..\\..\\etc\\passwd"));
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[1].bytes, zep::dirlink::requestFrame(6, "\0"s) + "\0"s);
    // Fewer than 12 bytes: no reply.
    gSent.clear();
    const std::string shortText = zep::encoding::ChannelBase64Encode("\x3f\xee\x04\0"s);
    cell(nullptr, u"CSMT", 4, shortText.data(), static_cast<uint32_t>(shortText.size()));
    EXPECT_TRUE(gSent.empty());
}

}  // namespace
