#pragma once
// The termination signals of a session client (SIGTERM, SIGINT, SIGHUP), turned into a
// call on the UI thread: the first asks the session to end as a close would, a second
// ends the process at once (the callback is told which one it is).
//
// One per process. Threads: created and destroyed on the UI thread; the handler only
// writes one byte into a pipe (errno kept, the system call made directly, so that no
// interposed library function runs inside a signal).

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace zep::client {

class SignalWatch final : public QObject {
  public:
    // onSignal(count): count is 1 for the first signal, 2 and more for later ones.
    explicit SignalWatch(std::function<void(int count)> onSignal, QObject* parent = nullptr);
    ~SignalWatch() override;

    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

  private:
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int count_ = 0;
};

}  // namespace zep::client
