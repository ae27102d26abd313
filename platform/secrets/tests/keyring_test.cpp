// The data protection against a real Secret Service (gnome-keyring in a private
// D-Bus session, started by with_keyring.sh).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/secrets/secrets.h"
#include "testing/tempdir.h"

namespace zep::platform {
namespace {

namespace fs = std::filesystem;
using State = KeyStore::State;

// Plays a login whose session has no keyring.
class NoSessionBus {
  public:
    NoSessionBus() : saved_(std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~NoSessionBus() { setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1); }

  private:
    std::string saved_;
};

class SecretServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* missing = std::getenv("ZEP_KEYRING_MISSING")) {
            GTEST_SKIP() << missing << " is not installed";
        }
        ASSERT_NE(std::getenv("ZEP_KEYRING_RUNNING"), nullptr)
            << "runs inside with_keyring.sh, which starts the keyring";
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    }
    Secrets login() { return Secrets(secretServiceKeyStore(), keyFileStore(keyFile)); }

    zep::testing::TempDir dir;
    fs::path keyFile = dir / "zep" / "secret.key";
};

TEST_F(SecretServiceTest, KeyLivesInTheKeyringWithACopyEveryLoginCanRead) {
    EXPECT_EQ(secretServiceKeyStore()->lookup().state, State::Missing);

    const std::string blob = *login().protect("gateway password");
    EXPECT_EQ(blob[1], Secrets::SecretService);
    const KeyStore::Lookup inRing = secretServiceKeyStore()->lookup();
    ASSERT_EQ(inRing.state, State::Found);
    EXPECT_EQ(keyFileStore(keyFile)->lookup().key, inRing.key);
    // The keyring's key is never replaced.
    EXPECT_FALSE(secretServiceKeyStore()->add(std::string(kSecretKeySize, 'x')));
    EXPECT_EQ(secretServiceKeyStore()->lookup().key, inRing.key);

    {
        NoSessionBus noKeyring;
        EXPECT_EQ(login().unprotect(blob), "gateway password");
    }

    // A lost key file comes back from the keyring.
    fs::remove(keyFile);
    EXPECT_EQ(login().unprotect(blob), "gateway password");
    ASSERT_TRUE(login().protect("again"));
    EXPECT_EQ(keyFileStore(keyFile)->lookup().key, inRing.key);

    // The process-wide box finds the same key and puts its own file copy beside it.
    EXPECT_EQ(userSecrets().unprotect(blob), "gateway password");
    const fs::path userFile = fs::path(std::getenv("XDG_CONFIG_HOME")) / "zep" / "secret.key";
    ASSERT_TRUE(userSecrets().protect("x"));
    EXPECT_EQ(keyFileStore(userFile)->lookup().key, inRing.key);
}

}  // namespace
}  // namespace zep::platform
