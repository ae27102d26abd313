#pragma once
// One client connection of the RDP server: the FreeRDP peer, its channels, its
// desktop, its remote shell and its scenario. Internal to the server library.
//
// Everything but requestStop() runs on the connection's own thread, inside run(); the
// FreeRDP callbacks arrive there too (from CheckFileDescriptor), so no state is locked.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/rdpserver/filemanager.h"
#include "sim/rdpserver/framebuffer.h"
#include "sim/rdpserver/rdpserver.h"
#include "sim/rdpserver/remoteshell.h"
#include "sim/rdpserver/scenario.h"
#include "sim/rdpserver/seamless.h"

namespace zep::sim::rdp {

class Peer : public ShellOutput, public ScenarioActions, public SeamlessOutput {
  public:
    Peer(std::shared_ptr<RdpServer::Shared> shared, int fd);
    ~Peer() override;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The connection's thread body; returns when the connection has ended. Takes
    // ownership of the socket.
    void run();
    // From any thread: ends the connection soon (without error info).
    void requestStop();

    // ShellOutput and ScenarioActions (connection thread).
    void sendShellEvent(const channel::TShellServerMsg& msg) override;
    void showApp(const std::string& appId, const std::string& name,
                 const std::string& document) override;
    void endConnection(std::uint32_t errorInfo) override;
    void clientEvent(const channel::TShellClientMsg& msg) override;
    void log(const std::string& line) override;
    void playLogon() override;
    void sendText(const std::string& channel, const std::string& text) override;
    void startTransfer(const std::string& script, const std::string& logFile) override;
    void sendShellEvent(std::uint16_t id, std::int32_t param1, std::int32_t param2,
                        const std::string& text) override;

    // SeamlessOutput (connection thread).
    void sendSeamlessText(const std::string& text) override;
    void repaint(const Rect& area) override { paint(area); }

    // Called from the FreeRDP callbacks.
    bool postConnect();
    bool activate();
    void input(const InputEvent& event);
    void refresh(const Rect& area);

    struct Impl;  // FreeRDP state, kept out of this header

  private:
    void drainChannel(void* handle, std::string_view name);
    void paint(const Rect& area);
    void finishEnd();
    void logTraffic();

    std::shared_ptr<RdpServer::Shared> shared_;
    std::unique_ptr<Impl> impl_;
    int fd_ = -1;           // the connection's socket, owned by the FreeRDP peer
    std::string logonKey_;  // user, domain and start program, for resumption
    bool resumed_ = false;
    std::int32_t session_ = 0;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<RemoteShell> shell_;
    std::unique_ptr<ScenarioRunner> scenario_;
    std::unique_ptr<DemoFileManager> fileManager_;
    // Seamless sessions (askDesktop): the applications' windows as window records.
    std::unique_ptr<SeamlessDesktop> seamless_;
    bool activated_ = false;
    bool started_ = false;  // shell or scenario started (Activate may come again)
    std::optional<std::uint32_t> pendingEnd_;
    bool ctrlDown_ = false;         // a Ctrl key is held (Ctrl+P prints)
    std::int32_t printSerial_ = 0;  // the demo application's print jobs
    std::atomic<bool> stop_{false};
};

}  // namespace zep::sim::rdp
