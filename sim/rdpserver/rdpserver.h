#pragma once
// The farm simulator's RDP server: a FreeRDP 2 server on 127.0.0.1 that plays the
// farm's remote shell on each connection.
//
// Per connection: TLS with the certificate of the state folder; after the client's
// log-on data arrives, its start program is read as the remote shell command line and
// the credentials go to `checkLogon`; the static channels "CSML" and "CSMT" are opened;
// the desktop and the started applications' windows are painted as surface bits; the
// remote shell plays its stages on "CSML" (RemoteShell), or the scenario script runs.
// Every message the client sends on either channel goes to the recorder.
//
// Threads: start() and stop() from one owning thread. One thread per connection; the
// callbacks of the config are called on those threads, possibly at the same time for
// different connections, and must not call back into RdpServer.
//
// Integration into a program:
//   RdpServerConfig config;
//   config.port = 0;                       // or --rdp-port
//   config.stateDir = state;               // certificate lives here
//   config.checkLogon = [&](const LogonRequest& r) { ... return ShellFault{}; };
//   config.findApp = [&](std::string_view id) -> std::optional<RemoteApp> { ... };
//   config.recordFile = "--record FILE";   // optional
//   config.shellLogFile = "--shell-log FILE";   // optional
//   config.scenario = parseScenario(text).steps;   // optional (--scenario)
//   RdpServer server(std::move(config));
//   std::string error;
//   if (!server.start(error)) { ... }
//   print "rdp=127.0.0.1:" << server.port();
//   ... server.stop();                     // also done by the destructor

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/channel/shell.h"
#include "sim/rdpserver/recorder.h"
#include "sim/rdpserver/remoteshell.h"
#include "sim/rdpserver/scenario.h"
#include "sim/rdpserver/seamless.h"
#include "sim/rdpserver/shellcmd.h"

namespace zep::sim::rdp {

// What the client presented when it logged on.
struct LogonRequest {
    std::string user;          // the server log-on (launch profile Login_User)
    std::string password;      // Login_PassWord
    std::string domain;        // Login_domain
    std::string startProgram;  // as received
    bool shellLineOk = false;  // startProgram parsed as the remote shell command line
    ShellCommandLine shell;    // its switches when shellLineOk
};

// One input event from the client, for tests and logs.
struct InputEvent {
    enum class Kind { Key, UnicodeKey, Mouse };
    Kind kind = Kind::Key;
    std::uint16_t flags = 0;
    std::uint16_t code = 0;  // scan code or UTF-16 unit
    std::uint16_t x = 0;
    std::uint16_t y = 0;
};

struct RdpServerConfig {
    std::uint16_t port = 0;              // 0: any free port (see RdpServer::port())
    std::filesystem::path stateDir;      // required: the TLS certificate is kept here
    std::string banner = "ZEP FARMSIM";  // desktop banner; the session number is added

    // The shell's verdict on a log-on: Kind::None runs the normal stages; AuthError
    // with 309 is the bad-user answer, and so on. Without it every log-on passes.
    std::function<ShellFault(const LogonRequest&)> checkLogon;
    // Applications by id for event 4; without it every id is unknown (0x4003).
    AppLookup findApp;
    // Ask every client for its desktop geometry (0x0801) after the shell has started,
    // as the shell of a seamless session does; the replies (events 2 and 1024) go to
    // onShellEvent and the record.
    bool askDesktop = false;
    // The seamless desktop (seamless.h): the started applications' windows go to the
    // client as window records, titles in seamlessCodePage, instead of being painted on
    // a desktop picture. The simulator sets it with askDesktop for seamless farms.
    bool seamlessDesktop = false;
    int seamlessCodePage = 936;
    // The icon and close behaviour of an application's seamless windows.
    std::function<std::optional<SeamlessApp>(std::string_view appId)> findSeamlessApp;

    // The time the record file counts from (the simulator's start).
    std::chrono::steady_clock::time_point startTime = std::chrono::steady_clock::now();
    // Client channel messages: written to recordFile when it is set, and handed to
    // onClientMessage (channel, text as received) when that is set.
    std::filesystem::path recordFile;
    std::function<void(std::string_view channel, std::string_view text)> onClientMessage;
    // Shell events of the client the shell only takes note of (0x0801 replies 2 and
    // 1024, traffic 4100, input-method text 4098, which the demo window also echoes).
    std::function<void(std::int32_t session, const channel::TShellClientMsg&)> onShellEvent;
    // The shell log (--shell-log FILE, format in shelllog.h): every shell event a client
    // sends, decoded, and each connection's socket traffic when it ends.
    std::filesystem::path shellLogFile;
    // A client whose connection dropped while its shell ran (no log-off) and that
    // connects again with the same log-on and start program gets its session back: the
    // same session number, 0x8000 instead of the log-on stages, its applications still
    // running (--resume-sessions).
    bool resumeDroppedSessions = false;
    std::function<void(std::int32_t session, const InputEvent&)> onInput;
    // Connection and shell happenings, one line each (no line end).
    std::function<void(const std::string& line)> log;

    // A script for every connection instead of the automatic log-on stages.
    std::optional<std::vector<ScenarioStep>> scenario;
};

class RdpServer {
  public:
    explicit RdpServer(RdpServerConfig config);
    ~RdpServer();
    RdpServer(const RdpServer&) = delete;
    RdpServer& operator=(const RdpServer&) = delete;

    // Makes or loads the certificate, opens the record file and listens. When it
    // returns true the port accepts connections. Sets SIGPIPE to be ignored for the
    // process (FreeRDP's socket writes would otherwise kill it when a client vanishes).
    bool start(std::string& error);
    // The bound port (after a successful start).
    std::uint16_t port() const { return port_; }
    // Ends every connection (without error info) and the listener; waits for threads.
    void stop();

    // Connections that completed the log-on so far; for tests that wait on the server.
    int sessionsStarted() const;
    // Dropped sessions waiting for their client to come back (resumeDroppedSessions).
    std::size_t resumableSessions() const;

    struct Shared;  // what connection threads share with the server

  private:
    void acceptLoop();

    std::shared_ptr<Shared> shared_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptThread_;
};

}  // namespace zep::sim::rdp
