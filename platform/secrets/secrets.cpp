/*
 * Seals and opens per-user blobs with AES-256-GCM under one current key, chosen between a keyring
 * store and a key-file store. protect and unprotect take the mutex and reach the stores through
 * ask, which caches each store's answer in its Slot until forget clears it. currentKey picks,
 * moves or creates the key, and caches it in current_ only when it comes from the keyring. When
 * both stores hold different keys, keyFileMeetsKeyring re-seals the stored blobs through the
 * StoredSecrets walk and retires the file's key before the file is removed.
 */
#include "platform/secrets/secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <utility>

#include "common/bytes/record.h"

namespace zep::platform {

namespace {

constexpr unsigned char kVersion = 1;
constexpr size_t kIdSize = 8;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// kMinBlob works out to 10 + 12 + 16 = 38 bytes, the size of a blob sealing empty clear text.
constexpr size_t kHeaderSize = 2 + kIdSize;  // version, store, key id
constexpr size_t kMinBlob = kHeaderSize + kNonceSize + kTagSize;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// SHA-256 over the fixed prefix followed by the key, keeping the first 8 bytes. The concatenated
// copy contains the key, so it is cleansed before returning. An empty result means failure, and
// seal rejects it through its size check.
std::string keyId(std::string_view key) {
    std::string input = "zep-key-id";
    input.append(key);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    const bool ok =
        EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha256(), nullptr) == 1;
    OPENSSL_cleanse(input.data(), input.size());
    if (!ok || size < kIdSize) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest.data()), kIdSize);
}

// Owns an OpenSSL cipher context. ctx is null when allocation fails, so every user tests it before
// the first call.
struct CipherCtx {
    CipherCtx() : ctx(EVP_CIPHER_CTX_new()) {}
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
    EVP_CIPHER_CTX* ctx;
};

// Writes header, random nonce, cipher text and tag into one buffer. The 10 header bytes go in as
// additional authenticated data (an update with null output), so changing the version, store byte
// or key id makes the tag fail. For example, 5 clear bytes give 10 + 12 + 5 + 16 = 43 bytes.
std::optional<std::string> seal(std::string_view key, Secrets::StoreId store,
                                std::string_view clear) {
    const std::string id = keyId(key);
    if (id.size() != kIdSize || key.size() != kSecretKeySize) {
        return std::nullopt;
    }
    std::string blob;
    blob.push_back(static_cast<char>(kVersion));
    blob.push_back(static_cast<char>(store));
    blob.append(id);
    // The buffer is sized once so that the nonce and out pointers into it stay valid for the rest
    // of the call.
    blob.resize(kHeaderSize + kNonceSize + clear.size() + kTagSize);
    unsigned char* nonce = bytes(blob) + kHeaderSize;
    unsigned char* out = nonce + kNonceSize;
    if (RAND_bytes(nonce, kNonceSize) != 1) {
        return std::nullopt;
    }
    CipherCtx c;
    int len = 0;
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), nonce) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes(blob), kHeaderSize) != 1) {
        return std::nullopt;
    }
    // Empty clear text skips this update, and GCM still produces a tag over the header alone.
    if (!clear.empty() &&
        EVP_EncryptUpdate(c.ctx, out, &len, bytes(clear), static_cast<int>(clear.size())) != 1) {
        return std::nullopt;
    }
    // GCM's final step emits no bytes, so the tag goes right after the cipher text, filling the
    // last 16 bytes.
    if (EVP_EncryptFinal_ex(c.ctx, out + clear.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + clear.size()) != 1) {
        return std::nullopt;
    }
    return blob;
}

// Precondition: blob is at least kMinBlob bytes, which unprotect and the converter check first.
// textSize is what lies between nonce and tag, and the header is fed as authenticated data exactly
// as in seal.
std::optional<std::string> unseal(std::string_view key, std::string_view blob) {
    const size_t textSize = blob.size() - kMinBlob;
    const unsigned char* nonce = bytes(blob) + kHeaderSize;
    const unsigned char* in = nonce + kNonceSize;
    // Copied into a mutable string because the set-tag control takes a non-const pointer.
    std::string tag(blob.substr(blob.size() - kTagSize));
    std::string clear(textSize, '\0');
    CipherCtx c;
    int len = 0;
    bool ok = c.ctx &&
              EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), nonce) == 1 &&
              EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes(blob), kHeaderSize) == 1;
    if (ok && textSize > 0) {
        ok = EVP_DecryptUpdate(c.ctx, bytes(clear), &len, in, static_cast<int>(textSize)) == 1;
    }
    // The tag is checked by the final step: nothing is returned from a blob that
    // does not authenticate.
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(c.ctx, bytes(clear) + textSize, &len) == 1;
    if (!ok) {
        // Bytes already decrypted from a blob that failed to authenticate are overwritten before
        // the string is dropped.
        OPENSSL_cleanse(clear.data(), clear.size());
        return std::nullopt;
    }
    return clear;
}

