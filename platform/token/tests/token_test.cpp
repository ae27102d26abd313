// The token layer against real SoftHSM2 tokens that each test makes in its own token
// folder: softhsm2-util initialises them and pkcs11-tool writes their data items, as
// an administrator would provision a user's token.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/settings.h"
#include "platform/token/token.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::platform {
namespace {

using zep::testing::runProgram;
using zep::testing::writeFile;

// The build fills in these paths, and an empty one means the tool is not installed, which SetUp
// turns into a failure with a hint.
constexpr const char* kSoftHsm = ZEP_SOFTHSM_MODULE;
constexpr const char* kSoftHsmUtil = ZEP_SOFTHSM_UTIL;
constexpr const char* kPkcs11Tool = ZEP_PKCS11_TOOL;
constexpr const char* kPin = "1234";
constexpr const char* kSoPin = "87654321";

// SHA1-HMAC keys below 20 bytes are refused by SoftHSM.
const std::string kKey = "0123456789abcdef0123456789ABCDEF";

// The farm's rule for a type-2 answer: lower-case hex of HMAC-SHA1(key, challenge).
std::string farmAnswer(const std::string& key, const std::string& challenge) {
    // EVP_MAX_MD_SIZE covers any digest; SHA-1 fills 20 bytes, giving a 40-digit answer.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
         &length);
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two hex digits plus the terminating NUL fit hex[3].
        snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

class TokenTest : public ::testing::Test {
  protected:
    // Each test gets its own token folder and config file. SOFTHSM2_CONF points both the
    // command-line tools and the loaded module at them, so tokens made in one test never appear in
    // another.
    void SetUp() override {
        ASSERT_STRNE(kSoftHsm, "") << "softhsm2 is not installed (scripts/bootstrap)";
        ASSERT_STRNE(kSoftHsmUtil, "") << "softhsm2 is not installed (scripts/bootstrap)";
        ASSERT_STRNE(kPkcs11Tool, "") << "opensc is not installed (scripts/bootstrap)";
        std::filesystem::create_directories(dir / "tokens");
        writeFile(dir / "softhsm2.conf", "directories.tokendir = " + (dir / "tokens").string() +
                                             "\nobjectstore.backend = file\nlog.level = ERROR\n");
        setenv("SOFTHSM2_CONF", (dir / "softhsm2.conf").c_str(), 1);
    }
    void TearDown() override { unsetenv("SOFTHSM2_CONF"); }

