#pragma once
// The gateway on a loopback socket (cpp-httplib). Every request that reaches it is
// written to the request log before it is answered, so that a client that has its
// reply can rely on the line being there.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "sim/gateway/gateway.h"

namespace httplib {
class Server;
}

namespace zep::sim {

// One line per request: the target (path and raw query) exactly as received.
class RequestLog {
  public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool open(const std::filesystem::path& file);
    void write(std::string_view target);

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

class GatewayServer {
  public:
    GatewayServer(const Gateway& gateway, RequestLog& log);
    ~GatewayServer();

    // Binds 127.0.0.1:port (0: a free port) and listens; the bound port, or -1.
    int bind(int port);
    // Accepts and answers until stop(); call after bind(), on its own thread.
    void run();
    // Returns once run() accepts connections; any thread.
    void waitUntilServing();
    // Any thread.
    void stop();

  private:
    const Gateway& gateway_;
    RequestLog& log_;
    std::unique_ptr<httplib::Server> server_;
};

}  // namespace zep::sim
