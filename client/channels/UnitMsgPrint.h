#pragma once
// TMsgVPrint: the print family's bridge ("CSML", tag "EO4D") between the channel and
// the print link library, which does all the work (printlink/). The bridge prepares
// the job folder, hands the library its entry's arguments once per process and passes
// every print message on unchanged, as the control delivered it.
//
// Threads: UI thread only (construction, PassThrough and the send callback, which the
// library could only call from within its receive function).

#include <string_view>

#include "common/channel/msgbase.h"
#include "common/link/zeplink.h"

namespace zep::channels {

class TMsgVPrint : public channel::TMsgPassThrough {
  public:
    using Entry = int32_t (*)(void* hostWindow, ZepLinkSend send, ZepLinkReceive* cell);

    // Creates the job folder (its last level; the result is not checked), then calls
    // `entry` with the host window, the print send callback and the receive cell, the
    // first time in the process only: the library keeps its state for the process's
    // life, and a later session in the same process reuses its receive function.
    // `ansiCodePage` is the one the send callback converts to.
    TMsgVPrint(channel::IChannelHost& host, void* hostWindow, int ansiCodePage,
               Entry entry = &ZepPrintLinkLoad);
    ~TMsgVPrint() override;

    // ProcessPrintData: the message to the library's receive function, when it gave
    // one; dropped otherwise.
    void PassThrough(std::string_view channel, std::string_view data) override;

    // The print send callback handed to the library: the data in the ANSI code page
    // (what cannot be written there becomes "?"), sent through the session window.
    static void SendCallback(const char16_t* channel, uint32_t channelUnits, const char16_t* data,
                             uint32_t dataUnits);
};

}  // namespace zep::channels
