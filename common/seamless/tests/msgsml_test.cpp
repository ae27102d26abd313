/*
 * Drives TMsgSml through a fake session window that records every button window, canvas region,
 * raise and hand-off of focus, and through a fake channel host that keeps every sent message.
 * Updates are built as TSmlServerMsg values, then encoded and wrapped as channel text, so they
 * take the same path as received data. Commands are read back by decoding what the channel host
 * kept. The tests cover entry and button creation, the canvas union, refused record lengths,
 * off-screen and minimized windows, title and visibility changes, the mapping of button events to
 * commands, and tracing.
 */
#include "common/seamless/msgsml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes/record.h"
#include "common/channel/message.h"
#include "common/channel/tests/fake_hosts.h"

namespace zep::seamless {
namespace {

// barWindowExists checks alive as well as whether the button is still in the map.
struct FakeBar {
    BarWindowInfo info;
    bool visible = true;
    bool alive = true;
};

class FakeSmlHost : public ISmlHost {
  public:
    // The pre-increment makes ids start at 1, so 0 is never handed out, as the interface requires.
    std::uint32_t createBarWindow(const BarWindowInfo& info) override {
        bars[++next] = FakeBar{info};
        return next;
    }
    // Erasing makes the id unknown to barWindowExists and makes setBarTitle or setBarVisible on it
    // throw through at().
    void destroyBarWindow(std::uint32_t bar) override {
        destroyed.push_back(bar);
        bars.erase(bar);
    }
    bool barWindowExists(std::uint32_t bar) const override {
        const auto it = bars.find(bar);
        return it != bars.end() && it->second.alive;
    }
    void setBarTitle(std::uint32_t bar, const std::string& title) override {
        bars.at(bar).info.Title = title;
    }
    void setBarVisible(std::uint32_t bar, bool visible) override { bars.at(bar).visible = visible; }
    // active starts at 0, which no button has, so no button is active until a test sets it.
    bool isBarActive(std::uint32_t bar) const override { return bar == active; }
    void activateWindowBelow(std::uint32_t bar) override { below.push_back(bar); }
    void bringCanvasToFront() override { ++raised; }
    void setCanvasRegion(const geometry::Region& region, int windows) override {
        regions.push_back(region);
        lastCount = windows;
    }
    geometry::Rect screenRect() const override { return {0, 0, 1280, 800}; }

    std::map<std::uint32_t, FakeBar> bars;
    std::uint32_t next = 0;
    std::uint32_t active = 0;
    std::vector<std::uint32_t> destroyed;
    std::vector<std::uint32_t> below;
    std::vector<geometry::Region> regions;
    // Stays -1 until setCanvasRegion is first called, which tells a handler that never clipped
    // from one that clipped with zero windows.
    int lastCount = -1;
    int raised = 0;
};

// r is left, top, width and height, and Right and Bottom are far edges cut to 16 bits: {10, 20,
// 300, 200} gives edges 10, 20, 310, 220. The default style differs from kPopupMenuStyle.
TSmlServerMsg update(std::int64_t handle, std::uint16_t flags, geometry::Rect r,
                     std::uint8_t top = 1) {
    TSmlServerMsg m;
    m.ServerHandle = handle;
    m.Title = "Notepad";
    m.Flags = flags;
    m.TopWindow = top;
    m.Style = 0x14CF0000;
    m.Left = static_cast<std::int16_t>(r.left);
    m.Top = static_cast<std::int16_t>(r.top);
    m.Right = static_cast<std::int16_t>(r.right());
    m.Bottom = static_cast<std::int16_t>(r.bottom());
    return m;
}

// Builds a region data block through the geometry library, with rectangles relative to the
// window's corner, as updates carry them.
std::string rgnData(std::initializer_list<geometry::Rect> rects) {
    return geometry::rgnDataOf(geometry::Region::fromRects(std::vector(rects)));
}

class MsgSml : public ::testing::Test {
  protected:
    // Encodes and wraps the record as channel text, so it passes through OnRecvbuffer's decoding
    // like data from the server.
    void recv(const TSmlServerMsg& m) {
        sml.OnRecvbuffer(channel::EncodeMessage(EncodeSmlServerMsg(m)));
    }
    // Every sent message must be on CSML. One that does not decode becomes a zero command, so the
    // comparison fails instead of throwing.
    std::vector<TSmlClientMsg> sent() const {
        std::vector<TSmlClientMsg> out;
        for (const auto& s : channelHost.sent) {
            EXPECT_EQ(s.channel, "CSML");
            out.push_back(
                DecodeSmlClientMsg(channel::DecodeMessage(s.data)).value_or(TSmlClientMsg{}));
        }
        return out;
    }
    // Returns 0 both when the handle has no entry and when its entry has no button window.
    std::uint32_t barOf(std::int64_t handle) const {
        const int i = sml.List().IndexOfServerHandle(handle);
        return i < 0 ? 0 : static_cast<std::uint32_t>(sml.List().Get(i).ClientHandle);
    }

