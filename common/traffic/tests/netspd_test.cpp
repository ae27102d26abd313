/*
 * Tests the traffic meter over a fake tick count in tick_, which each test moves by hand before
 * counting or sampling. The fixture counts how often the meter's start-sampling callback runs, so
 * every test can check that it fires once or never. The cases cover the averages and their
 * rounding, the 32-bit last-second difference, the 2^62 restart, the tick wrap and counting from
 * several threads at once.
 */
#include "common/traffic/netspd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace zep::traffic {
namespace {

// A meter over a hand-driven tick count.
class NetSpdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The callback is set before any count, as the meter requires.
        meter_.setStartSampling([this] { ++starts_; });
    }

    std::uint32_t tick_ = 1000;
    int starts_ = 0;
    // Declared after tick_, so the lambda reads an initialised member when the constructor calls
    // it for the first ticks.
    TCltNetSpd meter_{[this] { return tick_; }};
};

TEST_F(NetSpdTest, NoTrafficNeverStartsSampling) {
    meter_.countSent(0);
    meter_.countReceived(-1);  // a failed recv
    EXPECT_FALSE(meter_.samplingStarted());
    EXPECT_EQ(starts_, 0);
    tick_ += 1000;
    // With both totals at 0 a full second later, every average is still 0.
    const TrafficValues v = meter_.sample();
    EXPECT_EQ(v.totalSent, 0u);
    EXPECT_EQ(v.sentLastSecond, 0u);
    EXPECT_EQ(v.averageSendRate, 0u);
    EXPECT_EQ(v.averageReceiveRate, 0u);
}

TEST_F(NetSpdTest, SamplingTable) {
    // Each step: move the clock to `at`, count, and (when `sample`) check the sample.
    struct Step {
        std::uint32_t at;
        std::int64_t sent;
        std::int64_t received;
        bool sample;
        TrafficValues expected;  // totals, last second, averages
    };
    // Trace of the 3500 row: the sent total 150 minus the last 100 gives 50. The send average is
    // 150 bytes over 3500 - 1500 = 2000 ms, which is 75. The receive side is 3000 bytes over 900
    // ms, which is 3333.3, rounded to 3333. At 4500, 3000 over 1.9 s is 1578.9, which becomes
    // 1579.
    const Step steps[] = {
        {1500, 100, 0, false, {}},  // first byte: the send side's first tick is 1500
        {2500, 0, 0, true, {100, 0, 100, 0, 100, 0}},
        {2600, 50, 3000, false, {}},  // the receive side starts at 2600
        {3500, 0, 0, true, {150, 3000, 50, 3000, 75, 3333}},
        {4500, 0, 0, true, {150, 3000, 0, 0, 50, 1579}},
        // 37.5 rounds to the even 38
        {5500, 0, 0, true, {150, 3000, 0, 0, 38, 1034}},
    };
    for (const Step& s : steps) {
        tick_ = s.at;
        // A count of 0 is ignored, so rows that only sample just move the clock.
        meter_.countSent(s.sent);
        meter_.countReceived(s.received);
        if (!s.sample) {
            continue;
        }
        const TrafficValues v = meter_.sample();
        const TrafficValues& e = s.expected;
        EXPECT_EQ(v.totalSent, e.totalSent) << s.at;
        EXPECT_EQ(v.totalReceived, e.totalReceived) << s.at;
        EXPECT_EQ(v.sentLastSecond, e.sentLastSecond) << s.at;
        EXPECT_EQ(v.receivedLastSecond, e.receivedLastSecond) << s.at;
        EXPECT_EQ(v.averageSendRate, e.averageSendRate) << s.at;
        EXPECT_EQ(v.averageReceiveRate, e.averageReceiveRate) << s.at;
        // values() returns the same last-second value that sample() stored.
        EXPECT_EQ(meter_.values().sentLastSecond, e.sentLastSecond);
    }
    // Both sides counted, but only the first byte started sampling.
    EXPECT_EQ(starts_, 1);  // started once, by the first byte
}

