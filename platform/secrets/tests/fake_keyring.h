#pragma once
// An in-memory Secret Service whose presence a test switches, to play logins with
// and without a keyring, and with a locked one. State outlives the KeyStore objects
// made from it, as a real keyring outlives the processes that use it.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/secrets/secrets.h"

namespace zep::platform::testing {

struct FakeKeyring {
    bool answers = true;  // false: no Secret Service on the bus in this login
    bool locked = false;  // there, but its prompt is dismissed
    std::optional<std::string> key;
    std::map<std::string, std::string> retired;  // by key id
    int keysAdded = 0;

    std::unique_ptr<KeyStore> store();
};

class FakeKeyringStore final : public KeyStore {
  public:
    explicit FakeKeyringStore(FakeKeyring& ring) : ring_(ring) {}
    Lookup lookup() override {
        if (!ring_.answers) {
            return {State::Absent, {}};
        }
        if (ring_.locked) {
            return {};
        }
        return ring_.key ? Lookup{State::Found, *ring_.key} : Lookup{State::Missing, {}};
    }
    bool add(std::string_view key) override {
        if (lookup().state != State::Missing) {
            return false;
        }
        ring_.key = std::string(key);
        ++ring_.keysAdded;
        return true;
    }
    bool retire(std::string_view key, std::string_view id) override {
        if (!ring_.answers || ring_.locked) {
            return false;
        }
        return ring_.retired.emplace(std::string(id), std::string(key)).first->second == key;
    }
    std::optional<std::string> retired(std::string_view id) override {
        const auto it = ring_.retired.find(std::string(id));
        if (!ring_.answers || ring_.locked || it == ring_.retired.end()) {
            return std::nullopt;
        }
        return it->second;
    }

  private:
    FakeKeyring& ring_;
};

inline std::unique_ptr<KeyStore> FakeKeyring::store() {
    return std::make_unique<FakeKeyringStore>(*this);
}

}  // namespace zep::platform::testing
