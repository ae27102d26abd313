/*
 * Computes the progress window's figures with 64-bit integer or long double arithmetic and formats
 * them as text. roundEven is the single rounding step for both the estimate and the rate.
 */
#include "common/print/progress.h"

#include <cmath>
#include <cstdio>

namespace zep::print {
namespace {

// Halves to even, as the window's figures always were.
std::int64_t roundEven(long double value) {
    // nearbyint follows the current rounding mode, which by default rounds halves to even: 2.5
    // gives 2 and 3.5 gives 4.
    return static_cast<std::int64_t>(std::nearbyint(value));
}

}  // namespace

std::string timeText(std::int64_t seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    char text[32];
    // Precision .2 on an integer pads it to at least two digits: 3725 seconds give "01:02:05".
    std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::optional<std::int64_t> remainingSeconds(std::int64_t total, std::int64_t received,
                                             std::int64_t elapsedSeconds) {
    if (received <= 0) {
        return std::nullopt;
    }
    // In 64 bits: a product of bytes and seconds passes 2^31 within a minute of a large job.
    const long double left = static_cast<long double>(total - received);
    // With a total of 1000 and 250 received after 10 seconds: 750 * 10 / 250 = 30 seconds left.
    return roundEven(left * static_cast<long double>(elapsedSeconds) /
                     static_cast<long double>(received));
}

std::string rateText(std::int64_t received, std::int64_t elapsedSeconds) {
    const std::int64_t seconds = elapsedSeconds <= 0 ? 1 : elapsedSeconds;
    const std::int64_t rate =
        roundEven(static_cast<long double>(received) / static_cast<long double>(seconds));
    if (rate <= 1024) {
        return std::to_string(rate) + " B/S";
    }
    // The rate is rounded before the second division: 1500 B/S gives round(1.46) = 1 KB/S.
    return std::to_string(roundEven(static_cast<long double>(rate) / 1024)) + " KB/S";
}

}  // namespace zep::print
