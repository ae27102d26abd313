#pragma once
// Real proxies for tests, each a private instance on loopback with its own folder:
// squid for HTTP (optionally with basic authentication), dante for SOCKS 4 and SOCKS 5
// with a user name, and a SOCKS 4/4A server of our own, since dante does not speak 4A
// and ours records the bytes the client sent. Every instance is waited for by
// connecting to its port and stopped by its pid when the object dies.
//
// squid drops its privileges to the user "proxy" when started as root, so its folder
// lives directly under /tmp, owned by that user. dante checks SOCKS 5 user names against
// the system's accounts; only root can create the account it needs.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::testing {

// A loopback port that nothing listened on a moment ago: bound to port 0, read back and
// released. Also serves as a port that refuses connections.
int freeLoopbackPort();

// Polls a connect to 127.0.0.1:port until it succeeds or timeoutSeconds pass.
bool waitForListener(int port, int timeoutSeconds = 10);

// A folder removed with its contents when the object dies; under /tmp and owned by
// owner when running as root (a server that drops its privileges must reach it).
class ServiceDir {
  public:
    explicit ServiceDir(const std::string& owner);
    ~ServiceDir();
    ServiceDir(const ServiceDir&) = delete;
    ServiceDir& operator=(const ServiceDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // Writes a file the service user can read.
    void write(std::string_view name, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

class SquidProxy {
  public:
    struct User {
        std::string name;
        std::string password;
    };
    // No users: every request from loopback passes without authentication. With users:
    // basic authentication is required and anything else gets 407.
    explicit SquidProxy(std::vector<User> users = {});
    ~SquidProxy();

    int port() const { return port_; }
    // One line per request: method, URL, authenticated user ("-" for none), status,
    // and the Proxy-Authorization header as received in quotes ("-" when absent).
    std::vector<std::string> accessLog() const;
    // Waits until the access log holds at least count lines. squid writes a line when
    // its transaction ends, which may be after the client has its reply.
    bool waitForLogLines(size_t count, int timeoutSeconds = 10) const;

  private:
    // squid names its shared memory segments after it: one name per instance keeps
    // instances side by side apart.
    std::string serviceName() const;

    ServiceDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

class DanteProxy {
  public:
    enum class Method {
        None,     // SOCKS 4 and SOCKS 5 without authentication
        UserName  // SOCKS 5 with a system account's user name and password only
    };
    explicit DanteProxy(Method method);
    ~DanteProxy();

    int port() const { return port_; }
    std::string log() const;
    bool waitForLogLine(std::string_view text, int timeoutSeconds = 10) const;

  private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// The system account for dante's user-name method: created when missing, its password
// set to the one returned. nullopt when not running as root (nothing changes then).
struct SocksAccount {
    std::string name;
    std::string password;
};
std::optional<SocksAccount> ensureSocksAccount();

// SOCKS 4 and 4A CONNECT on loopback, relaying to the requested destination (a host name
// is resolved to IPv4). Every request is recorded as sent.
class Socks4Stub {
  public:
    struct Request {
        int version = 0;
        int command = 0;
        int port = 0;
        std::string address;   // dotted IPv4 as sent; 0.0.0.x announces a host name
        std::string userId;    // as sent, without its NUL
        std::string hostName;  // SOCKS 4A only
    };

    Socks4Stub();
    ~Socks4Stub();
    Socks4Stub(const Socks4Stub&) = delete;
    Socks4Stub& operator=(const Socks4Stub&) = delete;

    int port() const { return port_; }
    std::vector<Request> requests() const;

  private:
    void acceptLoop();
    void serve(int client);

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> sessions_;
    std::vector<Request> requests_;
};

}  // namespace zep::testing
