#pragma once
// The texts of the print link's progress window (TfrmProgress): elapsed and estimated
// times, and the transfer rate. Numbers in, texts out; the window only shows them.

#include <cstdint>
#include <optional>
#include <string>

namespace zep::print {

// "hh:mm:ss" of a number of seconds; the hours are not reduced modulo 24 and take more
// digits when needed ("100:00:00"). Negative counts show as 0.
std::string timeText(std::int64_t seconds);

// The time still needed: round(elapsed * (total - received) / received) seconds, halves
// to even; nothing while nothing was received yet (no base for an estimate).
std::optional<std::int64_t> remainingSeconds(std::int64_t total, std::int64_t received,
                                             std::int64_t elapsedSeconds);

// The rate of received bytes over the elapsed whole seconds (0 counts as 1), rounded
// halves to even: "N B/S" up to 1024, else "N KB/S" with N = round(rate / 1024).
std::string rateText(std::int64_t received, std::int64_t elapsedSeconds);

}  // namespace zep::print
