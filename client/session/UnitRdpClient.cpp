#include "client/session/UnitRdpClient.h"

#include <stdexcept>

#include "common/channel/events.h"
#include "common/log/UnitDebug.h"

namespace zep::client {

namespace rdp = platform::rdp;

TRdpClient::TRdpClient(rdp::IRdpControl& control, rdp::Events hostEvents, Callbacks callbacks)
    : control_(control),
      callbacks_(std::move(callbacks)),
      link_([&control](std::string_view channel, std::string_view data) {
          control.SendOnVirtualChannel(channel, std::string(data));
      }) {
    rdp::Events events = std::move(hostEvents);
    events.OnConnecting = [this] { callbacks_.sessionEvent(0x8004, 0); };
    events.OnConnected = [this] {
        link_.OnConnected();
        callbacks_.sessionEvent(0x8003, 0);
    };
    events.OnDisconnected = [this](int reason) {
        link_.OnDisconnected();
        callbacks_.sessionEvent(0x8001, reason);
    };
    events.OnChannelReceivedData = [this](const std::string& channel, const std::string& data) {
        link_.OnChannelReceivedData(channel, data, callbacks_.dispatch);
    };
    events.OnFatalError = [this](int code) { callbacks_.sessionEvent(0x8002, code); };
    // The backend's own reconnection, as the two local events beside the control's.
    events.OnReconnecting = [this](int attempt) {
        link_.OnDisconnected();
        callbacks_.sessionEvent(channel::event::Reconnecting, attempt);
    };
    events.OnReconnectGaveUp = [this](int attempts) {
        callbacks_.sessionEvent(channel::event::ReconnectGaveUp, attempts);
    };
    control_.setEvents(std::move(events));
}

void applyConnectPlan(const session::ConnectPlan& plan, rdp::IRdpControl& control) {
    // 1, 2: the channels and their options.
    control.CreateVirtualChannels(plan.channelNames);
    for (const auto& option : plan.channelOptions) {
        control.SetVirtualChannelOptions(option.name, option.options);
    }
    // 3: reconnection, shell and mouse behaviour, add-ins.
    auto& advanced = control.advancedSettings();
    advanced.EnableAutoReconnect = plan.EnableAutoReconnect;
    advanced.MaximizeShell = plan.MaximizeShell;
    advanced.DoubleClickDetect = plan.DoubleClickDetect;
    if (!plan.PluginDlls.empty()) {
        advanced.PluginDlls = plan.PluginDlls;
    }
    // 5: server and port (the tunnel's listener when the farm uses a proxy).
    control.setServer(plan.Server);
    if (plan.RDPPort <= 0 || plan.RDPPort > 65535) {
        throw std::runtime_error("RDPPort " + std::to_string(plan.RDPPort) + " is not a port");
    }
    advanced.RDPPort = static_cast<std::uint16_t>(plan.RDPPort);
    // 6 to 8: the server log-on.
    control.setUserName(plan.UserName);
    if (plan.ClearTextPassword) {
        advanced.ClearTextPassword = plan.ClearTextPassword;
    }
    control.setDomain(plan.Domain);
    // 10: the remote shell.
    control.securedSettings().StartProgram = plan.StartProgram;
    // 11 to 17.
    control.setColorDepth(plan.ColorDepth);
    advanced.PerformanceFlags = plan.PerformanceFlags;
    advanced.RedirectDrives = plan.RedirectDrives;
    advanced.RedirectPrinters = plan.RedirectPrinters;
    advanced.RedirectPorts = plan.RedirectPorts;
    advanced.RedirectSmartCards = plan.RedirectSmartCards;
    if (plan.KeyBoardLayoutStr) {
        advanced.KeyBoardLayoutStr = *plan.KeyBoardLayoutStr;
    }
    if (plan.AudioRedirectionMode) {
        control.securedSettings().AudioRedirectionMode = *plan.AudioRedirectionMode;
    }
    advanced.Compress = plan.Compress;
    advanced.CachePersistenceActive = plan.CachePersistenceActive;
    advanced.EnableWindowsKey = plan.EnableWindowsKey;
    const auto setHotKey = [](int& field, const std::optional<int32_t>& value) {
        if (value) {
            field = *value;
        }
    };
    setHotKey(advanced.HotKeyCtrlAltDel, plan.hotKeys.CtrlAltDel);
    setHotKey(advanced.HotKeyAltEsc, plan.hotKeys.AltEsc);
    setHotKey(advanced.HotKeyFullScreen, plan.hotKeys.FullScreen);
    setHotKey(advanced.HotKeyCtrlEsc, plan.hotKeys.CtrlEsc);
    setHotKey(advanced.HotKeyAltTab, plan.hotKeys.AltTab);
    setHotKey(advanced.HotKeyAltShiftTab, plan.hotKeys.AltShiftTab);
    control.hostSettings().redirectClipboard = plan.RedirectClipboard;
}

void TRdpClient::ClientConnectServer(const session::ConnectPlan& plan) {
    applyConnectPlan(plan, control_);
    auto& log = channel::clientLog();
    if (log.enabled(log::Category::Main)) {
        log.write("[TfrmClientForm.ClientConnectServer]准备参数完毕开始连接服务器");
    }
    control_.Connect();
}

void TRdpClient::SendBuffer(std::string_view channel, std::string_view data) {
    link_.SendBuffer(channel, data);
}

void TRdpClient::Disconnect() {
    control_.Disconnect();
}

}  // namespace zep::client
