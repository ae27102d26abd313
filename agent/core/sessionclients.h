#pragma once
// The session clients this agent started, and whether sign-out or exit asks first.
//
// The clients run detached: they outlive the agent and are not its children. Each is
// watched through a process handle taken when it started, so a client that ended is
// never mistaken for a later process that got its number.

#include <cstddef>
#include <functional>
#include <vector>

namespace zep::agent {

// How the agent comes to sign out or end.
enum class LeaveReason {
    UserSignOut,  // the user chose Sign Out
    UserExit,     // the user chose Exit
    Automatic,    // the agent's own sign-out (start, dialogs, failed sign-in), an exit for
                  // an update, the end of the desktop session
};

// Whether the agent asks before leaving: only on the user's own Sign Out or Exit, and
// only while a session client it started still runs. Automatic paths never wait for
// an answer. The sessions keep running whatever the answer.
bool asksBeforeLeaving(LeaveReason reason, std::size_t runningClients);

class SessionClients {
  public:
    // Whether one client still runs.
    using Probe = std::function<bool()>;

    // A client started as process `pid`; one that already ended is not kept.
    void add(int pid);
    // A client whose state the probe tells (tests, or a handle taken elsewhere).
    void add(Probe probe);
    // The clients that still run; those that ended are forgotten.
    std::size_t running();

  private:
    std::vector<Probe> clients_;
};

}  // namespace zep::agent
