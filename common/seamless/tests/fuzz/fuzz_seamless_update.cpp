// Window updates come from the other end of the session: any bytes, lengths that lie,
// rectangle counts far beyond the buffer and icon bytes that are no icon must pass
// through the record reader, the region translation and the handler without reading
// outside them, and memory must stay bounded by the message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/channel/message.h"
#include "common/channel/msgbase.h"
#include "common/geometry/region.h"
#include "common/seamless/msgsml.h"
#include "common/seamless/smlrecord.h"

namespace {

class NullChannelHost : public zep::channel::IChannelHost {
  public:
    void OnChannelSendData(std::string_view, std::string_view) override {}
    void postSessionEvent(std::uint16_t, std::int32_t, std::int32_t) override {}
    std::uint32_t canvasHandle() const override { return 1; }
};

class CountingSmlHost : public zep::seamless::ISmlHost {
  public:
    std::uint32_t createBarWindow(const zep::seamless::BarWindowInfo&) override { return ++next; }
    void destroyBarWindow(std::uint32_t) override {}
    bool barWindowExists(std::uint32_t bar) const override { return bar != 0 && bar % 3 != 0; }
    void setBarTitle(std::uint32_t, const std::string&) override {}
    void setBarVisible(std::uint32_t, bool) override {}
    bool isBarActive(std::uint32_t bar) const override { return bar % 5 == 0; }
    void activateWindowBelow(std::uint32_t) override {}
    void bringCanvasToFront() override {}
    void setCanvasRegion(const zep::geometry::Region&, int) override {}
    zep::geometry::Rect screenRect() const override { return {0, 0, 1280, 800}; }
    std::uint32_t next = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zep::seamless;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto msg = DecodeSmlServerMsg(input)) {
        const auto again = DecodeSmlServerMsg(EncodeSmlServerMsg(*msg));
        if (msg->Icon.size() + msg->Region.size() + kSmlHeaderSize != size || !again ||
            again->Region != msg->Region || again->Icon != msg->Icon ||
            again->Flags != msg->Flags) {
            std::abort();
        }
        const std::string moved = TranslateRgnData(msg->Region, msg->Left, msg->Top);
        if (moved.size() != msg->Region.size()) {
            std::abort();
        }
        (void)zep::geometry::regionFromRgnData(moved);
    }
    (void)DecodeSmlClientMsg(input);

    // The handler, fed the record directly and as channel text, several times so that
    // the later updates meet the entries the first ones made.
    static NullChannelHost channelHost;
    CountingSmlHost smlHost;
    TMsgSml sml(channelHost, smlHost, zep::codepage::SessionText(static_cast<int>(size % 4), 936));
    sml.ProcessRecord(input);
    sml.OnRecvbuffer(input);
    sml.ProcessRecord(input);
    sml.DummyWindowCallbackProc(1, BarEvent::Close);
    sml.WorkAreaChanged({0, 0, 1280, 800});
    return 0;
}
