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
constexpr size_t kHeaderSize = 2 + kIdSize;  // version, store, key id
constexpr size_t kMinBlob = kHeaderSize + kNonceSize + kTagSize;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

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

struct CipherCtx {
    CipherCtx() : ctx(EVP_CIPHER_CTX_new()) {}
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
    EVP_CIPHER_CTX* ctx;
};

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
    if (!clear.empty() &&
        EVP_EncryptUpdate(c.ctx, out, &len, bytes(clear), static_cast<int>(clear.size())) != 1) {
        return std::nullopt;
    }
    if (EVP_EncryptFinal_ex(c.ctx, out + clear.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + clear.size()) != 1) {
        return std::nullopt;
    }
    return blob;
}

std::optional<std::string> unseal(std::string_view key, std::string_view blob) {
    const size_t textSize = blob.size() - kMinBlob;
    const unsigned char* nonce = bytes(blob) + kHeaderSize;
    const unsigned char* in = nonce + kNonceSize;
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

Secrets::Secrets(std::unique_ptr<KeyStore> secretService, std::unique_ptr<KeyStore> keyFile) {
    ring_.store = std::move(secretService);
    file_.store = std::move(keyFile);
}

Secrets::~Secrets() {
    for (Slot* s : {&ring_, &file_}) {
        if (s->answer) {
            wipe(s->answer->key);
        }
    }
    if (current_) {
        wipe(current_->key);
    }
}

const KeyStore::Lookup& Secrets::ask(StoreId id) {
    Slot& s = slot(id);
    if (!s.answer) {
        s.answer = s.store ? s.store->lookup() : KeyStore::Lookup{};
        if (s.answer->state == KeyStore::State::Found && s.answer->key.size() != kSecretKeySize) {
            wipe(s.answer->key);
            s.answer->state = KeyStore::State::Unavailable;
        }
    }
    return *s.answer;
}

bool Secrets::addTo(StoreId id, const std::string& key) {
    Slot& s = slot(id);
    if (!s.store || !s.store->add(key)) {
        s.answer.reset();  // ask again: someone else may have stored one meanwhile
        return false;
    }
    s.answer = KeyStore::Lookup{KeyStore::State::Found, key};
    return true;
}

std::optional<Secrets::CurrentKey> Secrets::currentKey() {
    if (current_) {
        return current_;
    }
    using State = KeyStore::State;
    const KeyStore::Lookup ring = ask(SecretService);
    const KeyStore::Lookup file = ask(KeyFile);

    if (ring.state == State::Found && file.state == State::Found) {
        current_ = ring.key == file.key ? CurrentKey{ring.key, SecretService}
                                        : CurrentKey{file.key, KeyFile};
    } else if (ring.state == State::Found) {
        if (file.state == State::Missing) {
            addTo(KeyFile, ring.key);
        }
        current_ = CurrentKey{ring.key, SecretService};
    } else if (file.state == State::Found) {
        const bool copied = ring.state == State::Missing && addTo(SecretService, file.key);
        current_ = CurrentKey{file.key, copied ? SecretService : KeyFile};
    } else if (file.state == State::Missing) {
        std::string key(kSecretKeySize, '\0');
        if (RAND_bytes(bytes(key), static_cast<int>(key.size())) != 1) {
            return std::nullopt;
        }
        if (!addTo(KeyFile, key)) {
            // Another process may have made the key first; its key is the one.
            const KeyStore::Lookup again = ask(KeyFile);
            if (again.state == State::Found) {
                wipe(key);
                key = again.key;
            } else if (again.state != State::Missing || ring.state != State::Missing) {
                wipe(key);
                return std::nullopt;
            }
        }
        const bool inRing = ring.state == State::Missing && addTo(SecretService, key);
        if (!inRing && ask(KeyFile).state != State::Found) {
            wipe(key);
            return std::nullopt;
        }
        current_ = CurrentKey{key, inRing ? SecretService : KeyFile};
        wipe(key);
    } else {
        // The key file is there but unusable; it may hold the key of stored blobs.
        return std::nullopt;
    }
    return current_;
}

std::optional<std::string> Secrets::protect(std::string_view clear) {
    std::lock_guard lock(mutex_);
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
    if (blob.size() < kMinBlob || version != kVersion) {
        return std::nullopt;
    }
    if (named != SecretService && named != KeyFile) {
        return std::nullopt;
    }
    const StoreId first = static_cast<StoreId>(named);
    const StoreId second = first == SecretService ? KeyFile : SecretService;
    for (const StoreId store : {first, second}) {
        const KeyStore::Lookup& answer = ask(store);
        if (answer.state == KeyStore::State::Found && keyId(answer.key) == id) {
            return unseal(answer.key, blob);
        }
    }
    return std::nullopt;
}

}  // namespace zep::platform
