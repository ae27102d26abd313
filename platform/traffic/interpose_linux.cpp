// The process's socket functions, interposed by the executable that links this object
// (zep_traffic_interpose): each calls the C library's function and reports the result
// for the registered descriptor. Nothing else changes: arguments, results and errno
// pass through untouched, and calls from every thread keep working.
//
// Only executables link this file. In a shared library or a static library member the
// definitions would either not be found first or not be linked at all.

// The fortified inline wrappers of read/recv would clash with these definitions.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cerrno>

#include "platform/traffic/trafficcounter.h"

namespace {

namespace counter = zep::platform::traffic::detail;

// The next definition of a symbol (the C library's), resolved on first use. dlsym is
// thread-safe; two threads that race here store the same address.
template <typename Fn>
Fn next(std::atomic<Fn>& slot, const char* name) {
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

struct MarkLinked {
    MarkLinked() { counter::markInterposerLinked(); }
};
const MarkLinked gMarkLinked;

}  // namespace

#define ZEP_NEXT(name, type)                           \
    static std::atomic<type> slot_##name{nullptr};     \
    const type real_##name = next(slot_##name, #name); \
    if (real_##name == nullptr) {                      \
        errno = ENOSYS;                                \
        return -1;                                     \
    }

extern "C" {

ssize_t send(int fd, const void* buf, size_t len, int flags) {
    using Fn = ssize_t (*)(int, const void*, size_t, int);
    ZEP_NEXT(send, Fn)
    const ssize_t result = real_send(fd, buf, len, flags);
    counter::countSent(fd, result);
    return result;
}

ssize_t recv(int fd, void* buf, size_t len, int flags) {
    using Fn = ssize_t (*)(int, void*, size_t, int);
    ZEP_NEXT(recv, Fn)
    const ssize_t result = real_recv(fd, buf, len, flags);
    counter::countReceived(fd, result);
    return result;
}

ssize_t sendto(int fd, const void* buf, size_t len, int flags, const struct sockaddr* to,
               socklen_t toLen) {
    using Fn = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    ZEP_NEXT(sendto, Fn)
    const ssize_t result = real_sendto(fd, buf, len, flags, to, toLen);
    counter::countSent(fd, result);
    return result;
}

ssize_t recvfrom(int fd, void* buf, size_t len, int flags, struct sockaddr* from,
                 socklen_t* fromLen) {
    using Fn = ssize_t (*)(int, void*, size_t, int, struct sockaddr*, socklen_t*);
    ZEP_NEXT(recvfrom, Fn)
    const ssize_t result = real_recvfrom(fd, buf, len, flags, from, fromLen);
    counter::countReceived(fd, result);
    return result;
}

ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
    using Fn = ssize_t (*)(int, const struct msghdr*, int);
    ZEP_NEXT(sendmsg, Fn)
    const ssize_t result = real_sendmsg(fd, msg, flags);
    counter::countSent(fd, result);
    return result;
}

ssize_t recvmsg(int fd, struct msghdr* msg, int flags) {
    using Fn = ssize_t (*)(int, struct msghdr*, int);
    ZEP_NEXT(recvmsg, Fn)
    const ssize_t result = real_recvmsg(fd, msg, flags);
    counter::countReceived(fd, result);
    return result;
}

ssize_t write(int fd, const void* buf, size_t len) {
    using Fn = ssize_t (*)(int, const void*, size_t);
    ZEP_NEXT(write, Fn)
    const ssize_t result = real_write(fd, buf, len);
    counter::countSent(fd, result);
    return result;
}

ssize_t read(int fd, void* buf, size_t len) {
    using Fn = ssize_t (*)(int, void*, size_t);
    ZEP_NEXT(read, Fn)
    const ssize_t result = real_read(fd, buf, len);
    counter::countReceived(fd, result);
    return result;
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    using Fn = ssize_t (*)(int, const struct iovec*, int);
    ZEP_NEXT(writev, Fn)
    const ssize_t result = real_writev(fd, iov, count);
    counter::countSent(fd, result);
    return result;
}

ssize_t readv(int fd, const struct iovec* iov, int count) {
    using Fn = ssize_t (*)(int, const struct iovec*, int);
    ZEP_NEXT(readv, Fn)
    const ssize_t result = real_readv(fd, iov, count);
    counter::countReceived(fd, result);
    return result;
}

}  // extern "C"
