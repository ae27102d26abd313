#pragma once
// One agent per user. The first agent holds the lock "frmClientMain.lock" in the
// runtime folder and opens an endpoint registered as "frmClientMain"; a second start
// finds the lock taken, posts the first one a request to show its window, and ends.
//
// The lock (platform/ipc NamedLock) goes with the process, whatever way it ends, and
// programs the agent starts do not inherit it; a name left by a dead agent finds
// nothing, and the next agent registers it anew.

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ipc/namedlock.h"

namespace zep::platform::ipc {
class Endpoint;
}

namespace zep::agent::window {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // folder: where the lock and the endpoint live (the runtime folder).
    explicit SingleInstance(std::filesystem::path folder);
    ~SingleInstance() override;

    // True when this process is the first agent; it then takes requests of later
    // starts (on this thread's event loop).
    bool acquire();
    // For a later start: asks the first agent to show its window. False when it
    // could not be reached.
    bool askFirstToShow() const;

    std::function<void()> onShowRequested;

  private:
    std::filesystem::path folder_;
    std::optional<platform::ipc::NamedLock> lock_;
    std::unique_ptr<platform::ipc::Endpoint> endpoint_;
};

}  // namespace zep::agent::window