void wipe(std::string& s) {
    if (!s.empty()) {
        OPENSSL_cleanse(s.data(), s.size());
    }
    s.clear();
}

}  // namespace

Secrets::Secrets(std::unique_ptr<KeyStore> secretService, std::unique_ptr<KeyStore> keyFile,
                 StoredSecrets stored)
    : stored_(std::move(stored)) {
    ring_.store = std::move(secretService);
    file_.store = std::move(keyFile);
}

Secrets::~Secrets() {
    // Cached key copies are overwritten before the members are destroyed.
    for (Slot* s : {&ring_, &file_}) {
        if (s->answer) {
            wipe(s->answer->key);
        }
    }
    if (current_) {
        wipe(current_->key);
    }
}

// Each store is asked at most once until forget clears its answer. A Found key that is not 32
// bytes is downgraded to Unavailable, so it is neither used nor replaced. The returned reference
// changes when addTo or forget touches the slot.
const KeyStore::Lookup& Secrets::ask(StoreId id) {
    Slot& s = slot(id);
    if (!s.answer) {
        s.answer = s.store ? s.store->lookup() : KeyStore::Lookup{KeyStore::State::Absent, {}};
        if (s.answer->state == KeyStore::State::Found && s.answer->key.size() != kSecretKeySize) {
            wipe(s.answer->key);
            s.answer->state = KeyStore::State::Unavailable;
        }
    }
    return *s.answer;
}

void Secrets::forget(StoreId id) {
    Slot& s = slot(id);
    if (s.answer) {
        wipe(s.answer->key);
        s.answer.reset();
    }
}

// On success the slot caches the new key as Found, so no further lookup is needed.
bool Secrets::addTo(StoreId id, const std::string& key) {
    Slot& s = slot(id);
    if (!s.store || !s.store->add(key)) {
        forget(id);  // ask again: someone else may have stored one meanwhile
        return false;
    }
    s.answer = KeyStore::Lookup{KeyStore::State::Found, key};
    return true;
}

// The key file's key gives way to the keyring's. Every step is repeated at the next
// process's first protect when one fails, and nothing is removed before what it
// protects is safe.
std::optional<Secrets::CurrentKey> Secrets::keyFileMeetsKeyring(const std::string& fileKey,
                                                                const std::string& ringKey) {
    // The result is the keyring's key whether or not the migration steps below succeed.
    const CurrentKey ring{ringKey, SecretService};
    if (fileKey != ringKey) {
        const std::string oldId = keyId(fileKey);
        // Only blobs naming the file key's id are converted; every other blob answers nullopt and
        // is left untouched by the walk.
        const BlobConverter convert = [&](std::string_view blob) -> std::optional<std::string> {
            if (blob.size() < kMinBlob || static_cast<unsigned char>(blob[0]) != kVersion ||
                blob.substr(2, kIdSize) != oldId) {
                return std::nullopt;
            }
            auto clear = unseal(fileKey, blob);
            if (!clear) {
                return std::nullopt;  // damaged: it opened to nothing before too
            }
            auto resealed = seal(ringKey, SecretService, *clear);
            wipe(*clear);
            return resealed;
        };
        // The order matters: first the stored blobs are rewritten, then the file key is kept in
        // the keyring as retired, and only then is the file removed. With no stored_ walk, the
        // rewrite step is skipped.
        if ((stored_ && !stored_(convert)) || !ring_.store->retire(fileKey, oldId)) {
            return ring;  // the file stays, and with it every blob of its key
        }
    }
    // Also reached when both keys are equal, where the file is only a duplicate. The cached answer
    // is dropped only once removal succeeds.
    if (file_.store->remove(fileKey)) {
        forget(KeyFile);
    }
    return ring;
}

