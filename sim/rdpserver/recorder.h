#pragma once
// The record of everything the client sends on its channels, for tests that check
// bytes: one line per message, "<ms since start>\t<channel>\t<text>\n", where the text
// is the message as received with every CR and LF removed (so one message is one line),
// or, for a message with any byte outside printable ASCII (CR and LF aside), "hex:"
// followed by the lowercase hex of all its bytes.
//
// Thread-safe: every connection's thread writes to the same recorder. Each line is
// flushed before record() returns, so a test that saw the effect of a message can read
// its line.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace zep::sim::rdp {

class ChannelRecorder {
  public:
    using Clock = std::chrono::steady_clock;

    // Times count from `start` (the simulator's start).
    explicit ChannelRecorder(Clock::time_point start = Clock::now()) : start_(start) {}

    // Creates or truncates the file.
    bool open(const std::filesystem::path& file, std::string& error);
    void record(std::string_view channel, std::string_view text);

    // The line record() writes, without its line end.
    static std::string line(std::int64_t milliseconds, std::string_view channel,
                            std::string_view text);

  private:
    Clock::time_point start_;
    std::mutex mutex_;
    std::ofstream out_;
};

}  // namespace zep::sim::rdp
