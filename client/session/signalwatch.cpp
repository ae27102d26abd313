/*
 * Turns SIGTERM, SIGINT and SIGHUP into callbacks on the Qt event loop. The handler writes one
 * byte into a non-blocking socket pair, and a read notifier on the other end drains the waiting
 * bytes, calling the callback with a running count. The destructor restores the default actions
 * and drops the notifier before closing both ends.
 */
#include "client/session/signalwatch.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace zep::client {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const long n = ::syscall(SYS_write, signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalWatch::SignalWatch(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    // If the socket pair cannot be made, no handler is installed and the signals keep their
    // default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Reads until the non-blocking socket is empty, so each signal that arrived before the
        // loop ran still counts: two waiting bytes give calls with 1 and then 2. The byte's value
        // is ignored.
        while (::read(signalPipe[0], &byte, 1) == 1) {
            onSignal_(++count_);
        }
    });
    struct sigaction action {};
    action.sa_handler = zep::client::onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the handler resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

SignalWatch::~SignalWatch() {
    for (const int signal : kSignals) {
        std::signal(signal, SIG_DFL);
    }
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    for (int& fd : signalPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

}  // namespace zep::client
