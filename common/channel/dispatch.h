#pragma once
// The session window's channel handlers and the routing of received channel data to
// them, plus the two ends of the sending path with their exception log lines.
//
// Handler set (TfrmClientForm owns at most one of each, created after the launch
// profile was read and before the connection starts):
//   TMsgShell   always
//   TMsgSml     only in seamless mode (Screen_FULL 3)
//   TMsgTray    unless App_type_mode is 1
//   TMsgVPrint  always
//   TMsgFolder  always
// They are freed in the order VPrint, Folder, Tray, Sml, Shell (the input-method window
// goes before them; that is the form's). A family whose handler does not exist (not
// created by the rules, or not installed yet) loses its messages without a word.
//
// Threads: UI thread only; nothing is locked.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/channel/msgbase.h"
#include "common/channel/msgshell.h"

namespace zep::channel {

// Which handlers a session gets, from the launch profile.
struct HandlerRules {
    bool seamless = false;  // TMsgSml
    bool tray = false;      // TMsgTray
};
HandlerRules handlerRules(int screenFull, int appTypeMode);

class ChannelHandlers {
  public:
    // Creates TMsgShell. The hosts must outlive this object.
    ChannelHandlers(IChannelHost& channelHost, IShellHost& shellHost, int ansiCodePage,
                    HandlerRules rules);
    // Frees the handlers in the required order.
    ~ChannelHandlers();
    ChannelHandlers(const ChannelHandlers&) = delete;
    ChannelHandlers& operator=(const ChannelHandlers&) = delete;

    const HandlerRules& rules() const { return rules_; }
    TMsgShell& shell() { return *shell_; }

    // Slots of the other families. Each takes its handler only when the rules allow
    // one (false otherwise, and the handler is destroyed); installing again replaces.
    bool installSml(std::unique_ptr<TMsgBase> handler);
    bool installTray(std::unique_ptr<TMsgBase> handler);
    bool installVPrint(std::unique_ptr<TMsgPassThrough> handler);
    bool installFolder(std::unique_ptr<TMsgPassThrough> handler);
    TMsgBase* sml() const { return sml_.get(); }
    TMsgBase* tray() const { return tray_.get(); }
    TMsgPassThrough* vprint() const { return vprint_.get(); }
    TMsgPassThrough* folder() const { return folder_.get(); }

    // TfrmClientForm.DispatchChannelData: routes one received message by its channel
    // name and tag (exact comparisons; the data read up to its first NUL for the tag
    // and for OnRecvbuffer). Calls the handler synchronously; any exception in it is
    // swallowed without a log line.
    void DispatchChannelData(std::string_view channel, std::string_view data) noexcept;

  private:
    HandlerRules rules_;
    // Declared in reverse of the freeing order: members are destroyed bottom-up, and
    // the destructor resets them explicitly as well.
    std::unique_ptr<TMsgShell> shell_;
    std::unique_ptr<TMsgBase> sml_;
    std::unique_ptr<TMsgBase> tray_;
    std::unique_ptr<TMsgPassThrough> folder_;
    std::unique_ptr<TMsgPassThrough> vprint_;
};

// The log lines of the channel paths, written unconditionally (followed by the
// exception's message).
inline constexpr std::string_view kLogReceivedDataException =
    "[TRdpClient.OnChannelReceivedData]Exception:";
inline constexpr std::string_view kLogSendBufferException = "[TRdpClient.SendBuffer]Exception:";
inline constexpr std::string_view kLogChannelSendDataException =
    "[TfrmClientForm.OnChannelSendData]Exception:";

// TRdpClient's end of the channels: the control's OnChannelReceivedData handler and
// SendBuffer, with the connected state the control's connected and disconnected events
// set. The control call itself is given as a function (IRdpControl::SendOnVirtualChannel
// in the program, a recorder in tests).
class ChannelLink {
  public:
    using ControlSend = std::function<void(std::string_view channel, std::string_view data)>;
    using Dispatch = std::function<void(std::string_view channel, std::string_view data)>;

    explicit ChannelLink(ControlSend send, log::DebugLog& log = clientLog());

    void OnConnected() { connected_ = true; }
    void OnDisconnected() { connected_ = false; }
    bool connected() const { return connected_; }

    // Calls the control only while connected; outside that state the data is dropped
    // without notice. An exception is logged as kLogSendBufferException + message.
    void SendBuffer(std::string_view channel, std::string_view data) noexcept;
    // Hands received data to dispatch (DispatchChannelData); an exception is logged as
    // kLogReceivedDataException + message.
    void OnChannelReceivedData(std::string_view channel, std::string_view data,
                               const Dispatch& dispatch) noexcept;

  private:
    ControlSend send_;
    log::DebugLog& log_;
    bool connected_ = false;
};

// TfrmClientForm.OnChannelSendData's body: nothing while there is no link (controller),
// else link->SendBuffer; an exception is logged as kLogChannelSendDataException +
// message. An IChannelHost implementation calls this.
void OnChannelSendData(ChannelLink* link, std::string_view channel, std::string_view data,
                       log::DebugLog& log = clientLog()) noexcept;

}  // namespace zep::channel
