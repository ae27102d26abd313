#pragma once
// What every channel handler of the session client shares: its channel and tag, the
// one sending path down to the remote-desktop control, and the session window's
// services (session events, the canvas).
//
// Threads: everything here runs on the UI thread, where the control delivers channel
// data and where the handlers send their replies from within the dispatch. Nothing is
// locked.
//
// Texts: the message text is plain ASCII (Base64, or a family's own ASCII replies), so
// it travels as bytes; the Windows client's UTF-16 conversion of text and channel name
// has nothing to do on this side. Single-byte texts inside records are in the session's
// ANSI code page; each handler says where it converts them.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/log/UnitDebug.h"

namespace zep::channel {

// The session window's side of the channels; TfrmClientForm implements it and tests
// implement it with a fake that records calls.
class IChannelHost {
  public:
    virtual ~IChannelHost() = default;

    // TfrmClientForm.OnChannelSendData(channel, data): the program's single sending
    // path (the folder and print libraries' send callbacks use it too). It does nothing
    // while there is no controller, and the controller's SendBuffer calls the control
    // only while the session is connected: outside that state the message is dropped
    // without notice. Must not throw: ChannelLink and OnChannelSendData (dispatch.h)
    // catch and log on the way. Called on the UI thread, possibly from within
    // DispatchChannelData.
    virtual void OnChannelSendData(std::string_view channel, std::string_view data) = 0;

    // funOnSessionStateChanged: one session event (16-bit code, two 32-bit parameters)
    // for the session-state machine. Called synchronously from the receiving handler.
    virtual void postSessionEvent(std::uint16_t code, std::int32_t param1, std::int32_t param2) = 0;

    // The endpoint id of the session window (the "canvas" that hosts the control), as
    // it stands wherever a window handle is named; 0 when it has none yet.
    virtual std::uint32_t canvasHandle() const = 0;
};

// The base of the handlers TMsgShell, TMsgSml, TMsgTray, TMsgVPrint and TMsgFolder.
class TMsgBase {
  public:
    // channelName "CSML" or "CSMT", tag the family's four characters; both fixed. The
    // host must outlive the handler (the form owns both).
    TMsgBase(IChannelHost& host, std::string_view channelName, std::string_view tag);
    virtual ~TMsgBase() = default;
    TMsgBase(const TMsgBase&) = delete;
    TMsgBase& operator=(const TMsgBase&) = delete;

    const std::string& ChannelName() const { return channelName_; }
    const std::string& ChannelTag() const { return channelTag_; }

    // Sends one message text on this handler's channel. An empty text sends nothing.
    // No queue, no retry: sent at once or lost (the host drops it outside a
    // connection). The host does not throw; should it, the exception reaches the
    // caller, whose own handler logs it.
    void SendToServer(std::string_view text);

    // One received text whose tag matched this family on its channel (the data up to
    // its first NUL). Called only by the dispatcher. The base does nothing.
    virtual void OnRecvbuffer(std::string_view text);

    // Hands a session event to the session-state handler.
    void PostSessionEvent(std::uint16_t code, std::int32_t param1, std::int32_t param2);

    // The session window's endpoint id.
    std::uint32_t CanvasHandle() const;

  protected:
    IChannelHost& host() const { return host_; }

  private:
    IChannelHost& host_;
    const std::string channelName_;
    const std::string channelTag_;
};

// The families whose data is passed on unchanged (TMsgVPrint to the print library,
// TMsgFolder to the shared-directory library): they see the channel and the data as the
// control delivered them, NULs and all, and do not use OnRecvbuffer.
class TMsgPassThrough : public TMsgBase {
  public:
    using TMsgBase::TMsgBase;
    virtual void PassThrough(std::string_view channel, std::string_view data) = 0;
};

// ZepClient's debug log, where the channel handlers write.
log::DebugLog& clientLog();

}  // namespace zep::channel
