#include "client/channels/UnitMsgPrint.h"

#include <string>

#include "common/codepage/codepage.h"
#include "platform/printjobs/jobfolder.h"

namespace zep::channels {
namespace {

// The library's receive function and the entry's one call belong to the process, as
// the library's own state does; the host of the send callback is the live bridge.
ZepLinkReceive gReceive = nullptr;
bool gEntryCalled = false;
channel::IChannelHost* gHost = nullptr;
int gCodePage = 1252;

// UTF-16 from the library to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8Of(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

TMsgVPrint::TMsgVPrint(channel::IChannelHost& host, void* hostWindow, int ansiCodePage, Entry entry)
    : TMsgPassThrough(host, "CSML", "EO4D") {
    gHost = &host;
    gCodePage = ansiCodePage;
    (void)platform::printjobs::jobFolder();
    if (!gEntryCalled && entry != nullptr) {
        gEntryCalled = true;
        ZepLinkReceive cell = nullptr;
        // The result is not checked: a failed entry leaves no receive function.
        (void)entry(hostWindow, &TMsgVPrint::SendCallback, &cell);
        gReceive = cell;
    }
}

TMsgVPrint::~TMsgVPrint() {
    if (gHost == &host()) {
        gHost = nullptr;
    }
}

void TMsgVPrint::PassThrough(std::string_view channel, std::string_view data) {
    if (gReceive == nullptr) {
        return;
    }
    const std::u16string name(channel.begin(), channel.end());  // channel names are ASCII
    gReceive(this, name.data(), static_cast<uint32_t>(name.size()), data.data(),
             static_cast<uint32_t>(data.size()));
}

void TMsgVPrint::SendCallback(const char16_t* channel, uint32_t channelUnits, const char16_t* data,
                              uint32_t dataUnits) {
    if (gHost == nullptr || (channel == nullptr && channelUnits != 0) ||
        (data == nullptr && dataUnits != 0)) {
        return;
    }
    try {
        const std::string name = utf8Of(std::u16string_view(channel, channel ? channelUnits : 0));
        const std::string text =
            codepage::encode(utf8Of(std::u16string_view(data, data ? dataUnits : 0)), gCodePage);
        gHost->OnChannelSendData(name, text);
    } catch (...) {
        // A C caller: nothing may unwind into it.
    }
}

}  // namespace zep::channels
