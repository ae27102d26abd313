/*
 * Exercises Secrets, which seals strings into blobs and opens them again, against a FakeKeyring
 * and a key file in a temporary folder. It also exercises the Secret Service store and the
 * process-wide userSecrets() under chosen session-bus settings. Each login() builds a fresh
 * Secrets over the same keyring state and key-file path, so a run of logins plays separate
 * processes of one user. The tests follow the key's life: it is made in the file or the keyring,
 * moved or retired from the file into the keyring, waited for while locked, and never replaced
 * when unusable. Blobs held in INI values are rewritten by reprotectIniFiles.
 */
#include "platform/secrets/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "common/text/hex.h"
#include "platform/secrets/tests/fake_keyring.h"
#include "testing/tempdir.h"

namespace zep::platform {
namespace {

namespace fs = std::filesystem;
using State = KeyStore::State;
using zep::testing::readFile;
using zep::testing::writeFile;

// Example: the 9-byte clear text of the first test (its UTF-8 ä takes two bytes) seals into a blob
// of 9 + 38 = 47 bytes.
constexpr size_t kOverhead = 38;  // header, nonce and tag around the cipher text

class SecretsTest : public ::testing::Test {
  protected:
    // One "login": a fresh process's view of the same keyring and key file.
    Secrets login() { return Secrets(ring.store(), keyFileStore(keyFile)); }
    // Reads the key through a new key-file store, as another process would, and flags a missing
    // key without stopping the test.
    std::string fileKey() {
        const auto found = keyFileStore(keyFile)->lookup();
        EXPECT_EQ(found.state, State::Found);
        return found.key;
    }

    zep::testing::TempDir dir;
    fs::path keyFile = dir / "zep" / "secret.key";
    testing::FakeKeyring ring;
};

TEST_F(SecretsTest, BlobsAreSealedWithAFreshNonceAndOpenAgain) {
    ring.answers = false;
    Secrets box = login();
    // Holds a two-byte UTF-8 character, so a byte-exact round trip of non-ASCII text is checked.
    const std::string clear = "p\xC3\xA4ssword";
    const auto a = box.protect(clear);
    const auto b = box.protect(clear);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), clear.size() + kOverhead);
    // Sealing the same text twice must give different blobs, which a fresh nonce per call brings
    // about.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->find(clear), std::string::npos);
    EXPECT_EQ(box.unprotect(*a), clear);
    EXPECT_EQ(box.unprotect(*b), clear);
    EXPECT_EQ(box.unprotect(*box.protect("")), "");
    EXPECT_EQ(login().unprotect(*a), clear);  // the next login reads it too
}

TEST_F(SecretsTest, DamagedOrForeignBlobsOpenToNothing) {
    ring.answers = false;
    Secrets box = login();
    const std::string blob = *box.protect("secret");
    // Flipping the lowest bit of any single byte, header included, must make the blob fail to
    // open.
    for (size_t i = 0; i < blob.size(); ++i) {
        std::string damaged = blob;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        EXPECT_EQ(box.unprotect(damaged), std::nullopt) << "byte " << i;
    }
    // Every shorter prefix, down to the empty string, must fail, and so must one extra trailing
    // byte.
    for (size_t n = 0; n < blob.size(); ++n) {
        EXPECT_EQ(box.unprotect(blob.substr(0, n)), std::nullopt) << "length " << n;
    }
    EXPECT_EQ(box.unprotect(blob + "x"), std::nullopt);

    zep::testing::TempDir otherUser;
    testing::FakeKeyring otherRing;
    // A second user with its own keyring and key file holds another key, so it cannot open this
    // blob.
    Secrets other(otherRing.store(), keyFileStore(otherUser / "secret.key"));
    EXPECT_EQ(other.unprotect(blob), std::nullopt);
}

TEST_F(SecretsTest, KeyFileIsPrivateAndHoldsTheKeyAsHex) {
    ring.answers = false;
    ASSERT_TRUE(login().protect("x"));
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(keyFile.parent_path()).permissions() & fs::perms::mask,
              fs::perms::owner_all);
    const std::string text = readFile(keyFile);
    // 64 lowercase hex digits and a newline: the key is 32 bytes, stored as text.
    EXPECT_EQ(text.size(), 65u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef\n"), std::string::npos);
    // Nothing but the key file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFile.parent_path()), {}), 1);
}

