// The Secret Service copy of the user's key (libsecret), and the user's box.

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "common/text/hex.h"
#include "platform/base/paths.h"
#include "platform/secrets/secrets.h"

namespace zep::platform {

namespace {

constexpr auto kCallTimeout = std::chrono::seconds(10);
constexpr char kPurpose[] = "purpose";
constexpr char kPurposeValue[] = "user-key";
constexpr char kLabel[] = "Zep client data protection key";

const SecretSchema* keySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "net.zep.Client.UserKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = kPurpose;
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Cancels a libsecret call that has not finished in time: a session bus that accepts
// the connection but never answers must not freeze the caller.
class Deadline {
  public:
    Deadline() : cancellable_(g_cancellable_new()), thread_([this] { watch(); }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

  private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, kCallTimeout, [this] { return done_; })) {
            g_cancellable_cancel(cancellable_);
        }
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// The bus the session announces, or the per-user bus socket that systemd sessions
// provide (which GLib finds by itself).
bool sessionBusKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') {
        return false;
    }
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Exactly the key's size in hexadecimal digits. The digits are checked before any
// byte is decoded, so a damaged value leaves no partial key behind.
std::optional<std::string> fromHex(std::string_view text) {
    if (text.size() != 2 * kSecretKeySize || !std::all_of(text.begin(), text.end(), [](char c) {
            return text::HexDigitValue(c) >= 0;
        })) {
        return std::nullopt;
    }
    return text::HexDecodeExact(text);
}

class SecretServiceStore final : public KeyStore {
  public:
    Lookup lookup() override {
        // Without a known session bus GLib would try to start one (autolaunch); we
        // only talk to a bus the session already has.
        if (!sessionBusKnown()) {
            return {};
        }
        Deadline deadline;
        GError* error = nullptr;
        gchar* value =
            secret_password_lookup_sync(keySchema(), deadline.cancellable(), &error, kPurpose,
                                        kPurposeValue, static_cast<const char*>(nullptr));
        if (error) {
            g_error_free(error);
            secret_password_free(value);
            return {};
        }
        if (!value) {
            return {State::Missing, {}};
        }
        auto key = fromHex(value);
        secret_password_free(value);
        // Something under our name that is not a key is left alone, never replaced.
        if (!key) {
            return {};
        }
        return {State::Found, std::move(*key)};
    }

    bool add(std::string_view key) override {
        if (key.size() != kSecretKeySize || lookup().state != State::Missing) {
            return false;
        }
        Deadline deadline;
        GError* error = nullptr;
        std::string text = text::HexEncodeLower(key);
        const gboolean stored = secret_password_store_sync(
            keySchema(), SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(), deadline.cancellable(),
            &error, kPurpose, kPurposeValue, static_cast<const char*>(nullptr));
        secret_password_wipe(text.data());
        if (error) {
            g_error_free(error);
            return false;
        }
        return stored;
    }
};

}  // namespace

std::unique_ptr<KeyStore> secretServiceKeyStore() {
    return std::make_unique<SecretServiceStore>();
}

Secrets& userSecrets() {
    static Secrets secrets(
        secretServiceKeyStore(),
        keyFileStore(configDir().empty() ? std::filesystem::path() : configDir() / "secret.key"));
    return secrets;
}

}  // namespace zep::platform