    channel::test::FakeChannelHost channelHost;
    FakeSmlHost smlHost;
    TMsgSml sml{channelHost, smlHost, codepage::SessionText(0, 1252)};
};

TEST_F(MsgSml, CreatesEntriesButtonsAndTheCanvasUnion) {
    TSmlServerMsg main = update(0x100, 0x0005, {10, 20, 300, 200});
    main.Icon = "not an icon";
    recv(main);
    // The L's two rectangles are relative and end up moved by the window's left and top: {400,
    // 100, 100, 50} and {400, 150, 40, 50}.
    TSmlServerMsg shaped = update(0x200, 0x0003, {400, 100, 100, 100});
    shaped.Region = rgnData({{0, 0, 100, 50}, {0, 50, 40, 50}});  // an L
    recv(shaped);
    recv(update(0x300, 0x0001, {50, 50, 40, 40}, 0));  // TopWindow 0
    TSmlServerMsg menu = update(0x400, 0x0041, {60, 60, 80, 120});
    menu.Style = kPopupMenuStyle;
    recv(menu);

    // The TopWindow-0 window and the popup menu are listed but get no button window.
    ASSERT_EQ(sml.List().Count(), 4);
    EXPECT_NE(barOf(0x100), 0u);
    EXPECT_NE(barOf(0x200), 0u);
    EXPECT_EQ(barOf(0x300), 0u);
    EXPECT_EQ(barOf(0x400), 0u);
    EXPECT_EQ(smlHost.bars.size(), 2u);
    EXPECT_EQ(smlHost.bars.at(barOf(0x100)).info.Icon, "not an icon");
    EXPECT_EQ(smlHost.bars.at(barOf(0x100)).info.Title, "Notepad");

    // The one-pixel rectangle at the origin is part of every canvas region in these tests, even
    // with no windows.
    const geometry::Region expected =
        geometry::Region::fromRects(std::vector<geometry::Rect>{{0, 0, 1, 1},
                                                                {10, 20, 300, 200},
                                                                {400, 100, 100, 50},
                                                                {400, 150, 40, 50},
                                                                {50, 50, 40, 40},
                                                                {60, 60, 80, 120}});
    // Flags exactly 1 without TopWindow is a creation, yet it does not clip.
    ASSERT_EQ(smlHost.regions.size(), 3u);
    // An explicit clip afterwards covers all four entries, including the creation that did not
    // clip.
    sml.DoClip();
    EXPECT_EQ(sml.CanvasRegion(), expected);
    EXPECT_EQ(smlHost.lastCount, 4);
    EXPECT_FALSE(sml.FirstClip());
    // The listing shows the edges in decimal, with right and bottom computed as 50 + 40.
    EXPECT_EQ(sml.List().ListLine(2),
              "ServerHandle=300;ClientHandle=0;TopWindow=不是;左=50;上=50;右=90;下=90");
}

TEST_F(MsgSml, RefusedLengthsChangeNothing) {
    TSmlServerMsg m = update(0x100, 0x0005, {10, 20, 300, 200});
    m.Icon = "ab";
    m.Region = rgnData({{0, 0, 5, 5}});
    const std::string bytes = EncodeSmlServerMsg(m);
    // A header cut to 232 bytes, a record one byte short of its announced blobs, and one with a
    // byte too many each fail the decoder's length checks.
    for (const std::string& bad :
         {bytes.substr(0, 232), bytes.substr(0, bytes.size() - 1), bytes + "x"}) {
        sml.OnRecvbuffer(channel::EncodeMessage(bad));
    }
    EXPECT_EQ(sml.List().Count(), 0);
    EXPECT_TRUE(smlHost.regions.empty());
    EXPECT_TRUE(sml.FirstClip());
    // The untouched record is accepted, so the refusals above came from the lengths alone.
    sml.OnRecvbuffer(channel::EncodeMessage(bytes));
    EXPECT_EQ(sml.List().Count(), 1);
}

TEST_F(MsgSml, EmptyListAndOffScreenWindows) {
    // With no windows, the canvas keeps only its one pixel and the host is told 0 windows.
    sml.DoClip();
    EXPECT_EQ(sml.CanvasRegion(), geometry::Region(geometry::Rect{0, 0, 1, 1}));
    EXPECT_EQ(smlHost.lastCount, 0);

    recv(update(0x100, 0x0003, {10, 10, 100, 100}));
    // Minimizing with every edge negative drops the window from the canvas and hands focus to the
    // window below its button.
    recv(update(0x100, 0x0400, {-32000, -32000, 160, 24}));  // minimized: all negative
    ASSERT_EQ(sml.List().Count(), 1);
    EXPECT_EQ(sml.CanvasRegion(), geometry::Region(geometry::Rect{0, 0, 1, 1}));
    EXPECT_EQ(smlHost.below, std::vector<std::uint32_t>{barOf(0x100)});
    // One edge not negative keeps the window on the canvas.
    recv(update(0x100, 0x0001 | 0x0004, {-10, -10, 30, 5}, 0));
    EXPECT_EQ(sml.CanvasRegion(), geometry::Region::fromRects(std::vector<geometry::Rect>{
                                      {0, 0, 1, 1}, {-10, -10, 30, 5}}));
}

TEST_F(MsgSml, TitlesShowHideAndDestroy) {
    recv(update(0x100, 0x0005, {10, 10, 100, 100}));
    // TopWindow 0 gives 0x300 no button window.
    recv(update(0x300, 0x0001, {10, 10, 100, 100}, 0));
    const std::uint32_t bar = barOf(0x100);
    const std::size_t clips = smlHost.regions.size();

    // Flags exactly 1 with TopWindow 1 is a title change: the button is renamed, the stored right
    // edge stays 10 + 100, and no new clip happens.
    TSmlServerMsg title = update(0x100, 0x0001, {0, 0, 0, 0});
    title.Title = "Notepad - a.txt";
    recv(title);
    EXPECT_EQ(smlHost.bars.at(bar).info.Title, "Notepad - a.txt");
    EXPECT_EQ(sml.List().Get(0).Right, 110);  // a title change keeps the rectangle
    EXPECT_EQ(smlHost.regions.size(), clips);

    // Hidden and shown change the button's visibility and also store the new rectangle.
    recv(update(0x100, 0x0080, {20, 20, 50, 50}));
    EXPECT_FALSE(smlHost.bars.at(bar).visible);
    EXPECT_EQ(sml.List().Get(0).Left, 20);
    recv(update(0x100, 0x0040, {30, 30, 50, 50}));
    EXPECT_TRUE(smlHost.bars.at(bar).visible);
    // Without a button window, shown and hidden leave the rectangle alone.
    recv(update(0x300, 0x0040, {500, 500, 50, 50}, 0));
    EXPECT_EQ(sml.List().Get(1).Left, 10);

    // Destroyed removes the entry and its button, while the entry of 0x300 remains.
    recv(update(0x100, 0x0010, {}));
    EXPECT_EQ(sml.List().Count(), 1);
    EXPECT_EQ(smlHost.destroyed, std::vector<std::uint32_t>{bar});
    recv(update(0x999, 0x00F0, {}));  // unknown handle: nothing
    EXPECT_EQ(sml.List().Count(), 1);
}

TEST_F(MsgSml, ActivationOfTheActiveButtonSkipsMinimize) {
    recv(update(0x100, 0x0005, {10, 10, 100, 100}));
    const std::uint32_t bar = barOf(0x100);
    smlHost.active = bar;
    // 0x0420 is activated and minimized at once. While its button is the active one, the update
    // stores no rectangle, hands off no focus and raises nothing.
    recv(update(0x100, 0x0420, {-1, -1, -1, -1}));
    EXPECT_EQ(sml.List().Get(0).Left, 10);
    EXPECT_TRUE(smlHost.below.empty());
    EXPECT_EQ(smlHost.raised, 0);
    smlHost.active = 0;
    // Once the button is no longer active, the same update stores edges of -1 and raises the
    // canvas once.
    recv(update(0x100, 0x0420, {-1, -1, -1, -1}));
    EXPECT_EQ(sml.List().Get(0).Left, -1);
    EXPECT_EQ(smlHost.raised, 1);
}

TEST_F(MsgSml, ButtonEventsBecomeCommands) {
    recv(update(0x100, 0x0005, {10, 10, 100, 100}));
    recv(update(0x200, 0x0005, {10, 10, 100, 100}));
    const std::uint32_t bar = barOf(0x100);

    // A low word of 2 activates a restored window and raises the canvas. 0x00010002 marks a
    // minimized window and raises nothing. A word of 0 is sent as a deactivation at the cursor.
    sml.DummyWindowCallbackProc(bar, BarEvent::Activate, 2);
    sml.DummyWindowCallbackProc(bar, BarEvent::Activate, 0x00010002);
    sml.DummyWindowCallbackProc(bar, BarEvent::Activate, 0, 640, 799);
    sml.DummyWindowCallbackProc(bar, BarEvent::WindowMenu, 0, 5, 6);
    sml.DummyWindowCallbackProc(bar, BarEvent::ExitMenuLoop, 0, 7, 8);
    // Destroyed only traces, and bar 9999 finds no entry, so neither adds a command.
    sml.DummyWindowCallbackProc(bar, BarEvent::Destroyed);
    sml.DummyWindowCallbackProc(9999, BarEvent::Close);  // no entry: nothing sent
    // Sends one work-area command per entry that has a button. The rect is left, top, width,
    // height, so the bottom edge sent is 24 + 776 = 800.
    sml.WorkAreaChanged({0, 24, 1280, 776});
    EXPECT_EQ(smlHost.raised, 1);  // only the activation of a restored window raises
    EXPECT_EQ(sent(), (std::vector<TSmlClientMsg>{
                          {0x100, kCmdActivate, 2, 0},
                          {0x100, kCmdActivate, 0x00010002, 0},
                          {0x100, kCmdDeactivate, PackPoint(640, 799), 0},
                          {0x100, kCmdWindowMenu, PackPoint(5, 6), 0},
                          {0x100, kCmdDeactivate, PackPoint(7, 8), 0},
                          WorkAreaCommand(0x100, 0, 24, 1280, 800),
                          WorkAreaCommand(0x200, 0, 24, 1280, 800),
                      }));
    EXPECT_EQ(sml.WorkArea(), (geometry::Rect{0, 24, 1280, 776}));

    // Closing: one command; the entry stays until the server destroys the window.
    channelHost.sent.clear();
    sml.DummyWindowCallbackProc(bar, BarEvent::Close);
    EXPECT_EQ(sent(), (std::vector<TSmlClientMsg>{{0x100, kCmdClose, 0, 0}}));
    EXPECT_EQ(sml.List().Count(), 2);

    // A send that fails drops the window's entry.
    channelHost.throwOnSend = true;
    sml.DummyWindowCallbackProc(bar, BarEvent::Activate, 1);
    EXPECT_EQ(sml.List().IndexOfServerHandle(0x100), -1);

    // EndSession from any one button clears every entry and destroys every remaining button
    // window.
    sml.DummyWindowCallbackProc(barOf(0x200), BarEvent::EndSession);
    EXPECT_EQ(sml.List().Count(), 0);
    EXPECT_TRUE(smlHost.bars.empty());
}

TEST_F(MsgSml, TracesInTheSmlCategory) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "smltrace";
    std::filesystem::create_directories(dir);
    log::DebugLog& log = channel::clientLog();
    // Only the Sml category is traced into this file.
    log.start(dir / "ZepClient.log", "Sml");
    TSmlServerMsg m = update(0x1A, 0x0005, {10, 20, 300, 200});
    m.Icon = "x";
    recv(m);
    recv(update(0x1A, 0x0010, {}));
    // The log is moved to another file with no category before the first file is read.
    log.start(dir / "off.log", "");
    std::ifstream in(dir / "ZepClient.log");
    std::stringstream text;
    text << in.rdbuf();
    for (const char* line :
         {"[无缝单元-处理服务器消息]创建窗口,改变窗口位置",
          "Handle:0x001a left=0010 top=0020 right=0310 bottom=0220",
          "[无缝单元-处理服务器消息]开始图标制作", "[processBarWindow]Title=Notepad",
          "[无缝单元-处理服务器消息]新窗口处理完成", "[DoClip]...", "[InitMainWindow]...",
          "[无缝单元-处理服务器消息]销毁窗口"}) {
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace zep::seamless