    // A non-zero exit fails with the tool's output. argv[1] is printed, so argv needs at least two
    // entries.
    void run(const std::vector<std::string>& argv) {
        const auto r = runProgram(argv);
        ASSERT_EQ(r.status, 0) << argv[0] << " " << argv[1] << ": " << r.out << r.err;
    }
    void initToken(const std::string& label) {
        // --free puts the token in the first free slot, with kSoPin for the security officer and
        // kPin for the user.
        run({kSoftHsmUtil, "--init-token", "--free", "--label", label, "--so-pin", kSoPin, "--pin",
             kPin});
    }
    void deleteToken(const std::string& label) {
        run({kSoftHsmUtil, "--delete-token", "--token", label});
    }
    // A private data object, as the provisioning tool writes it.
    void writeItem(const std::string& token, const std::string& label, const std::string& text,
                   const std::string& application = {}) {
        // The files counter gives each item its own source file, so several writes in one test
        // never reuse a name.
        const auto file = dir / ("item-" + std::to_string(files++));
        writeFile(file, text);
        std::vector<std::string> argv{
            kPkcs11Tool, "--module", kSoftHsm,         "--token-label", token,    "--login",
            "--pin",     kPin,       "--write-object", file.string(),   "--type", "data",
            "--label",   label,      "--private"};
        // Without an application label the item has none, which the read test shows is used only
        // as a fallback.
        if (!application.empty()) {
            argv.insert(argv.end(), {"--application-label", application});
        }
        run(argv);
    }
    // The challenge key from known bytes. pkcs11-tool cannot write a generic secret
    // (and one imported as AES is refused for HMAC), so it is created here directly.
    void importKey(const std::string& token, const std::string& value) {
        // The module is loaded locally and finalised before returning, so the token layer's later
        // use starts from an uninitialised module.
        void* lib = dlopen(kSoftHsm, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr);
        CK_FUNCTION_LIST_PTR f = nullptr;
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
        ASSERT_EQ(getList(&f), CKR_OK);
        ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
        // count starts as the array size, and the call sets it to the number of slots that hold a
        // token.
        CK_ULONG count = 16;
        CK_SLOT_ID slots[16];
        ASSERT_EQ(f->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
        bool made = false;
        for (CK_ULONG i = 0; i < count && !made; ++i) {
            CK_TOKEN_INFO info{};
            f->C_GetTokenInfo(slots[i], &info);
            // Token labels are fixed-width and space padded, so trailing spaces are cut before
            // comparing.
            std::string label(reinterpret_cast<char*>(info.label), sizeof info.label);
            if (label.substr(0, label.find_last_not_of(' ') + 1) != token) {
                continue;
            }
            CK_SESSION_HANDLE s = 0;
            // The session is read-write because the key is stored on the token.
            ASSERT_EQ(f->C_OpenSession(slots[i], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                       nullptr, &s),
                      CKR_OK);
            std::string pin = kPin;
            ASSERT_EQ(
                f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()),
                CKR_OK);
            CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
            CK_KEY_TYPE type = CKK_GENERIC_SECRET;
            CK_BBOOL yes = CK_TRUE;
            std::string keyLabel = "challenge";
            std::string bytes = value;
            // The key is a private, sensitive generic secret marked for signing and labelled
            // challenge, so the token can compute the HMAC while the value stays on it.
            CK_ATTRIBUTE templ[] = {
                {CKA_CLASS, &cls, sizeof cls},
                {CKA_KEY_TYPE, &type, sizeof type},
                {CKA_TOKEN, &yes, sizeof yes},
                {CKA_PRIVATE, &yes, sizeof yes},
                {CKA_SENSITIVE, &yes, sizeof yes},
                {CKA_SIGN, &yes, sizeof yes},
                {CKA_LABEL, keyLabel.data(), keyLabel.size()},
                {CKA_VALUE, bytes.data(), bytes.size()},
            };
            CK_OBJECT_HANDLE key = 0;
            EXPECT_EQ(f->C_CreateObject(s, templ, std::size(templ), &key), CKR_OK);
            f->C_Logout(s);
            f->C_CloseSession(s);
            made = true;
        }
        f->C_Finalize(nullptr);
        dlclose(lib);
        // made stays false only when no token carries the label.
        ASSERT_TRUE(made) << "no token " << token;
    }

