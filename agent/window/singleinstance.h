#pragma once
// One agent per user. The first agent holds a lock file in the runtime folder and
// listens on a local socket beside it; a second start finds the lock taken, asks the
// first one through the socket to show its window, and ends.
//
// The lock (flock, O_CLOEXEC so that programs the agent starts do not inherit it)
// goes with the process, whatever way it ends; a socket file left by a dead agent is
// replaced by the next one.

#include <QObject>
#include <filesystem>
#include <functional>

class QLocalServer;

namespace zep::agent::window {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // folder: where the lock and the socket live (the runtime folder).
    explicit SingleInstance(std::filesystem::path folder);
    ~SingleInstance() override;

    // True when this process is the first agent; it then listens for later starts.
    bool acquire();
    // For a later start: asks the first agent to show its window. False when it
    // could not be reached.
    bool askFirstToShow() const;

    std::function<void()> onShowRequested;

  private:
    std::filesystem::path folder_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace zep::agent::window
