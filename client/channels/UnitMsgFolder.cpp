#include "client/channels/UnitMsgFolder.h"

#include <string>

namespace zep::channels {
namespace {

// The library's receive function and the entry's one call belong to the process, as
// the library's own state does; the host of the send callback is the live bridge.
ZepLinkReceive gReceive = nullptr;
bool gEntryCalled = false;
channel::IChannelHost* gHost = nullptr;

}  // namespace

TMsgFolder::TMsgFolder(channel::IChannelHost& host, void* hostWindow, bool sharesDrives,
                       Entry entry)
    : TMsgPassThrough(host, "CSMT", "P+4E"), sharesDrives_(sharesDrives) {
    gHost = &host;
    if (!gEntryCalled && entry != nullptr) {
        gEntryCalled = true;
        ZepLinkReceive cell = nullptr;
        (void)entry(hostWindow, &TMsgFolder::SendCallback, &cell);
        gReceive = cell;
    }
}

TMsgFolder::~TMsgFolder() {
    if (gHost == &host()) {
        gHost = nullptr;
    }
}

void TMsgFolder::PassThrough(std::string_view channel, std::string_view data) {
    if (gReceive == nullptr || !sharesDrives_) {
        return;
    }
    const std::u16string name(channel.begin(), channel.end());  // channel names are ASCII
    gReceive(this, name.data(), static_cast<uint32_t>(name.size()), data.data(),
             static_cast<uint32_t>(data.size()));
}

void TMsgFolder::SendCallback(const char16_t* channel, uint32_t channelUnits, const char16_t* data,
                              uint32_t dataUnits) {
    if (gHost == nullptr || (channel == nullptr && channelUnits != 0) ||
        (data == nullptr && dataUnits != 0)) {
        return;
    }
    try {
        std::string name;
        for (uint32_t i = 0; i < channelUnits; ++i) {
            name += static_cast<char>(channel[i] < 0x80 ? channel[i] : '?');
        }
        std::string bytes(static_cast<std::size_t>(dataUnits) * 2, '\0');
        for (uint32_t i = 0; i < dataUnits; ++i) {
            bytes[2 * i] = static_cast<char>(data[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(data[i] >> 8);
        }
        gHost->OnChannelSendData(name, bytes);
    } catch (...) {
        // A C caller: nothing may unwind into it.
    }
}

}  // namespace zep::channels