    zep::testing::TempDir dir;
    int files = 0;
};

TEST_F(TokenTest, ReadsItemsByLabelWithinTheApplication) {
    initToken("user token");
    // Same-labelled items of another application and of none, written first, lose to
    // the one of the application.
    writeItem("user token", "item1", "mallory", "OtherApp");
    writeItem("user token", "item1", "nobody");  // no application: only a fallback
    writeItem("user token", "item2", "s3cret");
    // The MingwahPKCSV3 item1 wins over the earlier mallory and nobody, while item2 has no
    // application and is still read as the fallback.
    writeItem("user token", "item1", "alice", "MingwahPKCSV3");

    const TokenDevice device(kSoftHsm);
    EXPECT_EQ(device.deviceName(0), "user token");
    EXPECT_EQ(device.deviceName(1), "") << "the uninitialised slot is no device";

    // The default module, p11-kit's proxy, offers SoftHSM's tokens among any others
    // the machine has registered.
    {
        const TokenDevice proxy(defaultTokenModule());
        bool proxied = false;
        // Every one of the kTokenDeviceSlots indices is checked, since the proxy may list other
        // tokens before SoftHSM's.
        for (int i = 0; i < kTokenDeviceSlots; ++i) {
            proxied = proxied || proxy.deviceName(i) == "user token";
        }
        EXPECT_TRUE(proxied) << defaultTokenModule();
    }

    const auto read = readTokenCredentials(kSoftHsm, kPin);
    EXPECT_EQ(tokenResultName(read.result), tokenResultName(TokenResult::Ok));
    EXPECT_EQ(read.userName, "alice");
    EXPECT_EQ(read.password, "s3cret");
}

TEST_F(TokenTest, EachFailureHasItsOwnResult) {
    initToken("user token");
    writeItem("user token", "item1", "alice");
    // item2 exists only under OtherApp, so the right PIN still gives ItemMissing; an item of
    // another application is not a fallback.
    writeItem("user token", "item2", "s3cret", "OtherApp");  // not in MingwahPKCSV3

    struct Case {
        std::string module;
        std::string pin;
        TokenResult expected;
    } cases[] = {
        {kSoftHsm, "", TokenResult::NoPin},
        {kSoftHsm, "9999", TokenResult::WrongPin},
        {kSoftHsm, kPin, TokenResult::ItemMissing},
        {(dir / "missing.so").string(), kPin, TokenResult::NoModule},
    };
    // Every failure also leaves userName and password empty.
    for (const auto& c : cases) {
        const auto read = readTokenCredentials(c.module, c.pin);
        EXPECT_EQ(tokenResultName(read.result), tokenResultName(c.expected))
            << c.module << " PIN '" << c.pin << "'";
        EXPECT_EQ(read.userName, "");
        EXPECT_EQ(read.password, "");
    }
}

TEST_F(TokenTest, PresenceFollowsTheTokenFolder) {
    // Before any token is initialised the folder holds none, so both reads report NoToken.
    EXPECT_FALSE(tokenPresent(kSoftHsm));
    EXPECT_EQ(tokenResultName(readTokenCredentials(kSoftHsm, kPin).result),
              tokenResultName(TokenResult::NoToken));
    EXPECT_EQ(tokenResultName(answerTokenChallenge(kSoftHsm, kPin, "00FF").result),
              tokenResultName(TokenResult::NoToken));

    using Change = TokenPresenceWatch::Change;
    // The watch starts while no token exists, and poll reports each change once, then None until
    // the next one.
    TokenPresenceWatch watch(kSoftHsm);
    EXPECT_EQ(watch.poll(), Change::None);
    initToken("user token");
    EXPECT_TRUE(tokenPresent(kSoftHsm));
    EXPECT_EQ(watch.poll(), Change::Inserted);
    EXPECT_EQ(watch.poll(), Change::None);
    EXPECT_TRUE(watch.present());
    deleteToken("user token");
    EXPECT_FALSE(tokenPresent(kSoftHsm));
    EXPECT_EQ(watch.poll(), Change::Removed);
    EXPECT_FALSE(watch.present());
}

TEST_F(TokenTest, LongItemsAreCutAtWholeCharacters) {
    initToken("user token");
    std::string longName;
    for (int i = 0; i < 300; ++i) {
        longName += "\xe5\xbc\xa0";  // one CJK character, three bytes
    }
    writeItem("user token", "item1", longName);
    writeItem("user token", "item2", std::string("pw\0tail", 7));

    const auto read = readTokenCredentials(kSoftHsm, kPin);
    ASSERT_EQ(tokenResultName(read.result), tokenResultName(TokenResult::Ok));
    // 300 three-byte characters make 900 bytes, and the read keeps kTokenItemMaxChars whole
    // characters, which is 3 × kTokenItemMaxChars bytes.
    EXPECT_EQ(read.userName, longName.substr(0, 3 * kTokenItemMaxChars));
    // The password item has a NUL after pw, and only the bytes before it count.
    EXPECT_EQ(read.password, "pw");
}

TEST_F(TokenTest, ChallengeResponseIsWhatTheFarmChecks) {
    initToken("ikey");
    writeItem("ikey", "item2", "bob", "Web Office");
    importKey("ikey", kKey);

    // answer.password is the HMAC of the challenge's characters as given, such as the four bytes
    // of the text 1A2B. The user name comes from item2 of the Web Office application.
    for (const std::string challenge : {"1A2B", "FFFE", "0000"}) {
        const auto answer = answerTokenChallenge(kSoftHsm, kPin, challenge);
        ASSERT_EQ(tokenResultName(answer.result), tokenResultName(TokenResult::Ok));
        EXPECT_EQ(answer.password, farmAnswer(kKey, challenge)) << challenge;
        EXPECT_EQ(answer.userName, "bob");
    }
    // The wrong PIN 0000 gives WrongPin, and an empty PIN is refused as NoPin.
    EXPECT_EQ(tokenResultName(answerTokenChallenge(kSoftHsm, "0000", "1A2B").result),
              tokenResultName(TokenResult::WrongPin));
    EXPECT_EQ(tokenResultName(answerTokenChallenge(kSoftHsm, "", "1A2B").result),
              tokenResultName(TokenResult::NoPin));
}

TEST_F(TokenTest, ChallengeWithoutKeyFails) {
    initToken("ikey");
    writeItem("ikey", "item2", "bob");
    // Without a challenge key the item is found, but no answer can be made.
    const auto answer = answerTokenChallenge(kSoftHsm, kPin, "1A2B");
    EXPECT_EQ(tokenResultName(answer.result), tokenResultName(TokenResult::ChallengeFailed));
    EXPECT_EQ(answer.password, "");
}

// What SoftHSM cannot show: each failure of the fake module's calls becomes its own
// result, and every path leaves no session, login, search or initialisation behind.
TEST(TokenFailures, FakeModuleFailuresAndCleanUp) {
    // dlopen returns the same copy the token layer later opens by this path, so fail and leftovers
    // act on the state its calls see.
    void* fake = dlopen(ZEP_FAKE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr) << dlerror();
    auto fail =
        reinterpret_cast<void (*)(const char*, unsigned long)>(dlsym(fake, "zep_fake_token_fail"));
    auto leftovers = reinterpret_cast<int (*)()>(dlsym(fake, "zep_fake_token_leftovers"));
    ASSERT_TRUE(fail != nullptr && leftovers != nullptr);

    enum Method { Read, Challenge };
    struct Case {
        const char* call;
        CK_RV rv;
        Method method;
        // The same error maps differently by call. CKR_DEVICE_ERROR from opening a session gives
        // OpenFailed, but from session info it gives ApplicationFailed. Removal gives NoToken
        // whichever call reports it. ready logs in without reaching the user state and gives
        // NotReady.
        TokenResult expected;
    } cases[] = {
        {"C_OpenSession", CKR_DEVICE_ERROR, Read, TokenResult::OpenFailed},
        {"C_OpenSession", CKR_TOKEN_NOT_PRESENT, Challenge, TokenResult::NoToken},
        {"C_GetSessionInfo", CKR_DEVICE_ERROR, Read, TokenResult::ApplicationFailed},
        {"C_GetSessionInfo", CKR_DEVICE_REMOVED, Challenge, TokenResult::NoToken},
        {"C_Login", CKR_PIN_LOCKED, Read, TokenResult::PinLocked},
        {"C_Login", CKR_PIN_INCORRECT, Challenge, TokenResult::WrongPin},
        {"C_Login", CKR_DEVICE_REMOVED, Challenge, TokenResult::NoToken},
        {"ready", CKR_OK, Read, TokenResult::NotReady},
        {"C_FindObjectsInit", CKR_DEVICE_REMOVED, Read, TokenResult::NoToken},
        {"", CKR_OK, Read, TokenResult::ItemMissing},
        {"", CKR_OK, Challenge, TokenResult::ChallengeFailed},
    };
    for (const auto& c : cases) {
        fail(c.call, c.rv);
        const auto got = c.method == Read ? readTokenCredentials(ZEP_FAKE_MODULE, kPin)
                                          : answerTokenChallenge(ZEP_FAKE_MODULE, kPin, "1A2B");
        EXPECT_EQ(tokenResultName(got.result), tokenResultName(c.expected))
            << c.call << " " << c.rv << (c.method == Read ? " read" : " challenge");
        // The check runs after every case, so any path that leaves a session, login, search or
        // initialisation open shows here.
        EXPECT_EQ(leftovers(), 0) << c.call << " " << c.rv;
    }
    // With the failure cleared, tokenPresent sees the fake's single slot, and presence checking
    // must also leave nothing behind.
    fail("", CKR_OK);
    EXPECT_TRUE(tokenPresent(ZEP_FAKE_MODULE));
    EXPECT_EQ(leftovers(), 0);
    dlclose(fake);
}

TEST(TokenSettings, ModuleFromSettingsOrProxy) {
    zep::testing::TempDir dir;
    // Module under [Token] names the library to load; an empty value falls back to
    // defaultTokenModule.
    writeFile(dir / "ZepClient.ini", "[Token]\nModule=/opt/vendor/libtoken.so\n");
    EXPECT_EQ(
        tokenModule(SettingsFile(SettingsPlaces{{}, dir / "ZepClient.ini", dir / "ZepClient.ini"})),
        "/opt/vendor/libtoken.so");
    writeFile(dir / "empty.ini", "[Token]\nModule=\n");
    EXPECT_EQ(tokenModule(SettingsFile(SettingsPlaces{{}, dir / "empty.ini", dir / "empty.ini"})),
              defaultTokenModule());
    EXPECT_NE(defaultTokenModule(), "");
}

}  // namespace
}  // namespace zep::platform