TEST_F(SecretsTest, WithAKeyringTheKeyLivesThereAlone) {
    // The fake answers but holds no key yet, so the first login adds one to the keyring and writes
    // no file.
    const std::string first = *login().protect("one");
    EXPECT_EQ(first[1], Secrets::SecretService);
    ASSERT_TRUE(ring.key);
    EXPECT_FALSE(fs::exists(keyFile));

    // A login without a Secret Service cannot reach it and keeps its own key file.
    ring.answers = false;
    Secrets noKeyring = login();
    EXPECT_EQ(noKeyring.unprotect(first), std::nullopt);
    const std::string second = *noKeyring.protect("two");
    EXPECT_EQ(second[1], Secrets::KeyFile);

    // Back with the keyring: the file's key is retired into it, the file removed.
    ring.answers = true;
    Secrets again = login();
    ASSERT_TRUE(again.protect("three"));
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(again.unprotect(first), "one");
    EXPECT_EQ(again.unprotect(second), "two");
    // Only the first login added a key; the file's key went in through retire, which does not
    // count as an added key.
    EXPECT_EQ(ring.keysAdded, 1);
}

TEST_F(SecretsTest, AKeyFileIsMovedIntoAKeyringThatAppears) {
    ring.answers = false;
    const std::string blob = *login().protect("x");
    const std::string key = fileKey();

    // The keyring answers and holds no key: it takes the file's, the file goes.
    ring.answers = true;
    Secrets box = login();
    EXPECT_EQ(box.unprotect(blob), "x");
    EXPECT_EQ(box.protect("y")->at(1), Secrets::SecretService);
    // An empty keyring takes the file's key itself, so blobs sealed with the file keep opening
    // through the keyring's current key.
    EXPECT_EQ(ring.key, key);
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(login().unprotect(blob), "x");

    // The same key in both stores (a copy an older version kept): only the file goes.
    ASSERT_TRUE(keyFileStore(keyFile)->add(key));
    ASSERT_TRUE(login().protect("z"));
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(ring.keysAdded, 1);
}

TEST_F(SecretsTest, ALockedKeyringIsWaitedForNeverReplaced) {
    ring.key = std::string(kSecretKeySize, 'r');
    const std::string blob = *login().protect("in the keyring");
    // A locked ring makes the fake answer with a default Lookup, neither Found nor Missing.
    ring.locked = true;

    Secrets box = login();
    // While the ring is locked, protect fails rather than making a key file or a new keyring key.
    EXPECT_EQ(box.protect("x"), std::nullopt);
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(ring.keysAdded, 0);

    // Unlocked later: the same process asks again and finds the key.
    ring.locked = false;
    // The same box asks the keyring again on its next call, so a lifted lock needs no new process.
    EXPECT_EQ(box.protect("x")->at(1), Secrets::SecretService);
    EXPECT_EQ(box.unprotect(blob), "in the keyring");
    EXPECT_EQ(*ring.key, std::string(kSecretKeySize, 'r'));

    // A key file that already exists serves while the keyring stays locked.
    ring.locked = true;
    // A key of all 'f' bytes is written to the file while the keyring is locked, and the file
    // serves. Once the keyring opens, that key is retired there and the file removed.
    ASSERT_TRUE(keyFileStore(keyFile)->add(std::string(kSecretKeySize, 'f')));
    const std::string fromFile = *login().protect("file");
    EXPECT_EQ(fromFile[1], Secrets::KeyFile);
    ring.locked = false;
    ASSERT_TRUE(login().protect("y"));
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(login().unprotect(fromFile), "file");
}

TEST_F(SecretsTest, AnUnusableKeyFileIsNeverReplaced) {
    fs::create_directories(keyFile.parent_path());
    writeFile(keyFile, "not a key\n");
    // This is tried with a silent keyring and with one that answers but holds no key. The
    // unreadable file blocks both, and neither store gets a new key.
    for (const bool answers : {false, true}) {
        ring.answers = answers;
        EXPECT_EQ(login().protect("x"), std::nullopt) << answers;
    }
    EXPECT_EQ(readFile(keyFile), "not a key\n");
    EXPECT_FALSE(ring.key);

    // A keyring that holds the key still serves; the file stays as it is.
    ring.key = std::string(kSecretKeySize, 'k');
    const auto blob = login().protect("x");
    ASSERT_TRUE(blob);
    EXPECT_EQ(login().unprotect(*blob), "x");
    EXPECT_EQ(readFile(keyFile), "not a key\n");
}

TEST_F(SecretsTest, KeyFileOfAnotherOwnerOrWithWidePermissions) {
    ring.answers = false;
    ASSERT_TRUE(login().protect("x"));
    fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
    // Too-wide permissions are narrowed back to 0600 by the lookup, which still finds the key.
    EXPECT_EQ(keyFileStore(keyFile)->lookup().state, State::Found);
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);

    // Handing the file to another user id only works as root; elsewhere the rest of the test is
    // skipped.
    if (::chown(keyFile.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "changing a file's owner needs root";
    }
    // Someone else's key could be read by them, and so could our secrets.
    EXPECT_EQ(keyFileStore(keyFile)->lookup().state, State::Unavailable);
    EXPECT_EQ(login().protect("y"), std::nullopt);
}

