/*
 * Carries endpoint messages over SOCK_SEQPACKET Unix sockets in a per-user folder.
 * Endpoint::Impl::open() binds and listens under a temporary name, then hard-links the socket to a
 * random "ep-<id>.sock". A QSocketNotifier on the listening socket calls pump(), which moves
 * accepted connections into a pending list and hands each packet to the handler, answering a send
 * on the same connection. The free functions open one connection per message through connectFd()
 * and packet(); send() then polls for the 8-byte answer. A process-wide map keyed by (folder, id)
 * lets send() call an endpoint of the calling thread directly.
 */
#include "platform/ipc/endpoint.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

#include "platform/base/paths.h"

namespace zep::platform::ipc {
namespace fs = std::filesystem;

namespace {

// The wire: one SOCK_SEQPACKET packet per message, the header then the payload;
// the answer of a send is one packet of 8 bytes. Both ends are on one machine:
// integers in host order.
//   [0]  u32 magic "ZEP1"
//   [4]  u32 kind: 1 post, 2 send
//   [8]  u32 msg
//   [12] u32 sending endpoint (0: none)
//   [16] i64 wParam
//   [24] i64 lParam
//   [32] u32 payload size (the rest of the packet)
//   [36] u32 reserved, 0
constexpr std::uint32_t kMagic = 0x3150455A;
// Values of Header::kind; deliverOne() drops a packet whose kind is neither.
constexpr std::uint32_t kPost = 1;
constexpr std::uint32_t kSend = 2;
// 4 u32 fields + 2 i64 + 2 u32 = 16 + 16 + 8 = 40 bytes; the static_assert below proves that
// Header has no padding.
constexpr std::size_t kHeaderSize = 40;
// Connections accepted but not yet read; more are refused (a peer of the same user
// that connects without writing must not exhaust descriptors).
constexpr std::size_t kMaxPending = 256;

// Copied byte for byte to and from the wire with memcpy, so the field order and types are the
// packet layout and must not change.
struct Header {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint32_t msg;
    std::uint32_t from;
    std::int64_t wParam;
    std::int64_t lParam;
    std::uint32_t payloadSize;
    std::uint32_t reserved;
};
static_assert(sizeof(Header) == kHeaderSize);

// Every free function and every Endpoint resolves an empty folder here, so both sides look in the
// same runtime folder.
fs::path folderOr(const fs::path& folder) {
    return folder.empty() ? runtimeDir() : folder;
}

// Lower-case hex padded to 8 digits, so id 0x1a2b gives "ep-00001a2b.sock", always 16 characters,
// the form idOfName() reads back.
std::string socketName(EndpointId id) {
    char name[32];
    std::snprintf(name, sizeof name, "ep-%08x.sock", id);
    return name;
}

// The id of a socket file name "ep-xxxxxxxx.sock"; 0 when it is not one.
EndpointId idOfName(std::string_view name) {
    // 16 = 3 for "ep-" + 8 hex digits + 5 for ".sock". Only lower-case digits are accepted, and
    // all zeros yields 0, which counts as no socket name.
    if (name.size() != 16 || !name.starts_with("ep-") || !name.ends_with(".sock")) {
        return 0;
    }
    EndpointId id = 0;
    for (const char c : name.substr(3, 8)) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return 0;
        }
        // Most significant digit first: "0000001f" gives 0x1f = 31.
        id = id << 4 | static_cast<EndpointId>(digit);
    }
    return id;
}

// The SHA-256 digest is 32 bytes, so every link name is "name-" plus 64 hex digits, whatever the
// length or bytes of the name.
std::string nameLink(std::string_view name) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(name.data(), name.size(), digest, &length, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string link = "name-";
    for (unsigned int i = 0; i < length; ++i) {
        link += kHex[digest[i] >> 4];
        link += kHex[digest[i] & 15];
    }
    return link;
}

