/*
 * Implements the traffic meter. count() adds each positive send or receive result to that side's
 * 64-bit total under one mutex. On the first counted result on either side, it copies the
 * start-sampling callback and runs it after the lock is released. sample() turns the totals into
 * last-second differences and averages against each side's first tick. count() and sample() share
 * the mutex, values_ and the last-total snapshots, so they may run on different threads.
 * setStartSampling must come before the first count, because the callback is copied only when
 * samplingStarted_ first flips.
 */
#include "common/traffic/netspd.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace zep::traffic {
namespace {

// Gives bytes per second over elapsedMs, for example 150 bytes over 2000 ms is 75. Zero elapsed
// time gives 0 instead of a division by zero.
std::uint32_t average(std::uint64_t total, std::uint32_t elapsedMs) {
    if (elapsedMs == 0) {
        return 0;
    }
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    // Round half to even (the default rounding mode), as the rates were always rounded.
    const double rate = std::nearbyint(static_cast<double>(total) / seconds);
    // A rate at or above the 32-bit maximum is clamped to it rather than converted, since the
    // conversion would overflow.
    if (rate >= 4294967295.0) {
        return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(rate);
}

// The difference of the low 32 bits, which wraps like the 32-bit counters it stands for.
std::uint32_t lowDifference(std::uint64_t total, std::uint64_t last) {
    return static_cast<std::uint32_t>(total) - static_cast<std::uint32_t>(last);
}

}  // namespace

// Keeps only the low 32 bits of the steady clock's milliseconds, so the tick wraps about every
// 49.7 days. Unsigned subtraction of two ticks still gives the right interval across the wrap.
std::uint32_t systemTicks() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TCltNetSpd::TCltNetSpd(TickSource ticks) : ticks_(std::move(ticks)) {
    // An empty TickSource passed explicitly would make now() throw std::bad_function_call, so the
    // system clock replaces it.
    if (!ticks_) {
        ticks_ = systemTicks;
    }
    // Both first ticks start at construction, so a side that has not counted yet still has a base.
    // count() replaces a side's tick when that side's total is 0.
    firstSendTick_ = now();
    firstReceiveTick_ = firstSendTick_;
}

void TCltNetSpd::setStartSampling(std::function<void()> startSampling) {
    std::lock_guard lock(mutex_);
    startSampling_ = std::move(startSampling);
}

void TCltNetSpd::countSent(std::int64_t result) {
    count(result, values_.totalSent, firstSendTick_);
}

void TCltNetSpd::countReceived(std::int64_t result) {
    count(result, values_.totalReceived, firstReceiveTick_);
}

void TCltNetSpd::count(std::int64_t result, std::uint64_t& total, std::uint32_t& firstTick) {
    if (result <= 0) {
        return;
    }
    // start gets a copy of the callback only on the very first counted result, across both sides,
    // so the host's timer is started once.
    std::function<void()> start;
    {
        std::lock_guard lock(mutex_);
        if (!samplingStarted_) {
            samplingStarted_ = true;
            start = startSampling_;
        }
        // A zero total means this side has not counted since construction, or since sample()
        // restarted it at 2^62. This byte's tick then becomes the base of the average.
        if (total == 0) {
            firstTick = now();
        }
        total += static_cast<std::uint64_t>(result);
    }
    // Outside the lock: the host only posts a call to its own thread.
    if (start) {
        start();
    }
}

bool TCltNetSpd::samplingStarted() const {
    std::lock_guard lock(mutex_);
    return samplingStarted_;
}

TrafficValues TCltNetSpd::sample() {
    std::lock_guard lock(mutex_);
    // Measured before the restart check below, so the bytes that pushed the total to 2^62 still
    // show in the last second.
    values_.sentLastSecond = lowDifference(values_.totalSent, lastTotalSent_);
    if (values_.totalSent >= kTotalRestart) {
        values_.totalSent = 0;
    }
    // The snapshot is taken after a possible restart, so the next difference counts from 0.
    lastTotalSent_ = values_.totalSent;

    values_.receivedLastSecond = lowDifference(values_.totalReceived, lastTotalReceived_);
    if (values_.totalReceived >= kTotalRestart) {
        values_.totalReceived = 0;
    }
    lastTotalReceived_ = values_.totalReceived;

    const std::uint32_t tick = now();
    // The elapsed time is unsigned 32-bit arithmetic, so it survives the tick wrap: 1000 -
    // 0xFFFFFC18 gives 2000 ms.
    values_.averageSendRate = average(values_.totalSent, tick - firstSendTick_);
    values_.averageReceiveRate = average(values_.totalReceived, tick - firstReceiveTick_);
    return values_;
}

TrafficValues TCltNetSpd::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace zep::traffic
