/*
 * Creates the worker's stop and wake events and routes what the connection units produce to the
 * owner's thread. deliver admits channel data into the backlog, then either holds it until
 * OnConnected is posted or posts it. post wraps each call so that it runs only while the owner is
 * alive.
 */
#include "platform/rdp/session.h"

#include "platform/rdp/rdplog.h"

#include <winpr/synch.h>

#include <stdexcept>

namespace zep::platform::rdp {

Signals::Signals()
    : stopEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      wakeEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // A stop event with no descriptor would leave stopFd unusable, so it counts as a failure.
    // Whatever was created is closed here, since no destructor runs after the constructor throws.
    if (!stopEvent_ || !wakeEvent_ || GetEventFileDescriptor(stopEvent_) < 0) {
        if (stopEvent_) {
            CloseHandle(stopEvent_);
        }
        if (wakeEvent_) {
            CloseHandle(wakeEvent_);
        }
        throw std::runtime_error("the remote-desktop control could not create its events");
    }
}

Signals::~Signals() {
    CloseHandle(stopEvent_);
    CloseHandle(wakeEvent_);
}

void Signals::rearm() {
    std::lock_guard lock(mutex);
    stop = false;
    ResetEvent(stopEvent_);
    ResetEvent(wakeEvent_);
}

bool Signals::requestStop() {
    {
        std::lock_guard lock(mutex);
        if (stop) {
            return false;
        }
        stop = true;
        SetEvent(stopEvent_);
    }
    cv.notify_all();
    return true;
}

bool Signals::stopRequested() {
    std::lock_guard lock(mutex);
    return stop;
}

void Signals::wake() {
    SetEvent(wakeEvent_);
}

int Signals::stopFd() const {
    return GetEventFileDescriptor(stopEvent_);
}

Session::Session(Dispatcher dispatcher)
    : channels([this](const std::string& channel, std::string data) {
          deliver(channel, std::move(data));
      }),
      picture([this](std::function<void(OwnerState&)> call) { post(std::move(call)); }),
      clipboard([this](std::function<void(OwnerState&)> call) { post(std::move(call)); },
                [this] { signals.wake(); }),
      dispatcher_(std::move(dispatcher)) {}

void Session::post(std::function<void(OwnerState&)> call) {
    // The shared_ptr captured by the queued call keeps the session alive until it runs. The
    // session must therefore already be owned by a shared_ptr when post is called.
    dispatcher_([self = shared_from_this(), call = std::move(call)] {
        if (self->owner.alive) {
            call(self->owner);
        }
    });
}

void Session::deliver(const std::string& channel, std::string data) {
    // Held messages count toward the backlog too. dropEarly releases them, and flushEarly passes
    // them on without admitting them again.
    if (!backlog.admit(data.size())) {
        logLine("channel " + channel + ": a message of " + std::to_string(data.size()) +
                " bytes dropped, too much is waiting for the owner");
        return;
    }
    if (!connectedPosted) {
        early.emplace_back(channel, std::move(data));
        return;
    }
    postData(channel, std::move(data));
}

void Session::postData(const std::string& channel, std::string data) {
    // A raw this suffices here because post's closure keeps the session alive. The backlog is
    // released when the call runs, whether or not the data is then delivered.
    post([channel, data = std::move(data), self = this](OwnerState& o) {
        self->backlog.release(data.size());
        if (o.connected && o.events.OnChannelReceivedData) {
            o.events.OnChannelReceivedData(channel, data);
        }
    });
}

void Session::flushEarly() {
    for (auto& [channel, data] : early) {
        postData(channel, std::move(data));
    }
    early.clear();
}

void Session::dropEarly() {
    for (const auto& item : early) {
        backlog.release(item.second.size());
    }
    early.clear();
}

}  // namespace zep::platform::rdp
