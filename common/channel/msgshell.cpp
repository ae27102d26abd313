/*
 * Runs the client side of the shell-event family. Outgoing events are built as TShellClientMsg,
 * and SendShellEvent turns them into a record and then Base64 text for SendToServer. OnRecvbuffer
 * decodes server texts, and ProcessShellMsg routes each by event id. In seamless mode a desktop
 * query gets two answers: the tray anchor computed from the notification area, then the packed
 * work area. Texts from inside the program pass through toPeerText into the session's ANSI code
 * page before they enter a record.
 */
#include "common/channel/msgshell.h"

#include <exception>

#include "common/channel/families.h"
#include "common/channel/message.h"
#include "common/codepage/codepage.h"

namespace zep::channel {
namespace {

// Text1 of the start request that window message 0x1856 sends.
constexpr std::string_view kDebugAppId = "APP_DEBUG01";

// Example: 70000 (0x11170) keeps 0x1170 = 4464; -1 becomes 0xFFFF, which reads back as -1.
std::int16_t toInt16(int value) {
    // Truncated to the low 16 bits, as the record's fields hold them.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

}  // namespace

ScreenPoint AnchorFromNotificationArea(const NotificationArea& area) {
    const ScreenPoint& p = area.topLeft;
    // Bottom falls through to the final return, as does any value outside the four enumerators.
    // Example: a bottom panel with area top-left (1800, 1040) gives (1700, 1035).
    switch (area.edge) {
        case TaskbarEdge::Left:
            return {10, p.y};
        case TaskbarEdge::Top:
            return {p.x - 100, 10};
        case TaskbarEdge::Right:
            return {p.x - 100, p.y};
        case TaskbarEdge::Bottom:
            break;
    }
    return {p.x - 100, p.y - 5};
}

ScreenPoint FallbackAnchor(const geometry::Rect& workArea) {
    // Example: a work area with right() 1920 and bottom() 1040 gives (1820, 1035).
    return AnchorFromNotificationArea(
        {TaskbarEdge::Bottom, ScreenPoint{workArea.right(), workArea.bottom()}});
}

TMsgShell::TMsgShell(IChannelHost& channelHost, IShellHost& shellHost, int ansiCodePage)
    : TMsgBase(channelHost, familyInfo(Family::Shell).channel, familyInfo(Family::Shell).tag),
      shellHost_(shellHost),
      ansiCodePage_(ansiCodePage) {}

std::string TMsgShell::toPeerText(std::string_view utf8) const {
    // Cut first to kShellTextField - 1 = 255 bytes, leaving room for the field's NUL; cutToWidth
    // gets the code page so it does not split a double-byte character.
    return codepage::encode(codepage::cutToWidth(utf8, kShellTextField - 1, ansiCodePage_),
                            ansiCodePage_);
}

int TMsgShell::SendShellEvent(const TShellClientMsg& msg) {
    log::DebugLog& log = clientLog();
    try {
        if (log.enabled(log::Category::Shell)) {
            // What the user typed or answered (documents, login answers) stays out of
            // the log: its length tells enough.
            log.write("向服务器发送消息,EventId=" + std::to_string(msg.EventId) +
                      ",Content=" + std::to_string(msg.Text1.size()) + " bytes");
        }
        const std::string record = EncodeShellClientMsg(msg);
        // An empty record or text sends nothing and still returns 0.
        if (record.empty()) {
            return 0;
        }
        const std::string text = EncodeMessage(record);
        if (text.empty()) {
            return 0;
        }
        SendToServer(text);
        return 0;
    } catch (const std::exception& e) {
        log.write(std::string("向服务器发送消息出错:") + e.what());
    } catch (...) {
        log.write("向服务器发送消息出错:");
    }
    // Reached only after an exception, which was logged above; the message is lost.
    return -2;
}

int TMsgShell::SendShellText(std::string_view text, std::uint16_t eventId) {
    TShellClientMsg msg;
    msg.EventId = eventId;
    msg.Text1 = std::string(text);
    return SendShellEvent(msg);
}

void TMsgShell::OnRecvbuffer(std::string_view text) {
    log::DebugLog& log = clientLog();
    std::string record;
    try {
        // DecodeMessage cuts at the first NUL and skips non-Base64 characters; a std::exception
        // from it is logged and the text is dropped.
        record = DecodeMessage(text);
    } catch (const std::exception& e) {
        log.write(std::string("[OnRecvbuffer]:") + e.what());
        return;
    }
    // Checked before decoding the record, so other lengths are dropped without a log line.
    if (record.size() != kShellServerMsgSize) {
        return;
    }
    const std::optional<TShellServerMsg> msg = DecodeShellServerMsg(record);
    // A wrong signature or failed read also ends here, silently.
    if (!msg) {
        return;
    }
    // Host callbacks and PostSessionEvent run inside this try, so a std::exception they throw is
    // logged under [ProcessShellMsg] and does not reach the dispatcher.
    try {
        ProcessShellMsg(*msg);
    } catch (const std::exception& e) {
        log.write(std::string("[ProcessShellMsg]:") + e.what());
    }
}

void TMsgShell::ProcessShellMsg(const TShellServerMsg& msg) {
    switch (msg.EventId) {
        // Outside seamless mode the query gets no answer at all.
        case event::DesktopQuery:
            if (shellHost_.seamlessMode()) {
                answerDesktopQuery();
            }
            return;
        case event::ImePosition:
            // Param1 carries left and top, Param2 right and bottom, as 16-bit halves.
            shellHost_.positionImeWindow(UnpackRect(msg.Param1, msg.Param2));
            return;
        case event::AppClosed: {
            log::DebugLog& log = clientLog();
            if (log.enabled(log::Category::Shell)) {
                log.write("接收到了服务器端关闭应用程序的消息" +
                          codepage::decode(msg.Text, ansiCodePage_));
            }
            return;
        }
        default:
            // Every other event id, known or not, goes to the session-state machine with its
            // parameters; the text is not passed on.
            PostSessionEvent(msg.EventId, msg.Param1, msg.Param2);
            return;
    }
}

void TMsgShell::answerDesktopQuery() {
    const geometry::Rect work = shellHost_.workArea();
    const std::optional<NotificationArea> area = shellHost_.notificationArea();
    // Without a notification area, the anchor is derived from the work area's bottom-right corner.
    const ScreenPoint anchor = area ? AnchorFromNotificationArea(*area) : FallbackAnchor(work);

    TShellClientMsg anchorMsg;
    anchorMsg.EventId = event::TrayAnchor;
    // x goes into the low 16 bits and y into the high 16, and Param1 stays 0. Example: anchor
    // (1700, 1035) packs to 0x040B06A4.
    anchorMsg.Param2 =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(anchor.x) & 0xFFFF) |
                                  ((static_cast<std::uint32_t>(anchor.y) & 0xFFFF) << 16));
    // The result is ignored: a failed anchor send was logged, and the work-area event is still
    // sent second.
    SendShellEvent(anchorMsg);

