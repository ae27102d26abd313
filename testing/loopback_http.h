#pragma once
// A cpp-httplib server answering on a free loopback port from its own thread, for
// tests that need a real HTTP peer in the test process. Set the routes on server(),
// then start(); the destructor (or stop()) ends it. Header only: the tests that use
// it link cpp-httplib themselves.

#include <httplib.h>

#include <string>
#include <thread>
#include <utility>

namespace zep::testing {

template <class Server = httplib::Server>
class LoopbackHttp {
  public:
    template <class... Args>
    explicit LoopbackHttp(Args&&... args) : server_(std::forward<Args>(args)...) {}
    ~LoopbackHttp() { stop(); }
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    Server& server() { return server_; }

    // Binds a free port and serves. Returns once the accept loop runs: a stop() that
    // came before it would be lost and the loop would never end.
    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }

    void stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    std::string url(const std::string& path, const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace zep::testing
