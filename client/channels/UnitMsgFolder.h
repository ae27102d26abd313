#pragma once
// TMsgFolder: the shared-directory family's bridge ("CSMT", tag "P+4E") between the
// channel and the shared-directory library, which does all the work (dirlink/). The
// bridge hands the library its entry's arguments once per process and passes every
// message of the family on unchanged; the library's replies are binary and go out
// through the session's one sending path byte for byte.
//
// A session that shares no drive (the user refused them for an untrusted launch)
// passes nothing on: the server then reaches no file of this machine.
//
// Threads: UI thread only (construction, PassThrough and the send callback, which the
// library calls only from within its receive function).

#include <string_view>

#include "common/channel/msgbase.h"
#include "common/link/zeplink.h"

namespace zep::channels {

class TMsgFolder : public channel::TMsgPassThrough {
  public:
    using Entry = int32_t (*)(void* hostWindow, ZepLinkSend send, ZepLinkReceive* cell);

    // Calls `entry` with the host window, the send callback and the receive cell the
    // first time in the process only; its result is not checked (a failed entry leaves
    // no receive function). `sharesDrives` false: messages are dropped.
    TMsgFolder(channel::IChannelHost& host, void* hostWindow, bool sharesDrives,
               Entry entry = &ZepDirLinkLoad);
    ~TMsgFolder() override;

    // ProcessFolderData: the message to the library's receive function, when it gave
    // one and the session shares drives; dropped otherwise.
    void PassThrough(std::string_view channel, std::string_view data) override;

    // The send callback handed to the library: the units' little-endian bytes, 2 per
    // unit, sent unchanged on the named channel through the session window.
    static void SendCallback(const char16_t* channel, uint32_t channelUnits, const char16_t* data,
                             uint32_t dataUnits);

  private:
    const bool sharesDrives_;
};

}  // namespace zep::channels
