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
// Where the key lives, and why there are two copies:
//   The key is kept in the Secret Service when one answers on the session bus, and
//   in $XDG_CONFIG_HOME/zep/secret.key (mode 0600) in any case. A Secret Service is
//   not there in every login of the same user (ssh, the headless agent commands, a
//   desktop without a keyring), and secrets stored in one login must read back in
//   the next, so the file always holds the key too; the keyring copy survives a lost
//   or damaged file. Protection is therefore that of the file: the same user (and the
//   administrator) can read it, nobody else - the guarantee the stored secrets need.
//
// The policy, so that no stored blob is ever orphaned:
//   - There is one key. A new one is made only when neither store holds one and the
//     key file does not exist; a key file that exists but cannot be read (damaged,
//     someone else's) is never replaced, and protecting then fails unless the
//     Secret Service holds the key.
//   - When one store holds the key and the other answers but holds none, the key is
//     copied there. Nothing in either store is ever replaced or deleted.
//   - Should the stores hold different keys (changed by hand, or restored from
//     backups), new blobs use the file's, which every login can read; blobs of
//     either key still unprotect, since each names its key by id.
//   - Unprotecting asks the store named in the blob first and the other one next.
//   - Two processes making the first key at once agree through the key file, which is
//     created with an exclusive link: the loser takes the winner's key.
//
// Secret Service calls are skipped when the session has no bus (neither
// DBUS_SESSION_BUS_ADDRESS nor $XDG_RUNTIME_DIR/bus), and are cancelled after 10
// seconds, so that a missing or stuck session bus never hangs the caller. A store's
// answer is kept for the life of the Secrets object: a keyring that comes up after the
// first call is used from the next process on (the key file serves meanwhile).
//
// Thread-safe. Nothing here writes a log line.

#include <filesystem>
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
        Unavailable,  // no answer, or it holds something that is not a usable key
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
};

// The user's Secret Service (libsecret), default collection.
std::unique_ptr<KeyStore> secretServiceKeyStore();
// A key file: 64 hexadecimal digits, mode 0600, owned by the user. A file with wider
// permissions is narrowed to 0600 when read; one owned by someone else is unusable.
std::unique_ptr<KeyStore> keyFileStore(std::filesystem::path file);

class Secrets final : public farm::ISecretBox {
  public:
    enum StoreId : unsigned char { SecretService = 1, KeyFile = 2 };

    Secrets(std::unique_ptr<KeyStore> secretService, std::unique_ptr<KeyStore> keyFile);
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

    std::mutex mutex_;
    Slot ring_;
    Slot file_;
    std::optional<CurrentKey> current_;
};

// The user's box: the Secret Service and the key file in the configuration folder.
// Made at the first call, kept for the life of the process.
Secrets& userSecrets();

}  // namespace zep::platform
