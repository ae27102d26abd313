/*
 * Keeps the session clients this agent started as liveness probes. add(pid) opens a pidfd for the
 * process and shares the handle with a probe, so the descriptor closes when the last copy of that
 * probe goes. running() drops every probe that reports an ended process before counting the rest.
 * asksBeforeLeaving combines a leave reason with that count.
 */
#include "agent/core/sessionclients.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace zep::agent {
namespace {

// A process handle (pidfd) turns readable when its process ends, whether or not the
// process is our child.
struct ProcessHandle {
    int fd = -1;
    explicit ProcessHandle(int pid) : fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessHandle() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    bool running() const {
        pollfd p{fd, POLLIN, 0};
        // A zero-timeout poll gives 0 while the handle is not yet readable, meaning the process
        // still runs; a readable handle or a poll error counts as ended.
        return ::poll(&p, 1, 0) == 0;
    }
};

}  // namespace

bool asksBeforeLeaving(LeaveReason reason, std::size_t runningClients) {
    return reason != LeaveReason::Automatic && runningClients > 0;
}

void SessionClients::add(int pid) {
    if (pid <= 0) {
        return;
    }
    auto handle = std::make_shared<ProcessHandle>(pid);
    if (handle->fd < 0 || !handle->running()) {
        return;
    }
    clients_.push_back([handle] { return handle->running(); });
}

void SessionClients::add(Probe probe) {
    clients_.push_back(std::move(probe));
}

std::size_t SessionClients::running() {
    std::erase_if(clients_, [](const Probe& alive) { return !alive(); });
    return clients_.size();
}

}  // namespace zep::agent
