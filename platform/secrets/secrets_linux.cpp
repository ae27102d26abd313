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
// The keyring's own unlock prompt waits for the user to type a password.
constexpr auto kUnlockTimeout = std::chrono::seconds(60);
constexpr char kPurpose[] = "purpose";
constexpr char kKeyId[] = "key-id";
constexpr char kPurposeValue[] = "user-key";
constexpr char kRetiredValue[] = "retired-key";
constexpr char kLabel[] = "Zep client data protection key";
constexpr char kRetiredLabel[] = "Zep client data protection key (retired)";

const SecretSchema* keySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "net.zep.Client.UserKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = kPurpose;
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = kKeyId;
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Cancels a libsecret call that has not finished in time: a session bus that accepts
// the connection but never answers must not freeze the caller.
class Deadline {
  public:
    explicit Deadline(std::chrono::seconds limit = kCallTimeout)
        : limit_(limit), cancellable_(g_cancellable_new()), thread_([this] { watch(); }) {}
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
        if (!wake_.wait_for(lock, limit_, [this] { return done_; })) {
            g_cancellable_cancel(cancellable_);
        }
    }

    std::chrono::seconds limit_;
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

// Errors that say no Secret Service is on the bus, as opposed to one that is there
// and did not answer (locked, dismissed prompt, time-out).
bool noServiceError(const GError* error) {
    if (error->domain == G_IO_ERROR) {
        // The bus itself cannot be reached.
        return error->code != G_IO_ERROR_CANCELLED && error->code != G_IO_ERROR_TIMED_OUT;
    }
    if (error->domain == G_DBUS_ERROR) {
        return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
               error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED ||
               error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
               error->code == G_DBUS_ERROR_FILE_NOT_FOUND || error->code == G_DBUS_ERROR_NO_SERVER;
    }
    return false;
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

template <typename T>
struct GObjectRef {
    T* p = nullptr;
    ~GObjectRef() {
        if (p) {
            g_object_unref(p);
        }
    }
};

class SecretServiceStore final : public KeyStore {
  public:
    Lookup lookup() override { return find(kPurposeValue, ""); }

    bool add(std::string_view key) override {
        if (key.size() != kSecretKeySize || lookup().state != State::Missing) {
            return false;
        }
        return store(key, kPurposeValue, "", kLabel);
    }

    bool retire(std::string_view key, std::string_view id) override {
        const std::string idHex = text::HexEncodeLower(id);
        const Lookup there = find(kRetiredValue, idHex);
        if (there.state == State::Found) {
            return there.key == key;
        }
        return there.state == State::Missing && store(key, kRetiredValue, idHex, kRetiredLabel);
    }

    std::optional<std::string> retired(std::string_view id) override {
        Lookup there = find(kRetiredValue, text::HexEncodeLower(id));
        if (there.state != State::Found) {
            return std::nullopt;
        }
        return std::move(there.key);
    }

  private:
    // The one item with these attributes, unlocked first through the keyring's own
    // prompt when its collection is locked. A keyring that stays locked answers
    // Unavailable, never Missing: the key may well be behind the lock.
    Lookup find(const char* purpose, const std::string& idHex) {
        // Without a known session bus GLib would try to start one (autolaunch); we
        // only talk to a bus the session already has.
        if (!sessionBusKnown()) {
            return {State::Absent, {}};
        }
        GError* error = nullptr;
        GObjectRef<SecretService> service;
        {
            Deadline deadline;
            service.p = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS,
                                                deadline.cancellable(), &error);
        }
        if (!service.p) {
            const bool absent = error && noServiceError(error);
            if (error) {
                g_error_free(error);
            }
            return {absent ? State::Absent : State::Unavailable, {}};
        }
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>(kPurpose), const_cast<char*>(purpose));
        if (!idHex.empty()) {
            g_hash_table_insert(attributes, const_cast<char*>(kKeyId),
                                const_cast<char*>(idHex.c_str()));
        }
        GList* items = nullptr;
        {
            Deadline deadline(kUnlockTimeout);
            items = secret_service_search_sync(
                service.p, keySchema(), attributes,
                static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                deadline.cancellable(), &error);
        }
        g_hash_table_unref(attributes);
        if (error) {
            const bool absent = noServiceError(error);
            g_error_free(error);
            g_list_free_full(items, g_object_unref);
            return {absent ? State::Absent : State::Unavailable, {}};
        }
        Lookup answer{State::Missing, {}};
        if (!items) {
            if (defaultCollectionLocked(service.p)) {
                answer.state = State::Unavailable;
            }
        } else {
            SecretItem* item = static_cast<SecretItem*>(items->data);
            SecretValue* value =
                secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
            answer.state = State::Unavailable;
            if (value) {
                gsize size = 0;
                const gchar* text = secret_value_get(value, &size);
                // Something under our name that is not a key is left alone, never
                // replaced.
                if (auto key = fromHex(std::string_view(text, size))) {
                    answer = {State::Found, std::move(*key)};
                }
                secret_value_unref(value);
            }
        }
        g_list_free_full(items, g_object_unref);
        return answer;
    }

    // A locked default collection hides whether it holds our key.
    static bool defaultCollectionLocked(SecretService* service) {
        Deadline deadline;
        GError* error = nullptr;
        GObjectRef<SecretCollection> collection;
        collection.p = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                        SECRET_COLLECTION_NONE,
                                                        deadline.cancellable(), &error);
        if (error) {
            g_error_free(error);
            return true;
        }
        return collection.p && secret_collection_get_locked(collection.p);
    }

    bool store(std::string_view key, const char* purpose, const std::string& idHex,
               const char* label) {
        Deadline deadline(kUnlockTimeout);
        GError* error = nullptr;
        std::string text = text::HexEncodeLower(key);
        const gboolean stored =
            idHex.empty()
                ? secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, label,
                                             text.c_str(), deadline.cancellable(), &error, kPurpose,
                                             purpose, static_cast<const char*>(nullptr))
                : secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, label,
                                             text.c_str(), deadline.cancellable(), &error, kPurpose,
                                             purpose, kKeyId, idHex.c_str(),
                                             static_cast<const char*>(nullptr));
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
        keyFileStore(configDir().empty() ? std::filesystem::path() : configDir() / "secret.key"),
        [](const BlobConverter& convert) { return reprotectIniFiles(dataDir(), convert); });
    return secrets;
}

}  // namespace zep::platform
