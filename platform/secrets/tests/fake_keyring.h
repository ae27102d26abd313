#pragma once
// An in-memory Secret Service whose availability a test switches, to play logins
// with and without a keyring. State outlives the KeyStore objects made from it, as a
// real keyring outlives the processes that use it.

#include <memory>
#include <optional>
#include <string>

#include "platform/secrets/secrets.h"

namespace zep::platform::testing {

struct FakeKeyring {
    bool answers = true;
    std::optional<std::string> key;
    int keysAdded = 0;

    std::unique_ptr<KeyStore> store();
};

class FakeKeyringStore final : public KeyStore {
  public:
    explicit FakeKeyringStore(FakeKeyring& ring) : ring_(ring) {}
    Lookup lookup() override {
        if (!ring_.answers) {
            return {};
        }
        return ring_.key ? Lookup{State::Found, *ring_.key} : Lookup{State::Missing, {}};
    }
    bool add(std::string_view key) override {
        if (!ring_.answers || ring_.key) {
            return false;
        }
        ring_.key = std::string(key);
        ++ring_.keysAdded;
        return true;
    }

  private:
    FakeKeyring& ring_;
};

inline std::unique_ptr<KeyStore> FakeKeyring::store() {
    return std::make_unique<FakeKeyringStore>(*this);
}

}  // namespace zep::platform::testing
