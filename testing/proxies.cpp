/*
 * Starts private proxy servers for tests and runs a SOCKS 4/4A server inside the test process.
 * squid and dante are started as child processes with a configuration written into their own
 * folder, on a port from freeLoopbackPort. Each constructor returns only after waitForListener
 * manages to connect. Their log files are then reread through pollUntil until the expected lines
 * appear. Socks4Stub owns a listening socket and a stop pipe: one thread accepts connections, and
 * one thread per connection parses the request, records it under the mutex and relays bytes. The
 * destructor writes to the pipe to wake those threads and joins them before closing the
 * descriptors.
 */
#include "testing/proxies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zep::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fixed install paths of the outside programs; requireProgram checks each one before it is used.
constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kSquidBasicAuth = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char* kDante = "/usr/sbin/danted";
constexpr const char* kHtpasswd = "/usr/bin/htpasswd";

// Only existence is checked, not whether the file can run; the message names the package to
// install.
void requireProgram(const char* path, const char* package) {
    if (!fs::exists(path)) {
        throw std::runtime_error(std::string(path) + " is missing: install " + package +
                                 " (scripts/bootstrap)");
    }
}

// Built in network byte order; port 0 asks the kernel to choose a free port at bind time, as
// freeLoopbackPort and Socks4Stub rely on.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// getline drops each '\n'; a last line without one is still kept, and an empty text gives no lines
// at all.
std::vector<std::string> lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Polls until ready() holds or the time is up; the pause only spaces the polls.
template <typename Ready>
bool pollUntil(Ready ready, int timeoutSeconds) {
    // steady_clock, so a change of the wall clock neither ends nor stretches the wait.
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!ready()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        // poll with no descriptors is only a 20 ms sleep; ready() is tested before the deadline,
        // so a condition that already holds returns true even with a time-out of 0.
        poll(nullptr, 0, 20);
    }
    return true;
}

// Waits up to timeoutMs for fd (or the stop pipe) to become readable; false on stop,
// time-out or error.
bool waitReadable(int fd, int stopFd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // The stop pipe wins even when fd is readable too, so a stopping stub never reads another
    // byte.
    if (poll(fds, 2, timeoutMs) <= 0 || (fds[1].revents & POLLIN)) {
        return false;
    }
    // POLLHUP counts as readable so the caller's recv sees the closed peer (0) and fails at once
    // instead of waiting out the time.
    return (fds[0].revents & (POLLIN | POLLHUP)) != 0;
}

