// The data protection against a real Secret Service (gnome-keyring in a private
// D-Bus session, started by with_keyring.sh).

#include <gtest/gtest.h>
#include <libsecret/secret.h>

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
            FAIL() << missing << " is not installed (scripts/bootstrap installs it)";
        }
        ASSERT_NE(std::getenv("ZEP_KEYRING_RUNNING"), nullptr)
            << "runs inside with_keyring.sh, which starts the keyring";
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    }
    Secrets login() { return Secrets(secretServiceKeyStore(), keyFileStore(keyFile)); }

    zep::testing::TempDir dir;
    fs::path keyFile = dir / "zep" / "secret.key";
};

TEST_F(SecretServiceTest, KeyLivesInTheKeyringAloneAndAKeyFileGivesWayToIt) {
    // A login without a Secret Service keeps its key in a file.
    std::string fromFile;
    {
        NoSessionBus noKeyring;
        fromFile = *login().protect("made without a keyring");
        EXPECT_EQ(fromFile[1], Secrets::KeyFile);
    }
    const std::string fileKey = keyFileStore(keyFile)->lookup().key;

    // The keyring holds no key: the file's key is moved there, the file removed.
    EXPECT_EQ(secretServiceKeyStore()->lookup().state, State::Missing);
    const std::string blob = *login().protect("gateway password");
    EXPECT_EQ(blob[1], Secrets::SecretService);
    const KeyStore::Lookup inRing = secretServiceKeyStore()->lookup();
    ASSERT_EQ(inRing.state, State::Found);
    EXPECT_EQ(inRing.key, fileKey);
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(login().unprotect(fromFile), "made without a keyring");
    // The keyring's key is never replaced.
    EXPECT_FALSE(secretServiceKeyStore()->add(std::string(kSecretKeySize, 'x')));
    EXPECT_EQ(secretServiceKeyStore()->lookup().key, inRing.key);

    // Another key file (a login without the keyring made one): its key is retired
    // into the keyring, where its blobs still find it.
    std::string other;
    {
        NoSessionBus noKeyring;
        EXPECT_EQ(login().unprotect(blob), std::nullopt);
        other = *login().protect("other key");
    }
    ASSERT_TRUE(fs::exists(keyFile));
    ASSERT_TRUE(login().protect("y"));
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(login().unprotect(other), "other key");
    EXPECT_EQ(secretServiceKeyStore()->lookup().key, inRing.key);

    // The process-wide box finds the same key and makes no file.
    EXPECT_EQ(userSecrets().unprotect(blob), "gateway password");
    ASSERT_TRUE(userSecrets().protect("x"));
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_CONFIG_HOME")) / "zep" / "secret.key"));
}

// Locks the login collection as a screen locker does; unlocking needs the keyring's
// prompt, which has no display here and fails.
void lockKeyring() {
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr);
    GList* collections = secret_service_get_collections(service);
    ASSERT_NE(collections, nullptr);
    const int locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    ASSERT_EQ(error, nullptr);
    ASSERT_GT(locked, 0);
}

TEST_F(SecretServiceTest, ALockedKeyringIsNeverReplacedByANewKey) {
    const std::string blob = *login().protect("x");
    const std::string key = secretServiceKeyStore()->lookup().key;
    lockKeyring();

    EXPECT_EQ(secretServiceKeyStore()->lookup().state, State::Unavailable);
    Secrets box = login();
    EXPECT_EQ(box.protect("y"), std::nullopt);
    EXPECT_EQ(box.unprotect(blob), std::nullopt);
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_FALSE(secretServiceKeyStore()->add(std::string(kSecretKeySize, 'n')));
}

}  // namespace
}  // namespace zep::platform