// False when the path and its terminating zero do not fit in sun_path; the memset supplies that
// zero.
bool socketAddress(const fs::path& file, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string path = file.string();
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// Owns one descriptor and closes it on destruction unless release() has handed it out; not
// copyable, so it is closed at most once.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Gone: no listening socket under that name (no file, refusing, or not a socket). Busy: a
// non-blocking connect found the backlog full. Failed: anything else.
enum class Connect { Ok, Gone, Busy, Failed };

// Connects to the endpoint's socket: the connected descriptor, or -1 with the reason
// in `result`. With a time-out the connect may wait that long for room in the
// endpoint's queue; without, a full queue gives Busy.
int connectFd(const fs::path& folder, EndpointId id, int timeoutMs, Connect& result) {
    // The default, so the early returns for a path too long or a socket that cannot be made report
    // Failed.
    result = Connect::Failed;
    // No endpoint has id 0, since open() draws ids from 1 upwards.
    if (id == 0) {
        result = Connect::Gone;
        return -1;
    }
    sockaddr_un address;
    if (!socketAddress(folder / socketName(id), address)) {
        return -1;
    }
    // Blocking when a time-out is given, so connect may wait for room in the backlog up to
    // SO_SNDTIMEO; otherwise non-blocking, so a full backlog fails at once.
    const int flags = SOCK_SEQPACKET | SOCK_CLOEXEC | (timeoutMs > 0 ? 0 : SOCK_NONBLOCK);
    Fd fd(::socket(AF_UNIX, flags, 0));
    if (fd.get() < 0) {
        return -1;
    }
    // Room for the biggest message whatever the system's default buffer size.
    const int room = static_cast<int>(2 * (kHeaderSize + kMaxPayload));
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    if (timeoutMs > 0) {
        // For 1500 ms this is {1 s, 500000 µs}.
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // The errno values that mean no process listens map to Gone, which broadcast() and open()
        // use to remove the file.
        switch (errno) {
            case ENOENT:
            case ECONNREFUSED:
            case ENOTSOCK:
                result = Connect::Gone;
                break;
            case EAGAIN:
                result = Connect::Busy;
                break;
            default:
                break;
        }
        return -1;
    }
    result = Connect::Ok;
    return fd.release();
}

// Callers check kMaxPayload first, so the payload size fits the u32 field.
std::string packet(std::uint32_t kind, const Message& message) {
    Header header{kMagic,
                  kind,
                  message.msg,
                  message.from,
                  message.wParam,
                  message.lParam,
                  static_cast<std::uint32_t>(message.payload.size()),
                  0};
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes += message.payload;
    return bytes;
}

// A SEQPACKET send transfers the whole packet or none of it. MSG_NOSIGNAL gives EPIPE instead of
// SIGPIPE when the peer has closed; true only when every byte went.
bool sendPacket(int fd, const std::string& bytes) {
    ssize_t n;
    do {
        n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

// Endpoints of this process, so that a send to one of the calling thread's own
// endpoints can call its handler directly.
struct LocalEndpoints {
    // Guards byId, which open(), close() and send() may reach from different threads.
    std::mutex mutex;
    // Keyed by folder and id, since the same id may live in separate folders. The raw pointers are
    // added by open() and removed by close().
    std::map<std::pair<std::string, EndpointId>, Endpoint::Impl*> byId;
};

LocalEndpoints& localEndpoints() {
    // Allocated and never freed, so it is still valid while static objects are destroyed at exit.
    static LocalEndpoints* endpoints = new LocalEndpoints;  // never destroyed: used at exit
    return *endpoints;
}

}  // namespace

// Holds the listening socket, the connections still waiting for their packet, and the names this
// endpoint registered.
struct Endpoint::Impl {
    // An accepted connection whose packet has not been read yet; the notifier is made only after a
    // read found nothing.
    struct Pending {
        int fd = -1;
        std::int64_t pid = 0;
        QSocketNotifier* notifier = nullptr;
    };

    // The parent of every notifier, so they are destroyed with the Endpoint.
    Endpoint* owner = nullptr;
    fs::path folder;
    EndpointId id = 0;
    int listenFd = -1;
    QSocketNotifier* listenNotifier = nullptr;
    Handler handler;
    std::vector<Pending> pending;
    std::vector<std::string> names;
    // The thread that made the endpoint; send() compares it with the caller's thread before
    // calling the handler directly.
    QThread* thread = nullptr;

    bool open();
    void close();
    void pump();
    void acceptAll();
    // Reads the first pending connection that has its packet; false when none has.
    bool deliverOne();
    std::int64_t dispatch(const Message& message);
    void dropPending(std::size_t index);
};

// With no handler set, messages are consumed and a send is answered 0.
std::int64_t Endpoint::Impl::dispatch(const Message& message) {
    return handler ? handler(message) : 0;
}

bool Endpoint::Impl::open() {
    std::error_code ec;
    // A missing folder leaves listenFd at -1, so isOpen() is false.
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return false;
    }
    // The ids range from 1 to 0xFFFFFFFF, so 0 is never drawn.
    std::random_device random;
    std::uniform_int_distribution<EndpointId> ids(1, 0xFFFFFFFFu);
    // Listening under a temporary name first: the final name appears only once the
    // socket accepts connections, so a refusing socket file always means a dead one.
    const fs::path temp = folder / ("tmp-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(ids(random)) + ".sock");
    sockaddr_un address;
    if (!socketAddress(temp, address)) {
        return false;
    }
    Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        return false;
    }
    ::unlink(temp.c_str());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    ::chmod(temp.c_str(), 0600);
    if (::listen(fd.get(), SOMAXCONN) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // link() fails with EEXIST rather than replacing an existing file, so two processes that draw
    // the same id cannot both take it. At most 64 ids are tried.
    EndpointId chosen = 0;
    for (int attempt = 0; attempt < 64 && chosen == 0; ++attempt) {
        const EndpointId candidate = ids(random);
        const fs::path file = folder / socketName(candidate);
        if (::link(temp.c_str(), file.c_str()) == 0) {
            chosen = candidate;
        } else if (errno == EEXIST) {
            Connect result;
            // A non-blocking probe. Ok or Busy means a live endpoint holds the id and the next
            // candidate is tried; only Gone reclaims the file.
            const int probe = connectFd(folder, candidate, 0, result);
            if (probe >= 0) {
                ::close(probe);
            }
            if (result == Connect::Gone && ::unlink(file.c_str()) == 0 &&
                ::link(temp.c_str(), file.c_str()) == 0) {
                chosen = candidate;  // a dead endpoint's file
            }
        } else {
            // Any other error from link() (for example permissions) ends the search.
            break;
        }
    }
    ::unlink(temp.c_str());
    if (chosen == 0) {
        return false;
    }
    id = chosen;
    listenFd = fd.release();
    listenNotifier = new QSocketNotifier(listenFd, QSocketNotifier::Read, owner);
    QObject::connect(listenNotifier, &QSocketNotifier::activated, owner, [this] { pump(); });
    {
        LocalEndpoints& local = localEndpoints();
        std::lock_guard lock(local.mutex);
        // Registered only after the socket listens under its final name, so a direct send never
        // reaches an endpoint that has no id.
        local.byId[{folder.string(), id}] = this;
    }
    return true;
}

void Endpoint::Impl::close() {
    // Removed from the map first, so no send() of this process can call the handler of an endpoint
    // being torn down.
    if (id != 0) {
        LocalEndpoints& local = localEndpoints();
        std::lock_guard lock(local.mutex);
        local.byId.erase({folder.string(), id});
    }
    // Iterates over a copy, because unregisterName() erases from names.
    for (const std::string& name : std::vector<std::string>(names)) {
        owner->unregisterName(name);
    }
    if (listenFd >= 0) {
        ::unlink((folder / socketName(id)).c_str());
        delete listenNotifier;
        listenNotifier = nullptr;
        ::close(listenFd);
        listenFd = -1;
    }
    while (!pending.empty()) {
        // Dropped from the back, so the vector does not shift.
        dropPending(pending.size() - 1);
    }
}

void Endpoint::Impl::dropPending(std::size_t index) {
    // Copied before the erase, since the erase invalidates the reference.
    Pending entry = pending[index];
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
    if (entry.notifier) {
        entry.notifier->setEnabled(false);
        // Deleted later, as this may run inside that notifier's own activated signal.
        entry.notifier->deleteLater();
    }
    ::close(entry.fd);
}

void Endpoint::Impl::acceptAll() {
    // Drains the backlog of the non-blocking listening socket until accept4 reports nothing left.
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // EAGAIN: no more; other errors: try again on the next wake-up
        }
        // SO_PEERCRED gives the uid and pid of the process that connected.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.uid != ::geteuid() || pending.size() >= kMaxPending) {
            ::close(fd);  // only the same user may talk to us
            // A refused connection is closed, so the sender finds it closed without a message or
            // an answer.
            continue;
        }
        // No notifier yet: deliverOne() makes one only if the packet has not arrived.
        pending.push_back(Pending{fd, peer.pid, nullptr});
    }
}

