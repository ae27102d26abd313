#pragma once
// What the server's threads share. Internal to the server library.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "sim/rdpserver/certificate.h"
#include "sim/rdpserver/rdpserver.h"
#include "sim/rdpserver/recorder.h"

namespace zep::sim::rdp {

class Peer;

struct RdpServer::Shared {
    explicit Shared(RdpServerConfig c) : config(std::move(c)), recorder(config.startTime) {}

    // Immutable once start() has returned.
    RdpServerConfig config;
    CertificateFiles certificate;
    ChannelRecorder recorder;
    bool recording = false;

    std::atomic<int> sessions{0};  // the last session number handed out

    struct Running {
        std::shared_ptr<Peer> peer;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex;  // guards running
    std::vector<Running> running;

    void log(const std::string& line) const;
};

}  // namespace zep::sim::rdp
