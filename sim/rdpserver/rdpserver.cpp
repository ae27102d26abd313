/*
 * Runs the RDP server's listener: start() checks its configuration, opens the certificate,
 * recorder and shell log, binds a loopback socket and starts an accept thread. That thread gives
 * each accepted socket a Peer running on its own thread, recorded in Shared::running with a done
 * flag. Shared is held through a shared_ptr that each Peer also gets, and its mutex guards the
 * running list. stop() wakes the accept thread through a pipe, asks every Peer to stop and joins
 * all the threads.
 */
#include "sim/rdpserver/rdpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <freerdp/channels/channels.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <winpr/wtsapi.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>

#include "platform/rdp/loggers.h"
#include "sim/rdpserver/peer.h"
#include "sim/rdpserver/shared.h"

namespace zep::sim::rdp {

// Sends the line to the configured log callback if there is one, and otherwise to stderr with a
// program prefix.
void RdpServer::Shared::log(const std::string& line) const {
    if (config.log) {
        config.log(line);
    } else {
        std::cerr << "zep-farmsim: " << line << '\n';
    }
}

RdpServer::RdpServer(RdpServerConfig config)
    : shared_(std::make_shared<Shared>(std::move(config))) {}

// stop() returns at once if the server never started, so destroying an unstarted server is
// harmless.
RdpServer::~RdpServer() {
    stop();
}

int RdpServer::sessionsStarted() const {
    return shared_->sessions.load();
}

// The dropped list is read under droppedMutex, the lock that guards it.
std::size_t RdpServer::resumableSessions() const {
    std::lock_guard lock(shared_->droppedMutex);
    return shared_->dropped.size();
}

// A second call while listening fails without changing anything.
bool RdpServer::start(std::string& error) {
    if (listenFd_ >= 0) {
        error = "already started";
        return false;
    }
    // The WTS functions of WinPR reach FreeRDP's server channel manager only through
    // this table; without it WTSOpenServerA finds no implementation.
    static std::once_flag wtsOnce;
    std::call_once(wtsOnce, [] { WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi()); });
    // Connections run on threads of their own, beside whatever else of FreeRDP the
    // process runs (a test's client): no logger may be named for the first time there.
    platform::rdp::registerFreeRdpLoggers();

    // FreeRDP writes to its sockets without MSG_NOSIGNAL: a client that goes away in the
    // middle of an update must not end the whole process.
    ::signal(SIGPIPE, SIG_IGN);

    if (shared_->config.stateDir.empty()) {
        error = "the RDP server needs a state folder for its certificate";
        return false;
    }
    if (!ensureCertificate(shared_->config.stateDir, shared_->certificate, error)) {
        return false;
    }
    if (!shared_->config.recordFile.empty()) {
        if (!shared_->recorder.open(shared_->config.recordFile, error)) {
            return false;
        }
        shared_->recording = true;
    }
    if (!shared_->config.shellLogFile.empty()) {
        if (!shared_->shellLog.open(shared_->config.shellLogFile, error)) {
            return false;
        }
        shared_->shellLogging = true;
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(shared_->config.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(shared_->config.port) + ": " +
                std::strerror(errno);
        ::close(fd);
        return false;
    }
    // The pipe's read end lets stop() wake the accept thread out of its unbounded poll.
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // listenFd_ is set only once every step has succeeded, so after a failed start stop() still
    // sees -1 and does nothing.
    listenFd_ = fd;
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void RdpServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            shared_->log(std::string("rdp: poll failed: ") + std::strerror(errno));
            return;
        }
        // The wake pipe is checked before the listener, so once stop() has written no further
        // connection is accepted.
        if (fds[1].revents != 0) {
            return;
        }
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // The Peer is shared by its thread and the running list, and the done flag is set only
        // after run() returns.
        auto peer = std::make_shared<Peer>(shared_, client);
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(shared_->mutex);
        // Reap the threads of connections that have ended.
        for (auto it = shared_->running.begin(); it != shared_->running.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = shared_->running.erase(it);
            } else {
                ++it;
            }
        }
        std::thread thread([peer, done] {
            peer->run();
            done->store(true);
        });
        shared_->running.push_back({peer, std::move(thread), done});
    }
}

void RdpServer::stop() {
    if (listenFd_ < 0) {
        return;
    }
    const char byte = 0;
    // A failed write is ignored.
    if (::write(wakePipe_[1], &byte, 1) < 0) {
        // The accept thread also ends when the descriptors close below.
    }
    acceptThread_.join();
    // The list is swapped out under the lock and its threads are joined after the lock is
    // released.
    std::vector<Shared::Running> running;
    {
        std::lock_guard lock(shared_->mutex);
        running.swap(shared_->running);
    }
    // Every Peer is asked to stop before any is joined, so the connections wind down together
    // rather than one after another.
    for (auto& r : running) {
        r.peer->requestStop();
    }
    for (auto& r : running) {
        r.thread.join();
    }
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    // Resetting to -1 makes a later stop(), such as the destructor's, return early.
    listenFd_ = -1;
    wakePipe_[0] = wakePipe_[1] = -1;
}

}  // namespace zep::sim::rdp