bool Endpoint::Impl::deliverOne() {
    // Sized to the largest valid packet, 40 + 61440 bytes, and shared by every endpoint of the
    // thread.
    static thread_local std::string buffer;
    buffer.resize(kHeaderSize + kMaxPayload);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const int fd = pending[i].fd;
        ssize_t n;
        do {
            // MSG_TRUNC makes recv return the packet's full length even when it is larger than the
            // buffer, which is how oversized packets are told apart.
            n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        } while (n < 0 && errno == EINTR);
        // No packet yet: the connection stays pending and is tried again on the next pump.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!pending[i].notifier) {
                // The peer has connected but not written yet: wake up when it has.
                pending[i].notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
                QObject::connect(pending[i].notifier, &QSocketNotifier::activated, owner,
                                 [this] { pump(); });
            }
            continue;
        }
        // Taken out of pending before dispatch, so a nested pump run by the handler cannot read
        // this connection again.
        Pending entry = pending[i];
        if (entry.notifier) {
            entry.notifier->setEnabled(false);
            entry.notifier->deleteLater();
        }
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        // Closes the connection on return, after any answer has been written.
        Fd connection(entry.fd);

        // n: the packet's whole size (MSG_TRUNC), which may exceed the buffer.
        if (n < static_cast<ssize_t>(kHeaderSize) || n > static_cast<ssize_t>(buffer.size())) {
            return true;  // closed without a message, or too big: dropped
        }
        Header header;
        std::memcpy(&header, buffer.data(), sizeof header);
        if (header.magic != kMagic || (header.kind != kPost && header.kind != kSend) ||
            header.payloadSize != static_cast<std::size_t>(n) - kHeaderSize) {
            return true;
        }
        Message message;
        message.msg = header.msg;
        message.wParam = header.wParam;
        message.lParam = header.lParam;
        message.payload.assign(buffer.data() + kHeaderSize, header.payloadSize);
        message.from = header.from;
        message.senderPid = entry.pid;
        if (header.kind == kPost) {
            dispatch(message);
        } else {
            const std::int64_t answer = dispatch(message);
            ::send(connection.get(), &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        // One message per call, so pump() accepts new connections between deliveries.
        return true;
    }
    return false;
}

