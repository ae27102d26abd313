#pragma once
// The remote shell as the session client meets it on "CSML": the log-on stages as
// shell events, application start on event 4, log-off on event 8, and the error
// scenarios a test or the demo selects per user or application.
//
// Pure logic without FreeRDP: the peer feeds it the client's shell texts and carries
// out what it asks through ShellOutput, so every stage sequence runs in unit tests.
// Not thread-safe: one shell per connection, called from that connection's thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/channel/shell.h"

namespace zep::sim::rdp {

// Where a stage fault strikes: the stage whose event is not sent (Silent), or before
// which the connection ends (Drop, ErrorInfo).
enum class ShellStage {
    Auth,        // 0x1000
    Logon,       // 0x2000
    ShellLoad,   // 0x4000
    ShellStart,  // 0x4001
    AppStart,    // 0x4002 / 0x4004 on event 4
    Logoff,      // 0x3000 on event 8
};

struct ShellFault {
    enum class Kind {
        None,
        AuthError,        // 0x1000 with `code` (309 bad user, 314 account disabled, ...)
        SeveralAccounts,  // 0x1001
        AppFails,         // 0x4003 with `code` (the system error code) on event 4
        Silent,           // `stage` and everything after it never answer
        Drop,             // the connection is closed at `stage`, without error info
        ErrorInfo,        // the connection ends at `stage` with server error info `code`
    };
    Kind kind = Kind::None;
    ShellStage stage = ShellStage::Auth;
    std::uint32_t code = 0;
};

// A fault as a farm file writes it: "auth:309", "accounts", "appfails:5",
// "silent:logon", "drop:shellstart", "errorinfo:logon:0x10". Stages: auth, logon,
// shellload, shellstart, appstart, logoff. Empty text: no fault. nullopt: not a fault.
std::optional<ShellFault> parseShellFault(std::string_view text);

// What the farm says about an application id.
struct RemoteApp {
    std::string name;
    ShellFault fault;  // AppFails, or a Silent/Drop/ErrorInfo fault at AppStart
};
using AppLookup = std::function<std::optional<RemoteApp>(std::string_view appId)>;

// The system error code of 0x4003 for an application the farm does not publish
// (ERROR_FILE_NOT_FOUND), and the server error info of a normal log-off
// (LOGOFF_BY_USER), after which the client closes without a message.
inline constexpr std::int32_t kUnknownAppError = 2;
inline constexpr std::uint32_t kLogoffErrorInfo = 0x0C;

class ShellOutput {
  public:
    virtual ~ShellOutput() = default;
    virtual void sendShellEvent(const channel::TShellServerMsg& msg) = 0;
    virtual void showApp(const std::string& appId, const std::string& name,
                         const std::string& document) = 0;
    // Ends the connection: with this server error info, or (0) by closing the socket.
    virtual void endConnection(std::uint32_t errorInfo) = 0;
    // One client event the shell takes note of (0x0801 replies, traffic, work areas).
    virtual void clientEvent(const channel::TShellClientMsg& msg) = 0;
    virtual void log(const std::string& line) = 0;
};

class RemoteShell {
  public:
    // askDesktop: after 0x4001 the shell asks for the client's desktop geometry (0x0801),
    // as a shell does for seamless sessions; the replies come back as client events.
    RemoteShell(ShellOutput& out, std::int32_t sessionNumber, ShellFault userFault, AppLookup apps,
                bool askDesktop = false);

    // The stages after the connection: 0x1000 (0), 0x2000 (session number), 0x4000,
    // 0x4001, or as far as the user's fault lets them go.
    void playLogon();
    // A reconnection to this shell's session (the client's connection dropped and it
    // came back): 0x8000 with the session number instead of the log-on stages. The
    // applications that ran before keep running; the client re-sends its still-queued
    // start requests with Param1 1, and the one it re-sends for a running application
    // is answered without a second window.
    void playReconnect();
    // One text the client sent on "CSML". Texts of other families and records of the
    // wrong size are ignored with a log line.
    void onClientText(std::string_view text);

    bool ended() const { return ended_; }
    // 0x4001 (or 0x8000) went out: the session is one the client may come back to.
    bool shellStarted() const { return shellStarted_; }
    // Ended by a log-off (event 8), not by a fault or a drop.
    bool loggedOff() const { return loggedOff_; }
    // Ids of the applications started in this session.
    const std::set<std::string>& runningApps() const { return running_; }
    // A session taken over from a dropped connection brings its applications along.
    void adoptRunningApps(std::set<std::string> apps) { running_ = std::move(apps); }

  private:
    // False when the user's fault stops the session at this stage (and acts on it).
    bool pass(ShellStage stage);
    void send(std::uint16_t id, std::int32_t param1 = 0, std::string text = {});
    void startApp(const channel::TShellClientMsg& msg);
    void logoff();

    ShellOutput& out_;
    std::int32_t sessionNumber_;
    ShellFault userFault_;
    AppLookup apps_;
    bool askDesktop_;
    bool silent_ = false;
    bool ended_ = false;
    bool shellStarted_ = false;
    bool loggedOff_ = false;
    std::set<std::string> running_;
};

}  // namespace zep::sim::rdp
