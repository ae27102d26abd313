#pragma once
// TrafficCounter: counts every byte the process sends and receives on ONE registered
// socket (the session's RDP connection, which the RDP backend opens itself and hands to
// FreeRDP) into the session's traffic meter. Other sockets of the process (the ZEP://
// fetch, the tunnel's loopback relay) are not counted, so nothing is counted twice.
//
// How: the executable carries its own definitions of the socket functions (send, recv,
// read, write, sendto, recvfrom, sendmsg, recvmsg, readv, writev), which call the C
// library's through dlsym(RTLD_NEXT) and report the results for the registered
// descriptor. FreeRDP reaches the socket through its socket BIO and winpr's _send/_recv
// wrappers, i.e. through these functions in the shared libraries, which the
// executable's definitions interpose. The definitions are an object library that only
// executables link (a static library member would not be pulled in):
//
//   zep_traffic_interpose(ZepClient)   # in the program's CMakeLists.txt, after
//                                      # zep_program(); links zep_traffic as well
//
// Without it nothing is counted and interposerLinked() is false.
//
// Threads: register/unregister from the owner's thread (UI); counting happens on
// whatever thread calls the socket functions. unregisterCountedSocket() returns only
// when no count into the meter is running any more, so the meter may be destroyed
// right after it.

#include "common/traffic/netspd.h"

namespace zep::platform::traffic {

// Counts the bytes of fd into meter from now on (replacing any earlier registration).
// The meter must stay alive until unregisterCountedSocket() or another registration.
void registerCountedSocket(int fd, zep::traffic::TCltNetSpd* meter);

// Stops counting fd (nothing when another descriptor is registered). Call it before
// the socket is closed: the descriptor number may be reused by another socket.
void unregisterCountedSocket(int fd);

// The registered descriptor, or -1.
int countedSocket();

// True when the executable carries the interposed socket functions.
bool interposerLinked();

namespace detail {
// Called by the interposed functions with the C library's result.
void countSent(int fd, long result) noexcept;
void countReceived(int fd, long result) noexcept;
// Set by the interposer object at load time.
void markInterposerLinked() noexcept;
}  // namespace detail

}  // namespace zep::platform::traffic