void Endpoint::Impl::pump() {
    // Each round starts afresh: a handler may run a nested event loop that pumps too.
    do {
        // Stops when a round delivers nothing, meaning no pending connection has its packet.
        acceptAll();
    } while (deliverOne());
}

// An empty folder becomes the runtime folder in folderOr().
Endpoint::Endpoint(QObject* parent) : Endpoint(fs::path(), parent) {}

Endpoint::Endpoint(fs::path folder, QObject* parent) : QObject(parent), impl_(new Impl) {
    impl_->owner = this;
    impl_->folder = folderOr(folder);
    impl_->thread = QThread::currentThread();
    if (!impl_->open()) {
        // open() may fail after choosing nothing, but id is reset so a failed endpoint always
        // reports 0.
        impl_->id = 0;
    }
}

Endpoint::~Endpoint() {
    impl_->close();
}

bool Endpoint::isOpen() const {
    return impl_->listenFd >= 0;
}

EndpointId Endpoint::id() const {
    return impl_->id;
}

const fs::path& Endpoint::folder() const {
    return impl_->folder;
}

void Endpoint::setHandler(Handler handler) {
    // thread() is the QObject's thread; the handler must be set where it will run.
    Q_ASSERT(QThread::currentThread() == thread());
    impl_->handler = std::move(handler);
}

bool Endpoint::registerName(std::string_view name) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!isOpen()) {
        return false;
    }
    const fs::path link = impl_->folder / nameLink(name);
    // The temporary name carries this endpoint's id, so two endpoints registering the same name do
    // not share a temporary file.
    const fs::path temp = link.string() + ".tmp-" + std::to_string(impl_->id);
    ::unlink(temp.c_str());
    // The link holds only the relative socket file name. rename() replaces any existing link in
    // one step, so the last registrant wins and readers never find the name missing.
    if (::symlink(socketName(impl_->id).c_str(), temp.c_str()) != 0 ||
        ::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Kept unique, so close() unregisters each name once.
    if (std::find(impl_->names.begin(), impl_->names.end(), name) == impl_->names.end()) {
        impl_->names.emplace_back(name);
    }
    return true;
}

void Endpoint::unregisterName(std::string_view name) {
    const fs::path link = impl_->folder / nameLink(name);
    std::error_code ec;
    // The link is removed only while it still points at this endpoint's socket; a name taken over
    // by another endpoint is left to it.
    if (fs::read_symlink(link, ec) == fs::path(socketName(impl_->id)) && !ec) {
        ::unlink(link.c_str());
    }
    // Forgotten locally in every case.
    std::erase(impl_->names, std::string(name));
}

bool Endpoint::post(EndpointId to, Message message) const {
    // The endpoint's own folder is used too, so the message reaches endpoints in the same folder.
    message.from = impl_->id;
    return ipc::post(to, message, impl_->folder);
}

std::optional<std::int64_t> Endpoint::send(EndpointId to, Message message, int timeoutMs) const {
    message.from = impl_->id;
    return ipc::send(to, message, timeoutMs, impl_->folder);
}

