/*
 * Converts records to Base64 message text and back; received data is cut at its first NUL before
 * it is decoded.
 */
#include "common/channel/message.h"

#include "common/encoding/channel_base64.h"

namespace zep::channel {

std::string EncodeMessage(std::string_view record) {
    return encoding::ChannelBase64Encode(record);
}

std::string_view MessageText(std::string_view data) {
    // With no NUL, find returns npos and substr clamps it, so the whole data is kept.
    return data.substr(0, data.find('\0'));
}

std::string DecodeMessage(std::string_view text) {
    return encoding::ChannelBase64Decode(MessageText(text));
}

std::string WithoutLineBreaks(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            line.push_back(c);
        }
    }
    return line;
}

}  // namespace zep::channel
