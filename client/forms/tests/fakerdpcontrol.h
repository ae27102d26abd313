/*
 * Implements the remote-desktop control interface in memory so the view's tests run without a
 * server. Every connection, channel and settings call is a no-op or returns a fixed value.
 * readPicture hands the test-owned picture to the caller and counts the reads, and each send call
 * appends one record to input in the order the calls were made. A test paints into picture, raises
 * the stored events itself, and compares input against expected records through the defaulted
 * equality operators.
 */
#pragma once
// A remote-desktop control for the view's tests: it serves a picture that the test
// paints, and records the input it is given.

#include <QImage>
#include <string>
#include <variant>
#include <vector>

#include "platform/rdp/rdpcontrol.h"

namespace zep::client::forms::testing {

namespace rdp = zep::platform::rdp;

// One record type per kind of input call; the defaulted equality lets a test compare the whole
// input list with an expected vector in a single check.
struct KeyCall {
    std::uint16_t code;
    bool extended;
    bool down;
    bool operator==(const KeyCall&) const = default;
};
struct UnicodeCall {
    char16_t unit;
    bool down;
    bool operator==(const UnicodeCall&) const = default;
};
struct MoveCall {
    int x, y;
    bool operator==(const MoveCall&) const = default;
};
struct ButtonCall {
    rdp::MouseButton button;
    bool down;
    int x, y;
    bool operator==(const ButtonCall&) const = default;
};
struct WheelCall {
    int delta;
    bool horizontal;
    int x, y;
    bool operator==(const WheelCall&) const = default;
};
struct FocusCall {
    bool operator==(const FocusCall&) const = default;
};
using InputCall = std::variant<KeyCall, UnicodeCall, MoveCall, ButtonCall, WheelCall, FocusCall>;

class FakeRdpControl final : public rdp::IRdpControl {
  public:
    // The session picture; tests paint into it and then report the dirty areas.
    QImage picture;
    // Each send call appends here and the fake never clears it, so a test clears or checks it
    // between steps.
    std::vector<InputCall> input;
    // Counts readPicture calls, so a test can tell whether and how often the view fetched the
    // picture.
    int pictureReads = 0;

    // The picture starts all black, 64 by 48 unless another size is given.
    explicit FakeRdpControl(QSize size = QSize(64, 48)) : picture(size, QImage::Format_RGB32) {
        picture.fill(Qt::black);
    }

    int MajorVersion() const override { return 6; }
    void setEvents(rdp::Events events) override { events_ = std::move(events); }
    // What the owner set, for the test to raise.
    const rdp::Events& events() const { return events_; }
    void setServer(std::string_view) override {}
    void setDomain(std::string_view) override {}
    void setUserName(std::string_view) override {}
    void setColorDepth(int) override {}
    int ExtendedDisconnectReason() const override { return 0; }
    rdp::AdvancedSettings& advancedSettings() override { return advanced_; }
    rdp::SecuredSettings& securedSettings() override { return secured_; }
    rdp::HostSettings& hostSettings() override { return host_; }
    void CreateVirtualChannels(std::string_view) override {}
    void SetVirtualChannelOptions(std::string_view, std::uint32_t) override {}
    void SendOnVirtualChannel(std::string_view, std::string) override {}
    void Connect() override {}
    void Disconnect() override {}
    // Always reports a live connection, whether or not Connect was called.
    bool connected() const override { return true; }

    void readPicture(const std::function<void(const rdp::Picture&)>& reader) const override {
        // The interface makes this method const, so the counter is bumped through a const_cast.
        ++const_cast<FakeRdpControl*>(this)->pictureReads;
        // The Picture points straight into the image's own pixels, with its width, height and row
        // stride.
        reader(rdp::Picture{picture.constBits(), picture.width(), picture.height(),
                            static_cast<int>(picture.bytesPerLine())});
    }

    void sendKey(std::uint16_t scanCode, bool extended, bool down) override {
        input.emplace_back(KeyCall{scanCode, extended, down});
    }
    void sendUnicode(char16_t codeUnit, bool down) override {
        input.emplace_back(UnicodeCall{codeUnit, down});
    }
    void sendMouseMove(int x, int y) override { input.emplace_back(MoveCall{x, y}); }
    void sendMouseButton(rdp::MouseButton button, bool down, int x, int y) override {
        input.emplace_back(ButtonCall{button, down, x, y});
    }
    void sendWheel(int delta, bool horizontal, int x, int y) override {
        input.emplace_back(WheelCall{delta, horizontal, x, y});
    }
    void sendFocusIn() override { input.emplace_back(FocusCall{}); }

  private:
    rdp::Events events_;
    rdp::AdvancedSettings advanced_;
    rdp::SecuredSettings secured_;
    rdp::HostSettings host_;
};

}  // namespace zep::client::forms::testing
