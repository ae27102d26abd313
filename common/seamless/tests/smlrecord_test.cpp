/*
 * Checks the seamless-channel record codecs: the server message's fixed layout, exact length rule
 * and round trip, the client message's byte form, and how region data blocks are shifted by an
 * offset. rgnData builds region blocks whose declared count can differ from the rectangles
 * actually written, so the translation tests can feed blocks that misstate their size.
 */
#include "common/seamless/smlrecord.h"

#include <gtest/gtest.h>

#include <string>

#include "common/bytes/record.h"
#include "common/geometry/region.h"

namespace zep::seamless {
namespace {

// Writes a 32-byte header (size 32, type 1, the given count, the byte size of the written
// rectangles, then 16 zero bytes of bounds), followed by each rectangle as left, top, right,
// bottom. Passing a count other than rects.size() makes a block whose header disagrees with its
// body.
std::string rgnData(std::initializer_list<geometry::Rect> rects, std::uint32_t count) {
    bytes::RecordWriter w;
    w.u32(32);
    w.u32(1);
    w.u32(count);
    w.u32(static_cast<std::uint32_t>(rects.size() * 16));
    w.zeros(16);
    for (const geometry::Rect& r : rects) {
        w.i32(r.left);
        w.i32(r.top);
        w.i32(r.right());
        w.i32(r.bottom());
    }
    return w.take();
}

TEST(SmlRecord, ServerMessageLayoutAndLengthRule) {
    TSmlServerMsg msg;
    msg.ServerHandle = -2;
    msg.Title = "Notepad";
    msg.Flags = 0x0023;
    msg.TopWindow = 1;
    msg.Icon = "ICON";
    msg.Region = "REGION";
    msg.Style = kPopupMenuStyle;
    msg.Left = -5;
    msg.Top = 6;
    msg.Right = 700;
    msg.Bottom = 800;
    const std::string bytes = EncodeSmlServerMsg(msg);
    // The length is the 233-byte fixed part plus the 4 icon bytes and the 6 region bytes; decoding
    // demands exactly this sum.
    ASSERT_EQ(bytes.size(), 233u + 4 + 6);
    EXPECT_EQ(bytes.substr(0, 3), "\x3F\xEE\x03");
    // Each checked byte pins one offset of the fixed part, so a shifted field fails here before
    // the round trip could hide it.
    EXPECT_EQ(static_cast<unsigned char>(bytes[212]), 0x23);
    EXPECT_EQ(static_cast<unsigned char>(bytes[215]), 4);
    EXPECT_EQ(static_cast<unsigned char>(bytes[217]), 6);
    EXPECT_EQ(static_cast<unsigned char>(bytes[224]), 0x94);
    EXPECT_EQ(bytes.substr(233, 4), "ICON");

    const auto back = DecodeSmlServerMsg(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ServerHandle, -2);
    EXPECT_EQ(back->Title, "Notepad");
    EXPECT_EQ(back->Icon, "ICON");
    EXPECT_EQ(back->Region, "REGION");
    EXPECT_EQ(back->Style, kPopupMenuStyle);
    EXPECT_EQ(back->Left, -5);
    EXPECT_EQ(back->Bottom, 800);

    // Each refused case breaks one rule: 232 bytes is one under the smallest message, one byte
    // short or over breaks the exact length, and a changed third byte breaks the signature.
    const struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"232 bytes", EncodeSmlServerMsg(TSmlServerMsg{}).substr(0, 232)},
        {"one byte short", bytes.substr(0, bytes.size() - 1)},
        {"one byte over", bytes + "x"},
        {"other signature", "\x3F\xEE\x04" + bytes.substr(3)},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(DecodeSmlServerMsg(c.bytes)) << c.what;
    }
    // A default message, with every string empty, is the smallest form that is accepted.
    EXPECT_TRUE(DecodeSmlServerMsg(EncodeSmlServerMsg(TSmlServerMsg{})));
}

TEST(SmlRecord, ClientMessage) {
    const TSmlClientMsg msg{0x1122334455667788, kCmdActivate, 0x00010002, 0};
    const std::string bytes = EncodeSmlClientMsg(msg);
    ASSERT_EQ(bytes.size(), 21u);
    EXPECT_EQ(bytes, std::string("\x3F\xEE\x03\x88\x77\x66\x55\x44\x33\x22\x11\x00\x10"
                                 "\x02\x00\x01\x00\x00\x00\x00\x00",
                                 21));
    // The message round-trips exactly, and its fixed 21-byte length is enforced, so one byte more
    // is refused.
    EXPECT_EQ(DecodeSmlClientMsg(bytes), msg);
    EXPECT_FALSE(DecodeSmlClientMsg(bytes + "x"));
    // The work area travels as four int16 at 13, 15, 17, 19.
    const std::string area = EncodeSmlClientMsg(WorkAreaCommand(7, -1, 24, 1280, 800));
    EXPECT_EQ(area.substr(13), std::string("\xFF\xFF\x18\x00\x00\x05\x20\x03", 8));
    EXPECT_EQ(PackPoint(-1, 2), static_cast<std::int32_t>(0x0002FFFF));
}

TEST(SmlRecord, RegionTranslationStopsAtTheBuffer) {
    const struct {
        const char* what;
        std::string block;
        std::vector<geometry::Rect> expected;  // decoded after translation; empty: unreadable
    } cases[] = {
        {"two rectangles",
         rgnData({{0, 0, 10, 10}, {0, 10, 5, 5}}, 2),
         {{100, 50, 10, 10}, {100, 60, 5, 5}}},
        {"count larger than the buffer", rgnData({{0, 0, 10, 10}}, 1000), {}},
        {"count smaller than the buffer",
         rgnData({{0, 0, 10, 10}, {20, 0, 10, 10}}, 1),
         {{100, 50, 10, 10}}},
    };
    for (const auto& c : cases) {
        // Every case shifts by (100, 50), so a rectangle at (0, 10) lands at (100, 60) in the
        // expected list.
        const std::string moved = TranslateRgnData(c.block, 100, 50);
        ASSERT_EQ(moved.size(), c.block.size()) << c.what;
        // The header is kept as received.
        EXPECT_EQ(moved.substr(0, 32), c.block.substr(0, 32)) << c.what;
        const auto region = geometry::regionFromRgnData(moved);
        // A count of 1000 over one rectangle stays unreadable after the shift, while a count of 1
        // over two rectangles reads only the first.
        if (c.expected.empty()) {
            EXPECT_FALSE(region) << c.what;
        } else {
            ASSERT_TRUE(region) << c.what;
            EXPECT_EQ(*region, geometry::Region::fromRects(c.expected)) << c.what;
        }
    }
    // Every whole rectangle in the buffer moves even when the count says more.
    const std::string big = TranslateRgnData(rgnData({{1, 2, 3, 4}}, 1000), 10, 20);
    // Reading starts after the 32-byte header: {1, 2, 3, 4} shifted by (10, 20) begins with left
    // 11 and top 22.
    bytes::RecordReader r(std::string_view(big).substr(32));
    EXPECT_EQ(r.i32(), 11);
    EXPECT_EQ(r.i32(), 22);
    // A block shorter than the header comes back unchanged.
    EXPECT_EQ(TranslateRgnData("short", 1, 1), "short");
}

}  // namespace
}  // namespace zep::seamless
