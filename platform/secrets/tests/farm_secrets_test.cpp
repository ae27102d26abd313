// The farm storage with the real data protection: what lands on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/encoding/base64.h"
#include "common/farm/address.h"
#include "common/farm/store.h"
#include "common/ini/ini.h"
#include "common/text/hex.h"
#include "platform/secrets/secrets.h"
#include "platform/secrets/tests/fake_keyring.h"
#include "testing/tempdir.h"

namespace zep::platform {
namespace {

namespace fs = std::filesystem;
using farm::TFarm;

// Each test saves a farm through FarmStore into data, while Secrets keeps its key file under
// config, so a scan of both folders covers everything written.
class FarmSecretsTest : public ::testing::Test {
  protected:
    // The keyring starts silent, so the first save creates the key file; the third test later
    // switches the keyring on to make that file give way.
    FarmSecretsTest() { ring.answers = false; }

    TFarm farmWithSecrets() const {
        TFarm f;
        f.FarmName = "Farm1";
        f.Farmprotocol = "http";
        f.FarmHost = "gw.example";
        f.FarmPort = 80;
        f.UserName = "alice";
        f.PassWord = kPassword;
        f.Auth_Type = farm::AuthTokenStored;
        f.DefaultAppID = "APP00000001";
        f.PIN = encoding::Base64Encode(kPin);
        f.Proxy = {farm::ProxySocks5, "socks.example", 1080, "bob", kProxyPassword};
        return f;
    }

    static constexpr char kPassword[] = "Tr0ub4dor&3";
    static constexpr char kPin[] = "824613";
    static constexpr char kProxyPassword[] = "hunter2-proxy";

    zep::testing::TempDir data;
    zep::testing::TempDir config;
    testing::FakeKeyring ring;
    // Members are built in declaration order: ring must exist before ring.store() is taken, and
    // secrets before store holds a reference to it.
    Secrets secrets{ring.store(), keyFileStore(config / "secret.key")};
    farm::FarmStore store{data.path(), secrets};
};

TEST_F(FarmSecretsTest, SecretsNeverReachTheDiskInClear) {
    const TFarm f = farmWithSecrets();
    ASSERT_TRUE(store.saveFarm(f));
    TFarm loaded;
    store.loadFarm(loaded, farm::FarmAddress(f));
    EXPECT_EQ(loaded, f);

    for (const std::string& clear :
         {std::string(kPassword), std::string(kPin), f.PIN, std::string(kProxyPassword)}) {
        // Each secret is also searched for hex-encoded, the form blobs take in INI values, so a
        // stored copy of the clear bytes would be found either way.
        for (const std::string& form : {clear, text::HexEncode(clear)}) {
            for (const fs::path& root : {data.path(), config.path()}) {
                for (const auto& entry : fs::recursive_directory_iterator(root)) {
                    if (entry.is_regular_file()) {
                        EXPECT_EQ(zep::testing::readFile(entry.path()).find(form),
                                  std::string::npos)
                            << form << " in " << entry.path();
                    }
                }
            }
        }
    }
    // Besides the encryption, the farm file must be readable and writable by its owner only, mode
    // 0600.
    EXPECT_EQ(fs::status(store.farmFile(farm::FarmAddress(f))).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FarmSecretsTest, ATamperedSecretReadsAsEmpty) {
    const TFarm f = farmWithSecrets();
    ASSERT_TRUE(store.saveFarm(f));
    ini::IniFile file(store.farmFile(farm::FarmAddress(f)));
    std::string stored = file.readString("Farm", "PassWord");
    ASSERT_FALSE(stored.empty());
    // Changes one character in the middle to 'A', or to 'B' if it already was 'A', so the length
    // stays the same and only the authentication fails.
    stored[stored.size() / 2] = stored[stored.size() / 2] == 'A' ? 'B' : 'A';
    ASSERT_TRUE(file.writeString("Farm", "PassWord", stored));

    TFarm loaded;
    store.loadFarm(loaded, farm::FarmAddress(f));
    // A password that fails to open loads as empty, while the other secrets of the same file still
    // load unchanged.
    EXPECT_EQ(loaded.PassWord, "");
    EXPECT_EQ(loaded.PIN, f.PIN);
    EXPECT_EQ(loaded.Proxy.ProxyPwd, kProxyPassword);
}

// A key file made in a login without a keyring meets a keyring that holds another
// key: the farm's secrets are re-protected with the keyring's key before the file
// goes, so they open in logins that only have the keyring.
TEST_F(FarmSecretsTest, AKeyFileGivingWayToTheKeyringReprotectsEveryStoredSecret) {
    const TFarm f = farmWithSecrets();
    ASSERT_TRUE(store.saveFarm(f));
    const fs::path keyFile = config / "secret.key";
    const fs::path farmFile = store.farmFile(farm::FarmAddress(f));
    const std::string before = zep::testing::readFile(farmFile);
    ring.answers = true;
    // From here the keyring answers and holds a key of all 'r' bytes, different from the one in
    // the key file.
    ring.key = std::string(kSecretKeySize, 'r');

    // A walk that cannot write everything back leaves the file and its key.
    {
        // This converter always reports failure: protect still succeeds, but nothing may be
        // retired and the key file must stay.
        Secrets failing(ring.store(), keyFileStore(keyFile),
                        [](const BlobConverter&) { return false; });
        ASSERT_TRUE(failing.protect("x"));
        EXPECT_TRUE(fs::exists(keyFile));
        EXPECT_TRUE(ring.retired.empty());
    }

    Secrets desktop(ring.store(), keyFileStore(keyFile), [&](const BlobConverter& convert) {
        return reprotectIniFiles(data.path(), convert);
    });
    // Byte 1 of a blob names the store its key came from; here the keyring seals, after the walk
    // has re-protected the farm file.
    ASSERT_EQ(desktop.protect("x")->at(1), Secrets::SecretService);
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(ring.retired.size(), 1u);
    EXPECT_NE(zep::testing::readFile(farmFile), before);
    EXPECT_EQ(fs::status(farmFile).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);

    // With the retired key gone too, only the keyring's key is left to open them.
    ring.retired.clear();
    Secrets ringOnly(ring.store(), keyFileStore(keyFile));
    TFarm loaded;
    farm::FarmStore(data.path(), ringOnly).loadFarm(loaded, farm::FarmAddress(f));
    EXPECT_EQ(loaded, f);
}

}  // namespace
}  // namespace zep::platform
