#pragma once
// The shell log: every shell event a client sends, decoded, one line each, and at the
// end of each connection the bytes that went over its socket. Tests read it to check
// what the session client asked for (start requests with application and document,
// traffic rates, work areas, anchors) without decoding channel records themselves.
//
// Lines (fields separated by one tab, each line ended by LF, flushed at once):
//
//   <ms>\t<session>\tevent\t<EventId>\t<Param1>\t<Param2>\t<Text1>\t<Text2>
//   <ms>\t<session>\ttraffic sent=<N> received=<M>
//
// <ms> counts from the simulator's start, <session> is the server's session number,
// numbers are decimal (Param1 and Param2 signed, as the record holds them). Texts are
// the record's bytes (the session's ANSI code page) with backslash, tab, CR, LF and
// the other control bytes written as \\, \t, \r, \n and \xHH. The traffic line gives the
// TCP payload bytes the server sent to and received from that client (the kernel's
// count: TLS and RDP framing included, as the client's own count is).
//
// Thread-safe: connection threads write to one log.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/channel/shell.h"

namespace zep::sim::rdp {

class ShellEventLog {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ShellEventLog(Clock::time_point start = Clock::now()) : start_(start) {}

    // Creates or truncates the file.
    bool open(const std::filesystem::path& file, std::string& error);
    bool isOpen() const;
    void event(std::int32_t session, const channel::TShellClientMsg& msg);
    void traffic(std::int32_t session, std::uint64_t sent, std::uint64_t received);
    // One seamless window command, decoded (seamless.h's describe()):
    //   <ms>\t<session>\tseamless\t<command> handle=0x<hex> <parameters>
    void seamless(std::int32_t session, const std::string& description);

    // The lines event() and traffic() write, without the line end.
    static std::string eventLine(std::int64_t milliseconds, std::int32_t session,
                                 const channel::TShellClientMsg& msg);
    static std::string trafficLine(std::int64_t milliseconds, std::int32_t session,
                                   std::uint64_t sent, std::uint64_t received);

  private:
    void write(const std::string& line);

    Clock::time_point start_;
    mutable std::mutex mutex_;
    std::ofstream out_;
};

// One line of the shell log read back (tests).
struct ShellLogLine {
    std::int64_t milliseconds = 0;
    std::int32_t session = 0;
    bool isTraffic = false;
    channel::TShellClientMsg event;  // isTraffic false
    std::uint64_t sent = 0;          // isTraffic true
    std::uint64_t received = 0;
};
std::optional<ShellLogLine> parseShellLogLine(std::string_view line);

// A text field as the log writes it, and back.
std::string escapeShellLogText(std::string_view bytes);
std::optional<std::string> unescapeShellLogText(std::string_view text);

}  // namespace zep::sim::rdp
