#pragma once
// What changes while the farm runs: changed passwords, the must-change flags they
// clear, one-time passwords of the current sign-ins, auto-login answers, the session
// ids given out with launch profiles. With a state folder the persistent part is kept
// in "farmstate.ini" there (a restarted simulator still knows a changed password);
// without one it lives in memory.
//
// Thread-safe: the gateway answers requests on several threads.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ini/ini.h"
#include "sim/farm/farmdesc.h"

namespace zep::sim {

struct SessionTicket {
    std::string user;
    std::string appId;
};

class FarmState {
  public:
    // An empty stateDir keeps everything in memory.
    explicit FarmState(const std::filesystem::path& stateDir);

    std::string passwordDigest(const FarmUser& user) const;
    int mustChangeMsgId(const FarmUser& user) const;
    // Stores the new digest and clears the must-change flag.
    void changePassword(const FarmUser& user, std::string_view digest);

    // Type 3: the replacement password of a new sign-in, and the one in force.
    std::string issueOneTimePassword(const FarmUser& user);
    std::string currentOneTimePassword(const FarmUser& user) const;

    // The gateway's idea of who uses a client: the last user who signed in from an
    // address. getautologin carries no user, so this is how it finds one.
    void noteSignIn(std::string_view remoteAddr, std::string_view user);
    std::string lastSignIn(std::string_view remoteAddr) const;

    // FORM_RECT and answer pairs as the client posted them (answers stay encoded).
    std::vector<std::pair<std::string, std::string>> autoLoginAnswers(std::string_view user,
                                                                      std::string_view appId) const;
    void storeAutoLoginAnswers(std::string_view user, std::string_view appId,
                               const std::vector<std::pair<std::string, std::string>>& answers);

    // "SID" and eight digits, counted from 1; the remote side checks it later.
    std::string newSession(std::string_view user, std::string_view appId);
    std::optional<SessionTicket> findSession(std::string_view sessionId) const;

  private:
    mutable std::mutex mutex_;
    std::unique_ptr<ini::Ini> store_;
    std::map<std::string, std::string> oneTimePasswords_;  // by lower-case user name
    std::map<std::string, std::string> signIns_;           // remote address -> user
    std::map<std::string, SessionTicket> sessions_;
    std::uint32_t nextSession_ = 1;
};

}  // namespace zep::sim