int Endpoint::broadcast(Message message) const {
    message.from = impl_->id;
    return ipc::broadcast(message, impl_->folder);
}

bool post(EndpointId to, const Message& message, const fs::path& folder) {
    if (message.payload.size() > kMaxPayload) {
        return false;
    }
    Connect result;
    // Time-out 0 means a non-blocking connect: a full backlog gives Busy and the post fails rather
    // than waiting.
    Fd fd(connectFd(folderOr(folder), to, 0, result));
    return result == Connect::Ok && sendPacket(fd.get(), packet(kPost, message));
}

std::optional<std::int64_t> send(EndpointId to, const Message& message, int timeoutMs,
                                 const fs::path& folder) {
    // Id 0 is refused before any lookup.
    if (message.payload.size() > kMaxPayload || to == 0) {
        return std::nullopt;
    }
    const fs::path dir = folderOr(folder);
    {
        // One of the calling thread's own endpoints: its event loop cannot answer
        // while we wait, so the handler is called here, as a window procedure would be.
        LocalEndpoints& local = localEndpoints();
        std::unique_lock lock(local.mutex);
        const auto it = local.byId.find({dir.string(), to});
        // Only an endpoint of the calling thread is handled here; one on another thread of this
        // process goes through its socket like any other.
        if (it != local.byId.end() && it->second->thread == QThread::currentThread()) {
            Endpoint::Impl* impl = it->second;
            // Unlocked before the handler runs, so it may send to this process's endpoints again
            // without locking the non-recursive mutex twice.
            lock.unlock();
            Message copy = message;
            // Stands where the kernel-reported pid would be, so the handler sees the same kind of
            // sender pid either way.
            copy.senderPid = ::getpid();
            return impl->dispatch(copy);
        }
    }
    using Clock = std::chrono::steady_clock;
    // A time-out of 0 or less becomes 1 ms, keeping the connect blocking. One deadline covers
    // connect and answer: with 1000 ms and a connect taking 300 ms, the poll waits about 700 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    Connect result;
    Fd fd(connectFd(dir, to, std::max(timeoutMs, 1), result));
    if (result != Connect::Ok || !sendPacket(fd.get(), packet(kSend, message))) {
        return std::nullopt;
    }
    std::int64_t answer = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd wait{fd.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        // The answer is one 8-byte packet on the same connection.
        const ssize_t n = ::recv(fd.get(), &answer, sizeof answer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n != static_cast<ssize_t>(sizeof answer)) {
            // EOF returns 0 and a short packet another size; both end without an answer.
            return std::nullopt;  // closed without an answer (dropped, or the peer died)
        }
        return answer;
    }
}

int broadcast(const Message& message, const fs::path& folder) {
    if (message.payload.size() > kMaxPayload) {
        return 0;
    }
    const fs::path dir = folderOr(folder);
    // The packet is built once and written on a separate connection to each endpoint.
    const std::string bytes = packet(kPost, message);
    int reached = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const EndpointId id = idOfName(it->path().filename().string());
        if (id == 0) {
            continue;
        }
        Connect result;
        Fd fd(connectFd(dir, id, 0, result));
        if (result == Connect::Ok) {
            // Counted only when the whole packet went; a Busy endpoint is neither counted nor
            // removed.
            reached += sendPacket(fd.get(), bytes) ? 1 : 0;
        } else if (result == Connect::Gone) {
            ::unlink(it->path().c_str());  // a dead process's endpoint
        }
    }
    return reached;
}

bool isAlive(EndpointId id, const fs::path& folder) {
    Connect result;
    Fd fd(connectFd(folderOr(folder), id, 0, result));
    // Busy counts as alive: a full backlog still means a listening process.
    return result == Connect::Ok || result == Connect::Busy;
}

EndpointId findByName(std::string_view name, const fs::path& folder) {
    const fs::path dir = folderOr(folder);
    std::error_code ec;
    // The link holds the relative socket file name written by registerName().
    const fs::path target = fs::read_symlink(dir / nameLink(name), ec);
    if (ec) {
        return 0;
    }
    const EndpointId id = idOfName(target.string());
    // A link to a gone endpoint yields 0 through isAlive().
    return id != 0 && isAlive(id, dir) ? id : 0;
}

std::vector<EndpointId> liveEndpoints(const fs::path& folder) {
    const fs::path dir = folderOr(folder);
    std::vector<EndpointId> ids;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const EndpointId id = idOfName(it->path().filename().string());
        if (id != 0 && isAlive(id, dir)) {
            ids.push_back(id);
        }
    }
    // Directory order is unspecified, so the ids are sorted.
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace zep::platform::ipc