TEST_F(SecretsTest, IniValuesHoldingBlobsOfTheOldKeyAreRewritten) {
    ring.answers = false;
    Secrets box = login();
    const std::string blob = *box.protect("secret");
    const std::string hex = text::HexEncode(blob);
    // Valid hex of 40 bytes that is no blob of this key; the converter would refuse it, so it must
    // stay as written.
    const std::string other = text::HexEncode(std::string(40, 'q'));  // hex, not a blob
    zep::testing::TempDir data;
    fs::create_directories(data / "farm]80");
    const fs::path ini = data / "farm]80" / "Farm.ini";
    writeFile(ini, "[Farm]\r\nPassWord=" + hex + "\r\nOther=" + other + "\r\nName=x\r\n");
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
    zep::testing::TempDir outside;
    writeFile(outside / "Linked.ini", "[A]\nPassWord=" + hex + "\n");
    fs::create_symlink(outside / "Linked.ini", data / "Linked.ini");
    writeFile(data / "notes.txt", "PassWord=" + hex + "\n");

    // The converter gets the decoded bytes of a value and returns their replacement, or nothing to
    // leave the value alone.
    const BlobConverter replace = [&](std::string_view b) -> std::optional<std::string> {
        if (b != blob) {
            return std::nullopt;
        }
        return std::string("NEW");
    };
    ASSERT_TRUE(reprotectIniFiles(data.path(), replace));
    // Only the matching value changes; CRLF line endings, the other keys and the file mode stay as
    // they were.
    EXPECT_EQ(readFile(ini), "[Farm]\r\nPassWord=" + text::HexEncode("NEW") + "\r\nOther=" + other +
                                 "\r\nName=x\r\n");
    EXPECT_EQ(fs::status(ini).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    // A symlinked INI pointing outside the data folder and a non-INI file are both left alone, and
    // no temporary file remains beside Farm.ini.
    EXPECT_EQ(readFile(outside / "Linked.ini"), "[A]\nPassWord=" + hex + "\n");
    EXPECT_EQ(readFile(data / "notes.txt"), "PassWord=" + hex + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "farm]80"), {}), 1);
}

// Two processes make the first key: late is built before any key exists and must adopt the key
// another login wrote, not make its own.
TEST_F(SecretsTest, TwoProcessesMakingTheFirstKeyAgree) {
    ring.answers = false;
    Secrets late = login();
    std::string probe = *login().protect("");  // any blob that names the key file
    fs::remove(keyFile);
    // Opening a blob that names the key file makes late look for that file, now removed.
    EXPECT_EQ(late.unprotect(probe), std::nullopt);  // late has now seen no key file

    const std::string early = *login().protect("early");
    const std::string mine = *late.protect("late");
    EXPECT_EQ(late.unprotect(early), "early");
    EXPECT_EQ(login().unprotect(mine), "late");
}

TEST_F(SecretsTest, NowhereToKeepAKey) {
    ring.answers = false;
    // An empty path gives a key-file store with nowhere to write, so a silent keyring leaves no
    // place for a key.
    Secrets box(ring.store(), keyFileStore({}));
    EXPECT_EQ(box.protect("x"), std::nullopt);

    // A keyring alone does: the file copy is only missed in logins without it.
    ring.answers = true;
    Secrets ringOnly(ring.store(), keyFileStore({}));
    const auto blob = ringOnly.protect("x");
    ASSERT_TRUE(blob);
    EXPECT_EQ(ringOnly.unprotect(*blob), "x");
}

TEST(SecretServiceKeyStore, WithoutASessionBusItAnswersAbsentAtOnce) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string restore = saved ? saved : "";
    // An empty address and a socket path that does not exist must both give Absent, and add must
    // refuse; the variable is restored afterwards.
    for (const char* address : {"", "unix:path=/nonexistent/zep-bus"}) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        EXPECT_EQ(secretServiceKeyStore()->lookup().state, State::Absent) << address;
        EXPECT_FALSE(secretServiceKeyStore()->add(std::string(kSecretKeySize, 'k')));
    }
    if (saved) {
        setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

TEST(UserSecrets, KeyFileInTheConfigurationFolderWhenNoKeyringAnswers) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");  // never the real keyring from a test
    const auto blob = userSecrets().protect("x");
    ASSERT_TRUE(blob);
    EXPECT_EQ((*blob)[1], Secrets::KeyFile);
    // Without a bus, the process-wide box keeps its key in XDG_CONFIG_HOME/zep/secret.key with
    // mode 0600.
    const fs::path file = fs::path(std::getenv("XDG_CONFIG_HOME")) / "zep" / "secret.key";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(userSecrets().unprotect(*blob), "x");
}

}  // namespace
}  // namespace zep::platform
