/*
 * Implements the shared handler base by forwarding sends, session events and the canvas query to
 * the host; the channel name and tag are copied once at construction.
 */
#include "common/channel/msgbase.h"

namespace zep::channel {

TMsgBase::TMsgBase(IChannelHost& host, std::string_view channelName, std::string_view tag)
    : host_(host), channelName_(channelName), channelTag_(tag) {}

void TMsgBase::SendToServer(std::string_view text) {
    // An empty text stops here, so the host is never asked to send nothing.
    if (text.empty()) {
        return;
    }
    host_.OnChannelSendData(channelName_, text);
}

void TMsgBase::OnRecvbuffer(std::string_view) {}

void TMsgBase::PostSessionEvent(std::uint16_t code, std::int32_t param1, std::int32_t param2) {
    host_.postSessionEvent(code, param1, param2);
}

std::uint32_t TMsgBase::CanvasHandle() const {
    return host_.canvasHandle();
}

log::DebugLog& clientLog() {
    return log::debugLog(log::Deliverable::ZepClient);
}

}  // namespace zep::channel
