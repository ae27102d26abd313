#pragma once
// Scenario scripts: what the simulated server does on a connection, step by step, for
// tests that need more than the remote shell's normal stages.
//
// One step per line; blank lines and lines starting with "#" are skipped; words are
// separated by spaces; numbers are decimal or "0x" hexadecimal.
//
//   logon                        play the shell's log-on stages (0x1000, 0x2000, 0x4000,
//                                0x4001, or as far as the user's fault lets them go)
//   send CHANNEL TEXT            send TEXT (the rest of the line, exactly as written) on
//                                "CSML" or "CSMT"
//   event ID [P1 [P2 [TEXT]]]    send a shell event (269-byte record) with these params
//                                and the rest of the line as its text
//   wait-for TAG [TIMEOUT_MS]    wait until the client sends a message whose text begins
//                                with TAG (on either channel); after TIMEOUT_MS (default:
//                                no limit) the script stops with a log line
//   wait MS                      wait MS milliseconds
//   print FILE [DESCRIPTION]     send FILE as one print job on "CSML": the paper
//                                description (the rest of the line), then the file in
//                                chunks of 60,000 bytes; FILE is read with the script
//   end ERRORINFO                end the connection with this server error info
//   drop                         close the connection without error info
//   transfer SCRIPT LOG          start the demo file manager (filemanager.h) with the
//                                transfer script SCRIPT (read with the script); it
//                                writes LOG while the next steps run
//
// A connection with a script does not play the log-on stages by itself (the script
// says when, with "logon"); the shell still answers start requests (event 4) and
// log-off (event 8) as usual. Messages that arrived before a "wait-for" count for it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zep::sim::rdp {

struct ScenarioStep {
    enum class Kind { Logon, Send, Event, WaitFor, Wait, End, Drop, Transfer };
    Kind kind = Kind::Logon;
    std::string channel;  // Send
    std::string text;     // Send: the message text; Event: the event text; WaitFor: the tag;
                          // Transfer: the transfer script
    std::string file;     // Transfer: the log file
    std::uint16_t eventId = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    std::uint32_t errorInfo = 0;     // End
    std::int64_t milliseconds = -1;  // Wait; WaitFor: time-out, -1 none
    int line = 0;                    // line number in the script, for log lines
};

struct ScenarioParse {
    bool ok = false;
    std::vector<ScenarioStep> steps;
    std::string error;  // "line N: ..." for the first bad line
};

ScenarioParse parseScenario(std::string_view script);

// Carries out a script on one connection. Not thread-safe: the connection's thread
// feeds it the client's messages and calls step() whenever it wakes up.
class ScenarioActions {
  public:
    virtual ~ScenarioActions() = default;
    virtual void playLogon() = 0;
    virtual void sendText(const std::string& channel, const std::string& text) = 0;
    virtual void sendShellEvent(std::uint16_t id, std::int32_t param1, std::int32_t param2,
                                const std::string& text) = 0;
    virtual void endConnection(std::uint32_t errorInfo) = 0;  // 0: drop
    virtual void log(const std::string& line) = 0;
    // Starts the demo file manager on "CSMT".
    virtual void startTransfer(const std::string& script, const std::string& logFile) {
        (void)script;
        log("no file manager here for the transfer to " + logFile);
    }
};

class ScenarioRunner {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ScenarioRunner(std::vector<ScenarioStep> steps) : steps_(std::move(steps)) {}

    // A message the client sent; its text is remembered for "wait-for".
    void clientMessage(std::string_view text);
    // Runs every step that can run now.
    void step(ScenarioActions& actions, Clock::time_point now);
    // When the runner next needs step() without a message arriving, if ever.
    bool deadline(Clock::time_point& when) const;
    bool finished() const { return next_ >= steps_.size(); }

  private:
    std::vector<ScenarioStep> steps_;
    std::size_t next_ = 0;
    bool waiting_ = false;  // the current step's deadline is set
    Clock::time_point until_;
    std::vector<std::string> seenTags_;
};

}  // namespace zep::sim::rdp