bool readExact(int fd, int stopFd, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        // The 10 s limit applies to each wait, not to the whole read, so a slow but steady sender
        // is never cut off.
        if (!waitReadable(fd, stopFd, 10000)) {
            return false;
        }
        const ssize_t n = recv(fd, out + done, size - done, 0);
        // A closed peer (0) and an error both fail the read; bytes already stored in out stay
        // there.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A NUL-terminated field of a SOCKS 4 request, capped so a broken client cannot grow it.
bool readField(int fd, int stopFd, std::string& out) {
    for (;;) {
        unsigned char c = 0;
        // The size is tested after each byte is read: 255 characters and then a NUL pass, but a
        // 256th character followed by its NUL fails.
        if (!readExact(fd, stopFd, &c, 1) || out.size() > 255) {
            return false;
        }
        if (c == 0) {
            return true;
        }
        out.push_back(static_cast<char>(c));
    }
}

bool sendAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE,
        // whose default action would end the whole test process.
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        // A return of 0 counts as failure as well, so the loop cannot spin without progress.
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int connectTo(const sockaddr_in& address) {
    // SOCK_CLOEXEC keeps the socket out of any program a test starts.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    // getsockname reads back the port the kernel picked for port 0; ntohs turns it into host
    // order.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

bool waitForListener(int port, int timeoutSeconds) {
    return pollUntil(
        [port] {
            // Each probe opens a connection and closes it at once; squid logs this as an "error:"
            // line, which accessLog filters out.
            const int fd = connectTo(loopback(port));
            if (fd < 0) {
                return false;
            }
            close(fd);
            return true;
        },
        timeoutSeconds);
}

ServiceDir::ServiceDir(const std::string& owner) {
    // As root, TMPDIR is ignored: mkdtemp makes folders mode 0700, so a service user could not
    // pass through a private parent such as the test sandbox.
    const bool root = geteuid() == 0;
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        (root ? std::string("/tmp") : std::string(base && *base ? base : "/tmp")) +
        "/zep-svc-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so afterwards pattern holds the real name.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a service folder");
    }
    path_ = pattern;
    if (root) {
        const passwd* user = getpwnam(owner.c_str());
        // An unknown owner makes getpwnam return null; that case and a failed chown both throw.
        if (!user || chown(pattern.c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("cannot give " + pattern + " to " + owner);
        }
        // Mode 0755: full rights for the new owner, read and enter for everyone else. When not
        // root, the folder keeps 0700 and belongs to the test user.
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    }
}

ServiceDir::~ServiceDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void ServiceDir::write(std::string_view name, std::string_view bytes) const {
    // A name containing slashes creates sub-folders, through writeFile's create_directories.
    const fs::path file = path_ / name;
    writeFile(file, bytes);
    // 0644 is set after writing, so the service can read the file whatever mode the umask gave it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

// Members are set in declaration order, so dir_ and port_ both exist before the body writes a
// configuration that names them.
SquidProxy::SquidProxy(std::vector<User> users) : dir_("proxy"), port_(freeLoopbackPort()) {
    requireProgram(kSquid, "squid");
    const std::string d = dir_.path().string();
    // Every path in the configuration points into the private folder, so instances running side by
    // side share no files.
    std::string conf = "http_port 127.0.0.1:" + std::to_string(port_) +
                       "\n"
                       "pid_filename " +
                       d +
                       "/squid.pid\n"
                       "cache_log " +
                       d +
                       "/cache.log\n"
                       "logformat zep %rm %ru %un %>Hs \"%{Proxy-Authorization}>h\"\n"
                       "access_log stdio:" +
                       d +
                       "/access.log zep\n"
                       "strip_query_terms off\n"
                       "cache_store_log none\n"
                       "coredump_dir " +
                       d +
                       "\n"
                       "cache deny all\n"
                       "pinger_enable off\n"
                       "shutdown_lifetime 0 seconds\n";
    if (users.empty()) {
        conf += "http_access allow localhost\n";
    } else {
        requireProgram(kSquidBasicAuth, "squid");
        requireProgram(kHtpasswd, "apache2-utils");
        // htpasswd runs without -c, which only adds to an existing file, so an empty file is
        // written first; it is world-readable for the authentication helper.
        dir_.write("passwd", "");
        for (const auto& user : users) {
            // Passed as an argument vector, never through a shell, so names and passwords with
            // spaces or quotes arrive unchanged.
            const RunResult r =
                runProgram({kHtpasswd, "-b", (dir_ / "passwd").string(), user.name, user.password});
            if (r.status != 0) {
                throw std::runtime_error("htpasswd failed: " + r.err);
            }
        }
        conf += std::string("auth_param basic program ") + kSquidBasicAuth + " " + d +
                "/passwd\n"
                "acl authed proxy_auth REQUIRED\n"
                "http_access allow localhost authed\n";
    }
    // The access rules are matched in order; this last line rejects whatever the allow line above
    // did not let through.
    conf += "http_access deny all\n";
    dir_.write("squid.conf", conf);
    // -N keeps squid in the foreground, so the process held is the server itself and stop reaches
    // it; -n sets the per-instance name.
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        kSquid, "-N", "-n", serviceName(), "-f", (dir_ / "squid.conf").string()});
    if (!waitForListener(port_)) {
        // The cache log goes into the message because it is the only record of why startup failed.
        throw std::runtime_error("squid did not listen: " + readFile(dir_ / "cache.log"));
    }
}

SquidProxy::~SquidProxy() {
    // A graceful squid shutdown takes seconds even with nothing open; nothing of it is
    // needed here. Its helpers end when their input closes.
    if (process_) {
        process_->stop(SIGKILL);
    }
    // Killed, squid leaves its shared memory segments behind.
    std::error_code ec;
    // A starts-with match on name plus '-': port 41000 gives "zepsquid41000-", so an instance on
    // port 4100 ("zepsquid4100-") is left alone.
    const std::string prefix = serviceName() + "-";
    // The error_code form yields nothing when /dev/shm cannot be opened, so cleanup never throws
    // from the destructor.
    for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            fs::remove(entry.path(), ec);
        }
    }
}

