#pragma once
// Messages between the user's processes in place of window messages: every process
// that takes messages opens an Endpoint, addressed by a 32-bit id that stands wherever
// a window handle is named (in messages, in shared blocks); other processes post to
// it (no answer), send to it (wait for the answer, 1000 ms at most) or broadcast to
// every live endpoint. Endpoints that windows find by their title ("frmClientMain",
// "ZepPrintHost_Main") also register that name.
//
// Transport: a SOCK_SEQPACKET Unix socket per endpoint, "ep-<id as 8 hex digits>.sock"
// in the runtime folder ($XDG_RUNTIME_DIR/zep, mode 0700, socket files 0600); one
// connection per message, the answer of a send on the same connection. A socket is
// put in place under its final name only once it listens, so a socket file that
// refuses connections belongs to a process that has gone: such an endpoint counts as
// a window that no longer exists (isAlive() false, posts and sends fail) and its file
// is removed by the next broadcast. Only processes of the same user may talk to an
// endpoint: the peer's uid is checked on every connection (SO_PEERCRED) besides the
// folder's mode.
//
// Names: "name-<SHA-256 hex of the name>" in the same folder, a symbolic link to the
// endpoint's socket file name. The last endpoint to register a name wins; an endpoint
// removes its names (those still pointing at it) when it closes; a name whose
// endpoint has gone finds nothing.
//
// A message is (msg, wParam, lParam, payload bytes) with at most kMaxPayload bytes of
// payload; bigger ones are refused by the sender and dropped by the receiver.
// Messages posted by one sender arrive in the order posted.
//
// Threads: an Endpoint lives on the thread that made it, whose Qt event loop delivers
// its messages to the handler (so a window's endpoint delivers on the UI thread). The
// free functions may be called from any thread and block the caller only for a send,
// at most for its time-out. A send to an endpoint of the calling thread calls that
// endpoint's handler directly (an event loop cannot wait for itself); a send to a
// process that is itself waiting in a send to us times out (no nested delivery).

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::platform::ipc {

using EndpointId = std::uint32_t;

inline constexpr std::size_t kMaxPayload = 60 * 1024;
inline constexpr int kSendTimeoutMs = 1000;

struct Message {
    std::uint32_t msg = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
    std::string payload;  // bytes (the copy-data record's data)

    // Set by the transport on receipt.
    EndpointId from = 0;         // the sending endpoint; 0 when sent by none
    std::int64_t senderPid = 0;  // the sending process (from the kernel)
};

// All these: folder empty means the runtime folder.

// Queues the message at the endpoint; false when it is gone or the message too big.
bool post(EndpointId to, const Message& message, const std::filesystem::path& folder = {});
// Delivers the message and waits for the handler's answer; nullopt when the endpoint
// is gone, the message too big, or no answer came within the time-out.
std::optional<std::int64_t> send(EndpointId to, const Message& message,
                                 int timeoutMs = kSendTimeoutMs,
                                 const std::filesystem::path& folder = {});
// Posts the message to every live endpoint (the caller's own included, as a broadcast
// reaches the sender's windows too); the number reached.
int broadcast(const Message& message, const std::filesystem::path& folder = {});
// Whether the endpoint exists and accepts connections.
bool isAlive(EndpointId id, const std::filesystem::path& folder = {});
// The live endpoint registered under the name; 0 when there is none.
EndpointId findByName(std::string_view name, const std::filesystem::path& folder = {});
// Every live endpoint, in id order.
std::vector<EndpointId> liveEndpoints(const std::filesystem::path& folder = {});

class Endpoint : public QObject {
    Q_OBJECT
  public:
    // The answer of a send (a post's answer is dropped). Runs on the endpoint's thread;
    // it may post, send and broadcast, but must not destroy the endpoint (use
    // deleteLater()).
    using Handler = std::function<std::int64_t(const Message&)>;

    // Opens a new endpoint with a fresh id in the runtime folder (or `folder`).
    explicit Endpoint(QObject* parent = nullptr);
    explicit Endpoint(std::filesystem::path folder, QObject* parent = nullptr);
    ~Endpoint() override;

    // False when no socket could be made (no runtime folder): id() is 0 then.
    bool isOpen() const;
    EndpointId id() const;
    const std::filesystem::path& folder() const;

    void setHandler(Handler handler);

    // Registers (or takes over) the name for this endpoint.
    bool registerName(std::string_view name);
    // Removes the name when it still names this endpoint.
    void unregisterName(std::string_view name);

    // As the free functions, with this endpoint as the sender (Message::from).
    bool post(EndpointId to, Message message) const;
    std::optional<std::int64_t> send(EndpointId to, Message message,
                                     int timeoutMs = kSendTimeoutMs) const;
    int broadcast(Message message) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zep::platform::ipc
