#pragma once
// TCltNetSpd: the session client's traffic meter. The counting hook (platform/traffic)
// adds every byte sent and received on the session's RDP socket; the session window's
// one-second timer, started by the first counted byte, samples the counts into
// last-second values and averages, which go to the server as shell event 4100 and to
// the agent's speed window as traffic reports.
//
// Threads: count*() from any thread (the RDP worker, which calls the socket
// functions); sample(), values() and the rest from the UI thread. Counting and sampling
// are serialised by one lock, held for a few additions only.
//
// Totals are 64-bit and restart at 0 once they reach 2^62; the last-second values are
// the difference of the totals' low 32 bits (so they stay right across the 2^32
// boundary); averages are total / seconds since the first byte, rounded half to even,
// 0 when no time has passed. Ticks are 32-bit milliseconds and wrap like the system's.

#include <cstdint>
#include <functional>
#include <mutex>

namespace zep::traffic {

inline constexpr std::uint64_t kTotalRestart = std::uint64_t{1} << 62;

// A 32-bit millisecond tick count (steady clock); tests give a fake one.
using TickSource = std::function<std::uint32_t()>;
std::uint32_t systemTicks();

struct TrafficValues {
    std::uint64_t totalSent = 0;
    std::uint64_t totalReceived = 0;
    std::uint32_t sentLastSecond = 0;
    std::uint32_t receivedLastSecond = 0;
    std::uint32_t averageSendRate = 0;     // bytes per second
    std::uint32_t averageReceiveRate = 0;  // bytes per second
};

class TCltNetSpd {
  public:
    // Records the creation time as both first ticks; the sampling timer is stopped.
    explicit TCltNetSpd(TickSource ticks = systemTicks);
    TCltNetSpd(const TCltNetSpd&) = delete;
    TCltNetSpd& operator=(const TCltNetSpd&) = delete;

    // Called once, on the counting thread, with the first counted byte: the host starts
    // its one-second sampling timer (marshalled to the UI thread). Set before counting
    // starts. It runs inside a socket call of the RDP worker: it must only post, never
    // call back into this object or unregister the counted socket synchronously.
    void setStartSampling(std::function<void()> startSampling);

    // The result of one send or recv on the counted socket; results of 0 or below are
    // not counted. The first byte while a total is 0 sets that side's first tick.
    void countSent(std::int64_t result);
    void countReceived(std::int64_t result);

    // True once the first byte was counted (the sampling timer runs).
    bool samplingStarted() const;

    // One tick of the sampling timer: last-second values, the 2^62 restart, averages.
    // Returns the values after the sample.
    TrafficValues sample();

    // The values of the last sample, and the totals as they are now. The form's speed
    // timer reads the last-second values from here for shell event 4100; the sampling
    // timer alone calls sample().
    TrafficValues values() const;

  private:
    std::uint32_t now() const { return ticks_(); }
    // One side's count: the total and the tick of its first byte, under the lock.
    void count(std::int64_t result, std::uint64_t& total, std::uint32_t& firstTick);

    TickSource ticks_;
    std::function<void()> startSampling_;
    mutable std::mutex mutex_;
    bool samplingStarted_ = false;
    std::uint32_t firstSendTick_ = 0;
    std::uint32_t firstReceiveTick_ = 0;
    std::uint64_t lastTotalSent_ = 0;
    std::uint64_t lastTotalReceived_ = 0;
    TrafficValues values_;
};

}  // namespace zep::traffic
