#pragma once
// TRdpClient: the session controller. It puts the connect plan into the remote-desktop
// control in the control's own order, starts the connection, turns the control's
// events into session events and carries channel data both ways.
//
// Threads: UI thread only; the control delivers its events there.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/channel/dispatch.h"
#include "common/session/connectplan.h"
#include "platform/rdp/rdpcontrol.h"

namespace zep::client {

class TRdpClient {
  public:
    struct Callbacks {
        // funOnSessionStateChanged(code, param).
        std::function<void(std::uint16_t code, std::int32_t param)> sessionEvent;
        // DispatchChannelData(channel, data).
        std::function<void(std::string_view channel, std::string_view data)> dispatch;
    };

    // Keeps the control (owned by the session), sets its five events; the host events
    // (picture, pointer, certificate) are the caller's and are kept as given.
    TRdpClient(platform::rdp::IRdpControl& control, platform::rdp::Events hostEvents,
               Callbacks callbacks);

    // Sets the control up from the plan and connects. Throws what the control throws
    // (the caller shows the configuration error box).
    void ClientConnectServer(const session::ConnectPlan& plan);

    // Sends while connected; dropped otherwise; exceptions are logged.
    void SendBuffer(std::string_view channel, std::string_view data);
    void Disconnect();

    bool connected() const { return link_.connected(); }
    channel::ChannelLink& link() { return link_; }
    platform::rdp::IRdpControl& control() { return control_; }

    // The generation of the control: the older control below 6.
    int majorVersion() const { return control_.MajorVersion(); }

  private:
    platform::rdp::IRdpControl& control_;
    Callbacks callbacks_;
    channel::ChannelLink link_;
};

// The plan as the control's settings, without connecting (tests read them back).
void applyConnectPlan(const session::ConnectPlan& plan, platform::rdp::IRdpControl& control);

}  // namespace zep::client
