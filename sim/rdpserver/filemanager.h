#pragma once
// The demo file manager: a program in the simulated session that drives the
// shared-directory channel ("CSMT") as a server does, from a transfer script, and
// writes what it saw to a log, one line per command, so tests and the demo can check
// transfers by their checksums.
//
// Script: one command per line; blank lines and "#" lines are skipped; arguments are
// separated by single spaces (Windows paths hold no spaces in the scripts).
//
//   list PATH                      14   -> "list PATH n=N NAME|NAME|..."
//   mkdir|rmdir|isdir|rm|exists|open PATH      1, 2, 3, 4, 6, 15 -> "... true|false"
//   rename OLD NEW                  5   -> "rename OLD NEW true|false"
//   size PATH                       7   -> "size PATH N"
//   parent PATH                    13   -> "parent PATH RESULT"
//   count PATH                     16   -> "count PATH files=N bytes=N"
//   download REMOTE LOCAL|-         8 block by block -> "download REMOTE bytes=N md5=X ms=T"
//   upload LOCAL REMOTE             9 block by block -> "upload LOCAL REMOTE bytes=N md5=X
//                                                       ok=true|false ms=T"
//   pack ARCHIVE PATH[,PATH...]    17   -> "pack ARCHIVE true|false"
//   unpack ARCHIVE FOLDER          18   -> "unpack ARCHIVE FOLDER true|false"
//   raw HEX                        the bytes as one request -> "raw reply=HEX" (the reply
//                                  frame as it came, pad byte included)
//   raw-noreply HEX                the bytes as one request; no reply is awaited
//   ping N                         N empty echo requests (command 11) -> "ping n=N ms=T"
//   blast BYTES                    BYTES of plain channel messages of 16384 bytes (tag
//                                  "RAWX", dropped by the client), then one echo ->
//                                  "blast bytes=N ms=T"
// The last line of the log is "done".
//
// Threads: the connection's thread only (start and clientMessage).

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::sim::rdp {

class DemoFileManager {
  public:
    using SendText = std::function<void(const std::string& text)>;

    DemoFileManager(std::string script, const std::filesystem::path& log, SendText send);
    ~DemoFileManager();

    // Sends the first request.
    void start();
    // A message the client sent on "CSMT".
    void clientMessage(std::string_view data);
    bool finished() const { return finished_; }

    // One step of a command: the request to send (nullopt: the command is over).
    struct Job {
        virtual ~Job() = default;
        virtual std::optional<std::string> next() = 0;
        // The reply frame; false ends the command.
        virtual bool reply(const std::string& frame) = 0;
        // Whether the request expects a reply.
        virtual bool awaitsReply() const { return true; }
    };

  private:
    void advance();
    void write(const std::string& line);

    std::deque<std::string> lines_;
    std::ofstream log_;
    SendText send_;
    std::unique_ptr<Job> job_;
    std::optional<std::uint32_t> expectedUnits_;
    bool waiting_ = false;
    bool finished_ = false;
};

}  // namespace zep::sim::rdp
