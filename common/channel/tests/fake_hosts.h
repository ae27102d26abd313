/*
 * Test doubles for the two host interfaces the channel handlers call. FakeChannelHost appends each
 * sent channel text and each posted session event to public vectors, and a flag makes either call
 * throw. FakeShellHost answers the mode, notification-area and work-area queries from public
 * fields and records each caret rectangle it is asked to position. Tests set the fields before
 * driving a handler and read the vectors afterwards, clearing them between cases because nothing
 * resets them.
 */
#pragma once
// Fakes of the session window for the channel handler tests: they record what the
// handlers send and post.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/channel/msgshell.h"
#include "common/channel/shell.h"

namespace zep::channel::test {

// Fields are given in the order TShellClientMsg declares them, so an expected record fits in one
// expression with empty texts and zero parameters by default.
inline TShellClientMsg clientMsg(std::uint16_t id, std::string text1 = {}, std::string text2 = {},
                                 std::int32_t param1 = 0, std::int32_t param2 = 0) {
    return TShellClientMsg{id, std::move(text1), std::move(text2), param1, param2};
}

inline TShellServerMsg serverMsg(std::uint16_t id, std::string text = {}, std::int32_t param1 = 0,
                                 std::int32_t param2 = 0) {
    return TShellServerMsg{id, std::move(text), param1, param2};
}

struct SentData {
    std::string channel;
    std::string data;
};

struct SessionEvent {
    std::uint16_t code = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    // The defaulted comparison lets EXPECT_EQ compare a recorded event with an expected one field
    // by field.
    bool operator==(const SessionEvent&) const = default;
};

class FakeChannelHost : public IChannelHost {
  public:
    void OnChannelSendData(std::string_view channel, std::string_view data) override {
        // The throw comes before the push_back, so a failed send leaves sent unchanged when a test
        // checks the handler's error path.
        if (throwOnSend) {
            throw std::runtime_error("send failed");
        }
        sent.push_back({std::string(channel), std::string(data)});
    }
    void postSessionEvent(std::uint16_t code, std::int32_t param1, std::int32_t param2) override {
        if (throwOnEvent) {
            throw std::runtime_error("state failed");
        }
        events.push_back({code, param1, param2});
    }
    std::uint32_t canvasHandle() const override { return 0x1234; }

    // The shell records sent so far, decoded (a text that is not one shows as EventId 0xFFFF).
    std::vector<TShellClientMsg> shellSent() const {
        std::vector<TShellClientMsg> out;
        for (const SentData& s : sent) {
            // A text that fails to parse still gets an entry, so the result is index-aligned with
            // sent.
            out.push_back(ParseShellClientText(s.data).value_or(clientMsg(0xFFFF)));
        }
        return out;
    }

    std::vector<SentData> sent;
    std::vector<SessionEvent> events;
    bool throwOnSend = false;
    bool throwOnEvent = false;
};

class FakeShellHost : public IShellHost {
  public:
    bool seamlessMode() const override { return seamless; }
    std::optional<NotificationArea> notificationArea() const override { return area; }
    geometry::Rect workArea() const override { return work; }
    void positionImeWindow(const PackedRect& caret) override { imePositions.push_back(caret); }

    bool seamless = false;
    std::optional<NotificationArea> area;
    geometry::Rect work{0, 0, 1920, 1040};
    std::vector<PackedRect> imePositions;
};

}  // namespace zep::channel::test