    TShellClientMsg workMsg;
    workMsg.EventId = event::WorkArea;
    // right() and bottom() are cut to 16 bits like left and top.
    PackRect(PackedRect{toInt16(work.left), toInt16(work.top), toInt16(work.right()),
                        toInt16(work.bottom())},
             workMsg.Param1, workMsg.Param2);
    SendShellEvent(workMsg);
}

int TMsgShell::SendStartApp(std::string_view appId, std::string_view document,
                            std::int32_t param1) {
    TShellClientMsg msg;
    msg.EventId = event::StartApp;
    msg.Text1 = toPeerText(appId);
    msg.Text2 = toPeerText(document);
    msg.Param1 = param1;
    return SendShellEvent(msg);
}

int TMsgShell::SendStartText(std::string_view text) {
    // The conversion happens here, because SendShellText itself takes peer bytes.
    return SendShellText(toPeerText(text), event::StartApp);
}

int TMsgShell::SendDebugStart() {
    return SendShellText(kDebugAppId, event::StartApp);
}

int TMsgShell::SendLogoff() {
    // An empty text leaves Text1 as zero bytes in the record.
    return SendShellText({}, event::Logoff);
}

int TMsgShell::SendReconnected() {
    return SendShellText({}, event::Reconnected);
}

int TMsgShell::SendTraffic(std::uint32_t sentLastSecond, std::uint32_t receivedLastSecond) {
    TShellClientMsg msg;
    msg.EventId = event::Traffic;
    // Counts above INT32_MAX wrap to negative in the signed field; the bit pattern is what the
    // record carries.
    msg.Param1 = static_cast<std::int32_t>(sentLastSecond);
    msg.Param2 = static_cast<std::int32_t>(receivedLastSecond);
    return SendShellEvent(msg);
}

}  // namespace zep::channel
