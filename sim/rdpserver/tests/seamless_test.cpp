// The simulator's seamless desktop without a connection: what a started application
// reports, and what the client's commands do to its windows.

#include "sim/rdpserver/seamless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/channel/message.h"

namespace zep::sim::rdp {
namespace {

using seamless::TSmlClientMsg;
using seamless::TSmlServerMsg;

class RecordingOutput : public SeamlessOutput {
  public:
    void sendSeamlessText(const std::string& text) override {
        const auto msg = seamless::DecodeSmlServerMsg(channel::DecodeMessage(text));
        ASSERT_TRUE(msg);
        sent.push_back(*msg);
    }
    void repaint(const Rect&) override { ++repaints; }
    void log(const std::string&) override {}
    std::vector<TSmlServerMsg> sent;
    int repaints = 0;
};

std::string command(std::int64_t handle, std::uint16_t cmd, std::int32_t p1 = 0,
                    std::int32_t p2 = 0) {
    return channel::EncodeMessage(seamless::EncodeSmlClientMsg({handle, cmd, p1, p2}));
}

TEST(SimSeamless, WindowsAndCommands) {
    Framebuffer fb(1280, 800);
    RecordingOutput out;
    SeamlessDesktop desktop(fb, out, 936);
    desktop.openApp({"APP1", "记事本", "ICO", false}, "");
    desktop.openApp({"APP2", "ERP", {}, true}, "");
    ASSERT_EQ(out.sent.size(), 2u);
    const TSmlServerMsg first = out.sent[0];
    EXPECT_EQ(first.Flags, 0x006F);
    EXPECT_EQ(first.TopWindow, 1);
    EXPECT_EQ(first.Icon, "ICO");
    EXPECT_EQ(first.Title, "\xBC\xC7\xCA\xC2\xB1\xBE");  // 记事本 in GBK
    EXPECT_EQ(first.Left, 60);
    EXPECT_EQ(first.Bottom, 340);
    const std::int64_t notes = first.ServerHandle;
    const std::int64_t erp = out.sent[1].ServerHandle;

    // The window menu opens a popup menu at the point; a click outside closes it.
    out.sent.clear();
    desktop.onClientText(command(notes, seamless::kCmdWindowMenu, seamless::PackPoint(300, 200)));
    ASSERT_EQ(out.sent.size(), 1u);
    EXPECT_EQ(out.sent[0].Style, seamless::kPopupMenuStyle);
    EXPECT_EQ(out.sent[0].Left, 300);
    desktop.mouse(0x9000, 1200, 700);
    ASSERT_EQ(out.sent.size(), 3u);
    EXPECT_EQ(out.sent[1].Flags, seamless::kFlagHidden);
    EXPECT_EQ(out.sent[2].Flags, seamless::kFlagDestroyed);

    // The dialog has a region and no taskbar button.
    out.sent.clear();
    desktop.mouse(0x9000, 72 + 10, 116 + 10);  // its "Dialog..." button
    ASSERT_FALSE(out.sent.empty());
    EXPECT_EQ(out.sent.back().TopWindow, 0);
    EXPECT_FALSE(out.sent.back().Region.empty());

    // Close: refused by ERP, done for Notes (with its dialog).
    out.sent.clear();
    desktop.onClientText(command(erp, seamless::kCmdClose));
    EXPECT_TRUE(out.sent.empty());
    desktop.onClientText(command(notes, seamless::kCmdClose));
    ASSERT_EQ(out.sent.size(), 2u);
    EXPECT_EQ(out.sent[1].ServerHandle, notes);
    EXPECT_EQ(out.sent[1].Flags, seamless::kFlagDestroyed);
    EXPECT_EQ(desktop.windows().size(), 1u);

    // Work area, and the log lines.
    desktop.onClientText(channel::EncodeMessage(
        seamless::EncodeSmlClientMsg(seamless::WorkAreaCommand(erp, 0, 24, 1280, 800))));
    EXPECT_EQ(desktop.workArea(), (Rect{0, 24, 1280, 776}));
    EXPECT_EQ(SeamlessDesktop::describe({0x1A, seamless::kCmdActivate, 0x00010002, 0}),
              "activate handle=0x1a how=2 minimized=1");
    EXPECT_EQ(SeamlessDesktop::describe(seamless::WorkAreaCommand(0x1A, -1, 24, 1280, 800)),
              "workarea handle=0x1a left=-1 top=24 right=1280 bottom=800");
    EXPECT_FALSE(desktop.onClientText("not base64 of a command"));
}

}  // namespace
}  // namespace zep::sim::rdp