std::string SquidProxy::serviceName() const {
    return "zepsquid" + std::to_string(port_);
}

std::vector<std::string> SquidProxy::accessLog() const {
    // A connection closed before any request (the readiness probe) is logged with an
    // "error:" URL; it is no request.
    std::vector<std::string> requests;
    // A log not yet written reads as empty and gives no lines.
    for (auto& line : lines(readFile(dir_ / "access.log"))) {
        if (line.find(" error:") == std::string::npos) {
            requests.push_back(std::move(line));
        }
    }
    return requests;
}

bool SquidProxy::waitForLogLines(size_t count, int timeoutSeconds) const {
    // The whole log is reread and filtered on each poll, so only real requests count toward count.
    return pollUntil([&] { return accessLog().size() >= count; }, timeoutSeconds);
}

// The folder is a plain TempDir and not a ServiceDir; files go through writeFile with no widened
// modes.
DanteProxy::DanteProxy(Method method) : port_(freeLoopbackPort()) {
    requireProgram(kDante, "dante-server");
    const std::string d = dir_.path().string();
    // One keyword per line: danted's parser is strict about rule blocks.
    std::string conf = "logoutput: " + d + "/danted.log\n" +
                       "internal: 127.0.0.1 port = " + std::to_string(port_) +
                       "\n"
                       "external: 127.0.0.1\n"
                       "clientmethod: none\n";
    // With None, clients connect without authentication; only UserName asks for a user name and
    // password.
    conf += method == Method::UserName ? "socksmethod: username\n" : "socksmethod: none\n";
    // Without root, the user.* lines are left out and danted runs as the test's own user.
    if (geteuid() == 0) {
        // Root reads the shadow passwords; the rest runs unprivileged.
        conf +=
            "user.privileged: root\n"
            "user.unprivileged: nobody\n";
    }
    // Clients may connect only from loopback, and the socks rule allows only loopback
    // destinations. Connections and errors are logged to danted.log, which waitForLogLine reads.
    conf +=
        "client pass {\n"
        "from: 127.0.0.0/8\n"
        "to: 0.0.0.0/0\n"
        "log: connect error\n"
        "}\n"
        "socks pass {\n"
        "from: 127.0.0.0/8\n"
        "to: 127.0.0.0/8\n"
        "log: connect error\n"
        "}\n";
    writeFile(dir_ / "danted.conf", conf);
    // -p puts the pid file inside the private folder as well, away from other instances.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kDante, "-f", (dir_ / "danted.conf").string(), "-p",
                                 (dir_ / "danted.pid").string(), "-N", "1"});
    if (!waitForListener(port_)) {
        throw std::runtime_error("danted did not listen: " + log());
    }
}

DanteProxy::~DanteProxy() {
    if (process_) {
        // SIGTERM here, while squid gets SIGKILL; stop waits for the exit.
        process_->stop(SIGTERM);
    }
}

std::string DanteProxy::log() const {
    return readFile(dir_ / "danted.log");
}

bool DanteProxy::waitForLogLine(std::string_view text, int timeoutSeconds) const {
    // The text may appear anywhere in the log, even across lines; the whole file is reread on each
    // poll.
    return pollUntil([&] { return log().find(text) != std::string::npos; }, timeoutSeconds);
}

std::optional<SocksAccount> ensureSocksAccount() {
    if (geteuid() != 0) {
        return std::nullopt;
    }
    const SocksAccount account{"zepproxy", "Zep-Socks-5"};
    // Test processes may run side by side; useradd and chpasswd fail on each other's
    // locks, so they take turns here.
    const int lock = open("/tmp/zep-socks-account.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        throw std::runtime_error("cannot lock the SOCKS account set-up");
    }
    std::string error;
    // An existing account skips useradd, but its password is set again on every call, so the
    // returned password always works.
    if (!getpwnam(account.name.c_str())) {
        const RunResult r =
            runProgram({"/usr/sbin/useradd", "-M", "-s", "/usr/sbin/nologin", account.name});
        if (r.status != 0) {
            error = "useradd failed: " + r.err;
        }
    }
    if (error.empty()) {
        const RunResult r =
            runProgram({"/usr/sbin/chpasswd"}, account.name + ":" + account.password + "\n");
        if (r.status != 0) {
            error = "chpasswd failed: " + r.err;
        }
    }
    // The lock is released before any throw, so a failed set-up does not block other processes.
    close(lock);
    if (!error.empty()) {
        throw std::runtime_error(error);
    }
    return account;
}

