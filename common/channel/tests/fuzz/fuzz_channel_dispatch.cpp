// Whatever arrives on whatever channel goes through the session window's dispatcher
// into the handlers: nothing may crash, read outside the data, keep anything between
// messages, or answer with more than the shell's fixed replies.
//
// Input: the first byte picks the channel name ("CSML", "CSMT", another name, or the
// next bytes up to a NUL as the name); the rest is the data as the control delivers it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/channel/dispatch.h"
#include "common/channel/families.h"
#include "common/channel/message.h"
#include "common/geometry/rect.h"

namespace {

using namespace zep::channel;

class Host : public IChannelHost, public IShellHost {
  public:
    void OnChannelSendData(std::string_view channel, std::string_view data) override {
        // The only replies are the shell's answers to 0x0801: two client records.
        if (channel != kChannelCSML || !ParseShellClientText(data)) {
            std::abort();
        }
        ++sent;
    }
    void postSessionEvent(std::uint16_t, std::int32_t, std::int32_t) override { ++events; }
    std::uint32_t canvasHandle() const override { return 1; }
    bool seamlessMode() const override { return true; }
    std::optional<NotificationArea> notificationArea() const override {
        return NotificationArea{TaskbarEdge::Bottom, {1500, 1040}};
    }
    zep::geometry::Rect workArea() const override { return {0, 0, 1920, 1040}; }
    void positionImeWindow(const PackedRect&) override { ++imeMoves; }

    int sent = 0;
    int events = 0;
    int imeMoves = 0;
};

// The other families' slots, checking what the dispatcher hands them.
class Receiver : public TMsgBase {
  public:
    Receiver(IChannelHost& host, const FamilyInfo& info) : TMsgBase(host, info.channel, info.tag) {}
    void OnRecvbuffer(std::string_view text) override {
        if (text.find('\0') != std::string_view::npos || text.substr(0, 4) != ChannelTag()) {
            std::abort();
        }
        (void)DecodeMessage(text);
    }
};

class Forwarder : public TMsgPassThrough {
  public:
    Forwarder(IChannelHost& host, const FamilyInfo& info)
        : TMsgPassThrough(host, info.channel, info.tag) {}
    void PassThrough(std::string_view channel, std::string_view data) override {
        if (channel != ChannelName() || MessageText(data).substr(0, 4) != ChannelTag()) {
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view channel;
    switch (data[0] % 4) {
        case 0:
            channel = kChannelCSML;
            break;
        case 1:
            channel = kChannelCSMT;
            break;
        case 2:
            channel = "RDPDR";
            break;
        default: {
            const std::size_t end = input.find('\0');
            channel = input.substr(0, end);
            input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        }
    }

    Host host;
    ChannelHandlers handlers(host, host, 936, HandlerRules{true, true});
    handlers.installSml(std::make_unique<Receiver>(host, familyInfo(Family::Seamless)));
    handlers.installTray(std::make_unique<Receiver>(host, familyInfo(Family::Tray)));
    handlers.installVPrint(std::make_unique<Forwarder>(host, familyInfo(Family::Print)));
    handlers.installFolder(std::make_unique<Forwarder>(host, familyInfo(Family::Folder)));
    handlers.DispatchChannelData(channel, input);
    // One message makes at most one shell event, one caret move or one pair of replies.
    if (host.sent > 2 || host.events + host.imeMoves + (host.sent > 0 ? 1 : 0) > 1) {
        std::abort();
    }
    return 0;
}
