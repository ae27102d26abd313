/*
 * Checks the three texts and numbers of the print progress display (elapsed time, remaining time
 * and transfer rate) against exact expected values.
 */
#include "common/print/progress.h"

#include <gtest/gtest.h>

namespace zep::print {
namespace {

// Hours neither wrap at 24 nor stop at two digits, and a negative count prints as zero.
TEST(PrintProgressTexts, TimeTexts) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00"},       {59, "00:00:59"},    {61, "00:01:01"}, {3599, "00:59:59"},
        {3600, "01:00:00"},    {90061, "25:01:01"}, {-5, "00:00:00"},  // not modulo 24
        {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(timeText(seconds), text) << seconds;
    }
}

TEST(PrintProgressTexts, RemainingTime) {
    // Nothing received gives no estimate. Otherwise the remaining bytes are scaled by the time per
    // byte so far: 100 total, 50 received in 10 s leaves 50 × 10 / 50 = 10.
    EXPECT_EQ(remainingSeconds(100, 0, 5), std::nullopt);
    EXPECT_EQ(remainingSeconds(100, 50, 10), 10);
    EXPECT_EQ(remainingSeconds(100, 100, 10), 0);
    EXPECT_EQ(remainingSeconds(5, 2, 1), 2);  // 1.5 -> 2 (halves to even)
    EXPECT_EQ(remainingSeconds(7, 2, 1), 2);  // 2.5 -> 2
    // A product past 32 bits is still right: 1 GiB job, 100 s for the first 100 MiB.
    EXPECT_EQ(remainingSeconds(1 << 30, 100 << 20, 100), 924);
}

// A zero second count is read as one second. Up to 1024 bytes per second prints in B, above that
// in KB with halves going to even. For example, 1536/1 is 1.5 KB, printed as "2 KB/S", and 2560/1
// is 2.5 KB, printed as "2 KB/S". (3 << 20)/3 is 1024 KB.
TEST(PrintProgressTexts, RateTexts) {
    const struct {
        std::int64_t received;
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, 0, "0 B/S"},           {1024, 0, "1024 B/S"},
        {1024, 1, "1024 B/S"},     {1025, 1, "1 KB/S"},
        {3, 2, "2 B/S"},           {5, 2, "2 B/S"},
        {1536, 1, "2 KB/S"},       {2560, 1, "2 KB/S"},
        {3 << 20, 3, "1024 KB/S"}, {20971520, 4, "5120 KB/S"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rateText(c.received, c.seconds), c.text) << c.received << "/" << c.seconds;
    }
}

}  // namespace
}  // namespace zep::print
