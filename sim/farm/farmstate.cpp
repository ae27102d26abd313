/*
 * Keeps the farm's runtime state behind one mutex. Changed password digests, must-change MsgIDs
 * and auto-login answers go into an INI store under sections keyed by the lower-cased user name;
 * one-time passwords, the last sign-in per address and session tickets live only in maps. Reads
 * fall back to the farm description's values while the store lacks a key, so changePassword
 * overrides the file's digest and must-change flag.
 */
#include "sim/farm/farmstate.h"

#include <cstdio>
#include <random>

namespace zep::sim {

namespace {

// Lowers only ASCII A–Z, matching findUser's comparison, so "Admin" and "ADMIN" both give "admin";
// bytes of non-ASCII UTF-8 letters are left as they are.
std::string userKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

std::string passwordSection(const FarmUser& user) {
    return "Password:" + userKey(user.name);
}

// The "|" separates the user key from the application id within one section name.
std::string autoLoginSection(std::string_view user, std::string_view appId) {
    return "AutoLogin:" + userKey(user) + "|" + std::string(appId);
}

}  // namespace

// With an empty path the store is an in-memory IniDoc and nothing survives a restart; otherwise
// the folder is created first so the file can be written.
FarmState::FarmState(const std::filesystem::path& stateDir) {
    if (stateDir.empty()) {
        store_ = std::make_unique<ini::IniDoc>();
    } else {
        std::filesystem::create_directories(stateDir);
        store_ = std::make_unique<ini::IniFile>(stateDir / "farmstate.ini");
    }
}

std::string FarmState::passwordDigest(const FarmUser& user) const {
    std::lock_guard lock(mutex_);
    // The farm file's digest is the default, so until changePassword writes this section the
    // description's value is returned.
    return store_->readString(passwordSection(user), "Digest", user.passwordDigest);
}

int FarmState::mustChangeMsgId(const FarmUser& user) const {
    std::lock_guard lock(mutex_);
    return store_->readInt(passwordSection(user), "MustChange", user.mustChangeMsgId);
}

void FarmState::changePassword(const FarmUser& user, std::string_view digest) {
    std::lock_guard lock(mutex_);
    store_->writeString(passwordSection(user), "Digest", digest);
    // Writes 0 rather than leaving the key out, because readInt would otherwise fall back to the
    // file's mustChangeMsgId and the flag would come back.
    store_->writeInt(passwordSection(user), "MustChange", 0);
}

std::string FarmState::issueOneTimePassword(const FarmUser& user) {
    // A fixed replacement from the farm file wins; otherwise eight zero-padded random digits, e.g.
    // a draw of 4321 gives "00004321". The generator is thread_local, so it is used before taking
    // the lock.
    std::string password = user.oneTimePassword;
    if (password.empty()) {
        static thread_local std::mt19937 random{std::random_device{}()};
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(random() % 100000000u));
        password = digits;
    }
    std::lock_guard lock(mutex_);
    // Replaces any earlier password of the user, so only the latest one issued is current.
    oneTimePasswords_[userKey(user.name)] = password;
    return password;
}

std::string FarmState::currentOneTimePassword(const FarmUser& user) const {
    std::lock_guard lock(mutex_);
    const auto it = oneTimePasswords_.find(userKey(user.name));
    return it == oneTimePasswords_.end() ? std::string() : it->second;
}

void FarmState::noteSignIn(std::string_view remoteAddr, std::string_view user) {
    std::lock_guard lock(mutex_);
    // A later sign-in from the same address overwrites the earlier user.
    signIns_[std::string(remoteAddr)] = std::string(user);
}

std::string FarmState::lastSignIn(std::string_view remoteAddr) const {
    std::lock_guard lock(mutex_);
    const auto it = signIns_.find(std::string(remoteAddr));
    return it == signIns_.end() ? std::string() : it->second;
}

std::vector<std::pair<std::string, std::string>> FarmState::autoLoginAnswers(
    std::string_view user, std::string_view appId) const {
    std::lock_guard lock(mutex_);
    return store_->values(autoLoginSection(user, appId));
}

void FarmState::storeAutoLoginAnswers(
    std::string_view user, std::string_view appId,
    const std::vector<std::pair<std::string, std::string>>& answers) {
    std::lock_guard lock(mutex_);
    const std::string section = autoLoginSection(user, appId);
    // Erasing first drops answers for rectangles that the new post no longer contains.
    store_->eraseSection(section);
    for (const auto& [rect, answer] : answers) {
        store_->writeString(section, rect, answer);
    }
}

std::string FarmState::newSession(std::string_view user, std::string_view appId) {
    std::lock_guard lock(mutex_);
    char id[16];
    // Post-increment makes the first id "SID00000001"; the modulo keeps eight digits, e.g. counter
    // 42 gives "SID00000042", which fits the 16-byte buffer with its terminator.
    std::snprintf(id, sizeof id, "SID%08u", static_cast<unsigned>(nextSession_++ % 100000000u));
    sessions_[id] = SessionTicket{std::string(user), std::string(appId)};
    return id;
}

std::optional<SessionTicket> FarmState::findSession(std::string_view sessionId) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(std::string(sessionId));
    if (it == sessions_.end()) {
        return std::nullopt;
    }
    // Returns a copy, so the caller holds nothing inside the map after the lock is released.
    return it->second;
}

}  // namespace zep::sim
