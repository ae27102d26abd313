#pragma once
// Per-user data protection: what the farm files, the last-launch records, the proxy
// tunnel, the settings export and the updater use to keep secrets on disk so that
// only the same user can read them back.
//
// A blob is AES-256-GCM over the clear bytes with the user's one 256-bit key:
//   [0]      format version, 1
//   [1]      the store the key was taken from: 1 Secret Service, 2 key file
//   [2..9]   key id: the first 8 bytes of SHA-256 over "zep-key-id" and the key
//   [10..21] nonce, random for every blob
//   [22..]   cipher text, then the 16-byte tag; bytes 0..9 are authenticated too
// A blob that is damaged, forged, or made with a key this user does not have
// unprotects to nullopt.
//
// Where the key lives:
//   In the Secret Service when one is on the session bus. Only a login whose session
//   has no Secret Service at all keeps the key in $XDG_CONFIG_HOME/zep/secret.key
//   (mode 0600): a file on disk is readable by anything that runs as the user, the
//   keyring is not while it is locked.
//
// The policy, so that no stored blob is ever orphaned:
//   - There is one current key. A new one is made only when no store holds one: in
//     the keyring when it answers, in the key file only when no Secret Service is on
//     the bus. A keyring that is there but locked (or not answering) is unlocked
//     through its own prompt; while it stays locked nothing is made, protecting fails
//     unless a key file already exists, and the next call asks again.
//   - A key file that exists but cannot be read (damaged, someone else's) is never
//     replaced.
//   - A key file meets a keyring that answers: when the keyring holds no key the
//     file's key is stored there and the file removed; when the keyring holds the same
//     key the file is removed; when it holds another key, every stored secret under
//     the file's key is re-protected with the keyring's key first, the file's key is
//     kept in the keyring as a retired key (blobs the walk cannot reach: exports,
//     other processes that still hold the old key), and only then is the file
//     removed. Any step that fails leaves the file in place, to be tried again.
//   - Unprotecting asks the store named in the blob first, the other one next, then
//     the keyring's retired keys.
//   - Two processes making the first key file at once agree through the file, which
//     is created with an exclusive link: the loser takes the winner's key.
//
// Secret Service calls are skipped when the session has no bus (neither
// DBUS_SESSION_BUS_ADDRESS nor $XDG_RUNTIME_DIR/bus) and are cancelled after a
// deadline (10 seconds; 60 for an unlock prompt), so that a missing or stuck session
// bus never hangs the caller. A keyring that comes up or is unlocked after the first
// call is asked again at the next protect.
//
// Thread-safe. Nothing here writes a log line.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/farm/secretbox.h"

namespace zep::platform {

inline constexpr size_t kSecretKeySize = 32;

// One place that may hold the user's key.
class KeyStore {
  public:
    enum class State {
        Found,        // key holds the 32-byte key
        Missing,      // the store answers and holds no key
        Unavailable,  // it is there but gives no key: locked, not answering, or it
                      // holds something that is not a usable key
        Absent,       // no such store in this login (no Secret Service on the bus)
    };
    struct Lookup {
        State state = State::Unavailable;
        std::string key;
    };

    virtual ~KeyStore() = default;
    virtual Lookup lookup() = 0;
    // Keeps the key when the store holds none. False when it could not, and when it
    // already holds a key: a store's key is never replaced.
    virtual bool add(std::string_view key) = 0;
    // Removes the key, only while it is still `key`. False when it could not.
    virtual bool remove(std::string_view key) {
        (void)key;
        return false;
    }
    // A key that is no longer current, kept so that blobs made with it still open;
    // found again by its id (the 8-byte key id a blob names). Stores that cannot keep
    // one answer false / nullopt.
    virtual bool retire(std::string_view key, std::string_view id) {
        (void)key;
        (void)id;
        return false;
    }
    virtual std::optional<std::string> retired(std::string_view id) {
        (void)id;
        return std::nullopt;
    }
};

// The user's Secret Service (libsecret), default collection.
std::unique_ptr<KeyStore> secretServiceKeyStore();
// Re-protection of stored secrets when a key file's key gives way to the keyring's:
// `convert` gets each stored blob and answers its replacement, or nullopt to leave it.
using BlobConverter = std::function<std::optional<std::string>(std::string_view blob)>;
// Walks the stored secrets; true when every blob that `convert` replaced was written
// back (a store that could not be rewritten answers false and the old key stays).
using StoredSecrets = std::function<bool(const BlobConverter& convert)>;
// The stored secrets of the data folder: the hex values of its INI files (farm files,
// last-launch records), rewritten in place (whole file, same mode, fsync, rename).
// Symbolic links are not followed; files over 1 MiB and folders deeper than four
// levels are left alone.
bool reprotectIniFiles(const std::filesystem::path& folder, const BlobConverter& convert);
// A key file: 64 hexadecimal digits, mode 0600, owned by the user. A file with wider
// permissions is narrowed to 0600 when read; one owned by someone else is unusable.
std::unique_ptr<KeyStore> keyFileStore(std::filesystem::path file);

class Secrets final : public farm::ISecretBox {
  public:
    enum StoreId : unsigned char { SecretService = 1, KeyFile = 2 };

    Secrets(std::unique_ptr<KeyStore> secretService, std::unique_ptr<KeyStore> keyFile,
            StoredSecrets stored = {});
    ~Secrets() override;
    Secrets(const Secrets&) = delete;
    Secrets& operator=(const Secrets&) = delete;

    std::optional<std::string> protect(std::string_view clear) override;
    std::optional<std::string> unprotect(std::string_view blob) override;

  private:
    struct Slot {
        std::unique_ptr<KeyStore> store;
        std::optional<KeyStore::Lookup> answer;  // kept once asked
    };
    struct CurrentKey {
        std::string key;
        StoreId store;
    };

    Slot& slot(StoreId id) { return id == SecretService ? ring_ : file_; }
    const KeyStore::Lookup& ask(StoreId id);
    bool addTo(StoreId id, const std::string& key);
    std::optional<CurrentKey> currentKey();
    std::optional<CurrentKey> keyFileMeetsKeyring(const std::string& fileKey,
                                                  const std::string& ringKey);
    void forget(StoreId id);

    std::mutex mutex_;
    Slot ring_;
    Slot file_;
    StoredSecrets stored_;
    std::optional<CurrentKey> current_;
};

// The user's box: the Secret Service and the key file in the configuration folder.
// Made at the first call, kept for the life of the process.
Secrets& userSecrets();

}  // namespace zep::platform
