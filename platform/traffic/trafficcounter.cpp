#include "platform/traffic/trafficcounter.h"

#include <atomic>
#include <thread>

namespace zep::platform::traffic {
namespace {

std::atomic<int> gCountedFd{-1};
std::atomic<zep::traffic::TCltNetSpd*> gMeter{nullptr};
// Counts in progress: unregistering waits for them, so the meter outlives every count.
std::atomic<int> gInFlight{0};
std::atomic<bool> gInterposerLinked{false};

template <typename Count>
void count(int fd, long result, Count&& add) noexcept {
    if (result <= 0 || fd < 0 || gCountedFd.load() != fd) {
        return;
    }
    gInFlight.fetch_add(1);
    // Checked again inside: an unregistration that saw no count in flight has already
    // cleared both before this count began.
    zep::traffic::TCltNetSpd* meter = gMeter.load();
    if (meter != nullptr && gCountedFd.load() == fd) {
        try {
            add(*meter, result);
        } catch (...) {
            // A callback of the meter failed; the socket call itself is not affected.
        }
    }
    gInFlight.fetch_sub(1);
}

void waitForCounts() {
    while (gInFlight.load() != 0) {
        std::this_thread::yield();
    }
}

}  // namespace

void registerCountedSocket(int fd, zep::traffic::TCltNetSpd* meter) {
    gCountedFd.store(-1);
    gMeter.store(nullptr);
    waitForCounts();
    gMeter.store(meter);
    gCountedFd.store(meter != nullptr ? fd : -1);
}

void unregisterCountedSocket(int fd) {
    int expected = fd;
    if (!gCountedFd.compare_exchange_strong(expected, -1)) {
        return;
    }
    gMeter.store(nullptr);
    waitForCounts();
}

int countedSocket() {
    return gCountedFd.load();
}

bool interposerLinked() {
    return gInterposerLinked.load();
}

namespace detail {

void countSent(int fd, long result) noexcept {
    count(fd, result, [](zep::traffic::TCltNetSpd& meter, long n) { meter.countSent(n); });
}

void countReceived(int fd, long result) noexcept {
    count(fd, result, [](zep::traffic::TCltNetSpd& meter, long n) { meter.countReceived(n); });
}

void markInterposerLinked() noexcept {
    gInterposerLinked.store(true);
}

}  // namespace detail

}  // namespace zep::platform::traffic
