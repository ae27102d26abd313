#pragma once
// What the server's threads share. Internal to the server library.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/rdpserver/certificate.h"
#include "sim/rdpserver/rdpserver.h"
#include "sim/rdpserver/recorder.h"
#include "sim/rdpserver/shelllog.h"

namespace zep::sim::rdp {

class Peer;

struct RdpServer::Shared {
    explicit Shared(RdpServerConfig c)
        : config(std::move(c)), recorder(config.startTime), shellLog(config.startTime) {}

    // Immutable once start() has returned.
    RdpServerConfig config;
    CertificateFiles certificate;
    ChannelRecorder recorder;
    bool recording = false;
    ShellEventLog shellLog;
    bool shellLogging = false;

    std::atomic<int> sessions{0};  // the last session number handed out

    struct Running {
        std::shared_ptr<Peer> peer;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex;  // guards running
    std::vector<Running> running;

    // Sessions whose connection dropped while the shell ran, by log-on and start
    // program (resumeDroppedSessions).
    struct DroppedSession {
        std::int32_t session = 0;
        std::set<std::string> apps;
    };
    std::mutex droppedMutex;  // guards dropped
    std::map<std::string, DroppedSession> dropped;

    void log(const std::string& line) const;
};

}  // namespace zep::sim::rdp