std::optional<Secrets::CurrentKey> Secrets::currentKey() {
    if (current_) {
        return current_;
    }
    using State = KeyStore::State;
    // Copies, because later addTo and forget calls replace the slot answers.
    const KeyStore::Lookup ring = ask(SecretService);
    const KeyStore::Lookup file = ask(KeyFile);

    if (ring.state == State::Found) {
        current_ = file.state == State::Found ? keyFileMeetsKeyring(file.key, ring.key)
                                              : CurrentKey{ring.key, SecretService};
        return current_;
    }
    if (file.state == State::Found) {
        // Only a Missing keyring takes the file's key: an Unavailable one may hold a different
        // key, and an Absent one has nowhere to put it.
        if (ring.state == State::Missing && addTo(SecretService, file.key)) {
            // Moved: the keyring answers with it now, the file is no longer needed.
            if (file_.store->remove(file.key)) {
                forget(KeyFile);
            }
            current_ = CurrentKey{file.key, SecretService};
            return current_;
        }
        // A locked or absent keyring: the file's key serves this call, and the
        // keyring is asked again at the next one.
        return CurrentKey{file.key, KeyFile};
    }
    if (file.state != State::Missing) {
        return std::nullopt;  // the key file is there but unusable; it may hold the key
    }
    if (ring.state == State::Unavailable) {
        return std::nullopt;  // a locked keyring may hold the key: never make another
    }

    // Reached only when the key file is Missing and the keyring is Missing or Absent.
    std::string key(kSecretKeySize, '\0');
    if (RAND_bytes(bytes(key), static_cast<int>(key.size())) != 1) {
        return std::nullopt;
    }
    std::optional<CurrentKey> made;
    // A Missing keyring takes the new key; otherwise the keyring is Absent and the key file is
    // used. When an add fails, asking again adopts a key another process stored first.
    if (ring.state == State::Missing) {
        if (addTo(SecretService, key)) {
            made = CurrentKey{key, SecretService};
        } else if (ask(SecretService).state == State::Found) {
            made = CurrentKey{ask(SecretService).key, SecretService};  // another process's
        }
    } else if (addTo(KeyFile, key)) {
        made = CurrentKey{key, KeyFile};
    } else if (ask(KeyFile).state == State::Found) {
        made = CurrentKey{ask(KeyFile).key, KeyFile};  // another process made it first
    }
    // The local copy is wiped; made holds its own copy of the key.
    wipe(key);
    // Only a keyring key is cached, so a key-file key is reconsidered at the next protect.
    if (made && made->store == SecretService) {
        current_ = made;
    }
    return made;
}

std::optional<std::string> Secrets::protect(std::string_view clear) {
    std::lock_guard lock(mutex_);
    if (!current_) {
        // A key file served the last call: the keyring may have come up or been
        // unlocked since.
        forget(SecretService);
        forget(KeyFile);
    }
    const auto key = currentKey();
    if (!key) {
        return std::nullopt;
    }
    return seal(key->key, key->store, clear);
}

std::optional<std::string> Secrets::unprotect(std::string_view blob) {
    std::lock_guard lock(mutex_);
    bytes::RecordReader header(blob);
    const std::uint8_t version = header.u8();
    const std::uint8_t named = header.u8();
    const std::string_view id = header.bytes(kIdSize);
    // Rejects blobs shorter than 38 bytes or of another version before any store is asked.
    if (blob.size() < kMinBlob || version != kVersion) {
        return std::nullopt;
    }
    // The store byte must be 1 or 2 before it is cast to StoreId.
    if (named != SecretService && named != KeyFile) {
        return std::nullopt;
    }
    const StoreId first = static_cast<StoreId>(named);
    const StoreId second = first == SecretService ? KeyFile : SecretService;
    for (const StoreId store : {first, second}) {
        const KeyStore::Lookup& answer = ask(store);
        // A matching key id selects the key. If unseal fails here, nullopt is returned without
        // trying the other store.
        if (answer.state == KeyStore::State::Found && keyId(answer.key) == id) {
            return unseal(answer.key, blob);
        }
    }
    // Retired keys are consulted only while the keyring answers Found. The retired value must be
    // 32 bytes and hash to the blob's id, and it is wiped after use.
    if (ask(SecretService).state == KeyStore::State::Found) {
        if (auto retired = ring_.store->retired(id);
            retired && retired->size() == kSecretKeySize && keyId(*retired) == id) {
            auto clear = unseal(*retired, blob);
            wipe(*retired);
            return clear;
        }
    }
    return std::nullopt;
}

}  // namespace zep::platform
