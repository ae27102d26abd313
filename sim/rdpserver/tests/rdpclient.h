#pragma once
// A headless RDP client for the server's tests: FreeRDP's client library with the
// static channels "CSML" and "CSMT" loaded in-process, a software GDI to check what
// the server painted, and a pump that the test drives on its own thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zep::sim::rdp::testing {

class RdpTestClient {
  public:
    struct Options {
        std::uint16_t port = 0;
        std::string user;
        std::string password;
        std::string domain;
        std::string startProgram;
        std::uint32_t width = 800;
        std::uint32_t height = 600;
    };

    RdpTestClient();
    ~RdpTestClient();
    RdpTestClient(const RdpTestClient&) = delete;
    RdpTestClient& operator=(const RdpTestClient&) = delete;

    bool connect(const Options& options, std::string& error);
    // Services the connection until `done` holds, the connection ends or `limit` has
    // passed (a bound for a broken server, not a timing assumption); returns done().
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Whole messages received on a channel, in order.
    const std::vector<std::string>& received(const std::string& channel) const;
    void send(const std::string& channel, const std::string& text);
    void sendKey(std::uint16_t scancode);
    // One half of a key stroke (to hold a modifier around another key).
    void sendKey(std::uint16_t scancode, bool down);

    bool disconnected() const;
    // The server's error info of the ended connection (read before disconnecting).
    std::uint32_t errorInfo() const;
    // 0x00RRGGBB of the client's screen.
    std::uint32_t pixel(int x, int y) const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace zep::sim::rdp::testing