TEST_F(NetSpdTest, AveragesRoundHalfToEven) {
    struct Case {
        std::int64_t bytes;
        std::uint32_t elapsedMs;
        std::uint32_t average;
    };
    // Traces: 5 bytes over 2 s is 2.5, which goes to the even 2. 7/2 = 3.5 goes to 4, 1/2 = 0.5
    // goes to 0 and 3/2 = 1.5 goes to 2. 1000 bytes over 3 ms is 333333.3, which becomes 333333. 0
    // ms gives 0.
    const Case cases[] = {{5, 2000, 2}, {7, 2000, 4},      {1, 2000, 0},    {3, 2000, 2},
                          {10, 0, 0},   {1000, 3, 333333}, {999, 1000, 999}};
    for (const Case& c : cases) {
        // A fresh meter per case, so each case's first send tick is its own tick 10.
        TCltNetSpd meter([this] { return tick_; });
        tick_ = 10;
        meter.countSent(c.bytes);
        tick_ = 10 + c.elapsedMs;
        EXPECT_EQ(meter.sample().averageSendRate, c.average) << c.bytes << "/" << c.elapsedMs;
    }
}

TEST_F(NetSpdTest, LastSecondSpansThe32BitBoundary) {
    // 0xFFFFFFF0 fits in the low 32 bits, so the first difference is the whole count.
    meter_.countReceived(0xFFFFFFF0);
    EXPECT_EQ(meter_.sample().receivedLastSecond, 0xFFFFFFF0u);
    meter_.countReceived(0x20);
    const TrafficValues v = meter_.sample();
    // The 64-bit total passes 2^32, while the difference of the low bits, 0x10 - 0xFFFFFFF0, wraps
    // to 0x20.
    EXPECT_EQ(v.totalReceived, 0x100000010u);
    EXPECT_EQ(v.receivedLastSecond, 0x20u);
}

TEST_F(NetSpdTest, TotalsRestartAtTwoToThe62) {
    // One below the restart, so the next 2 bytes bring the total to 2^62 + 1 and trigger the
    // restart.
    meter_.countSent(static_cast<std::int64_t>(kTotalRestart - 1));
    meter_.sample();
    tick_ = 9000;
    meter_.countSent(2);
    TrafficValues v = meter_.sample();
    EXPECT_EQ(v.sentLastSecond, 2u);  // measured before the restart
    EXPECT_EQ(v.totalSent, 0u);
    // The average is 0 because the total has just been reset to 0.
    EXPECT_EQ(v.averageSendRate, 0u);

    // Counting begins again, with a new first tick.
    tick_ = 10000;
    // The total is 0 again, so this count sets the send side's first tick to 10000. The 1000 ms up
    // to the next sample then give 500 per second.
    meter_.countSent(500);
    tick_ = 11000;
    v = meter_.sample();
    EXPECT_EQ(v.totalSent, 500u);
    EXPECT_EQ(v.sentLastSecond, 500u);
    EXPECT_EQ(v.averageSendRate, 500u);
}

TEST_F(NetSpdTest, TickCountWraps) {
    TCltNetSpd meter([this] { return tick_; });
    // 0xFFFFFC18 is 2^32 - 1000, so at tick 1000 the unsigned difference is 2000 ms. 4000 bytes
    // over 2000 ms average 2000 per second.
    tick_ = 0xFFFFFC18u;  // one second before the wrap
    meter.countSent(4000);
    tick_ = 1000;
    EXPECT_EQ(meter.sample().averageSendRate, 2000u);
}

// Two threads each send 3 bytes and two each receive 7 bytes, 20000 times per thread. The totals
// must come to 3*20000*2 and 7*20000*2, and the callback must run once even though every thread
// races for the first count.
TEST_F(NetSpdTest, CountsFromManyThreadsAddUp) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kCalls; ++i) {
                if (t % 2 == 0) {
                    meter_.countSent(3);
                } else {
                    meter_.countReceived(7);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const TrafficValues v = meter_.values();
    EXPECT_EQ(v.totalSent, 3u * kCalls * kThreads / 2);
    EXPECT_EQ(v.totalReceived, 7u * kCalls * kThreads / 2);
    EXPECT_EQ(starts_, 1);
}

}  // namespace
}  // namespace zep::traffic