Socks4Stub::Socks4Stub() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    // Any failed step throws; port 0 is bound and the chosen port read back, with a backlog of 16.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        listen(listener_, 16) ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) ||
        pipe2(stopPipe_, O_CLOEXEC)) {
        throw std::runtime_error("cannot start the SOCKS 4 stub");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, once listener_, stopPipe_ and port_ are all valid for acceptLoop.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

Socks4Stub::~Socks4Stub() {
    // The pipe stays readable once written: every session sees the stop too.
    (void)!::write(stopPipe_[1], "x", 1);
    // The acceptor is joined first, so nothing appends to sessions_ while it is walked.
    acceptor_.join();
    for (auto& session : sessions_) {
        session.join();
    }
    close(listener_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::vector<Socks4Stub::Request> Socks4Stub::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Returns a copy taken under the lock, because session threads may append at the same time.
    return requests_;
}

void Socks4Stub::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // The poll has no time-out; only the stop pipe or a poll error ends the loop.
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) {
            return;
        }
        // A failed accept4 is ignored and the loop waits again.
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            std::lock_guard<std::mutex> guard(mutex_);
            // One thread per connection, kept until the destructor joins it; the vector changes
            // under the mutex.
            sessions_.emplace_back([this, client] { serve(client); });
        }
    }
}

void Socks4Stub::serve(int client) {
    const int stop = stopPipe_[0];
    // VN, CD, DSTPORT (2, network order), DSTIP (4); then USERID and, for 4A, the host
    // name, each ending in NUL.
    unsigned char head[8];
    Request request;
    // A first byte other than 4 (SOCKS 5, for example) is dropped before anything else is read.
    if (!readExact(client, stop, head, sizeof head) || head[0] != 4 ||
        !readField(client, stop, request.userId)) {
        close(client);
        return;
    }
    request.version = head[0];
    request.command = head[1];
    // Big-endian: bytes 0x1F 0x90 give 8080.
    request.port = head[2] << 8 | head[3];
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, head + 4, dotted, sizeof dotted);
    request.address = dotted;
    const bool named = head[4] == 0 && head[5] == 0 && head[6] == 0 && head[7] != 0;
    if (named && !readField(client, stop, request.hostName)) {
        close(client);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Recorded before any connect, so rejected requests also appear in requests().
        requests_.push_back(request);
    }

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(request.port));
    // The four raw address bytes are already in network order.
    std::memcpy(&target.sin_addr, head + 4, 4);
    bool resolved = !named;
    if (named) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // The first IPv4 result is used; a failed lookup leaves resolved false and leads to reply
        // 91.
        if (getaddrinfo(request.hostName.c_str(), nullptr, &hints, &found) == 0 && found) {
            target.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
            resolved = true;
        }
        if (found) {
            freeaddrinfo(found);
        }
    }
    // Only command 1 (CONNECT) is relayed; any other command is rejected without connecting.
    const int upstream = resolved && request.command == 1 ? connectTo(target) : -1;
    // VN 0, CD 90 granted or 91 rejected, then port and address (not used by clients).
    unsigned char reply[8] = {0, static_cast<unsigned char>(upstream >= 0 ? 90 : 91)};
    // The request's port and address are echoed back.
    std::memcpy(reply + 2, head + 2, 6);
    if (!sendAll(client, reply, sizeof reply) || upstream < 0) {
        if (upstream >= 0) {
            close(upstream);
        }
        close(client);
        return;
    }

    // Relay until either side closes or the stub stops.
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 || (fds[2].revents & POLLIN)) {
            break;
        }
        bool open = true;
        for (int i = 0; i < 2 && open; ++i) {
            // POLLHUP and POLLERR are read too, so recv returns 0 or an error and ends the relay.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            char buffer[16384];
            const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            // End of stream or a failed send on either side ends both directions; there is no
            // half-close.
            open = n > 0 && sendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n));
        }
        if (!open) {
            break;
        }
    }
    close(upstream);
    close(client);
}

}  // namespace zep::testing
