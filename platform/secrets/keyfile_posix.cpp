// The key file: the copy of the user's key that every login can read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include "common/text/hex.h"
#include "common/text/text.h"
#include "platform/base/fd.h"
#include "platform/secrets/secrets.h"

namespace zep::platform {

namespace {

namespace fs = std::filesystem;

// Exactly 64 hex digits, optionally followed by a line end.
std::optional<std::string> keyFromText(std::string_view text) {
    text = text::trimmedRight(text, "\r\n");
    // The digits are checked before any byte is decoded, so a damaged file leaves no
    // partial key behind.
    if (text.size() != 2 * kSecretKeySize || !std::all_of(text.begin(), text.end(), [](char c) {
            return text::HexDigitValue(c) >= 0;
        })) {
        return std::nullopt;
    }
    return text::HexDecodeExact(text);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

class KeyFileStore final : public KeyStore {
  public:
    explicit KeyFileStore(fs::path file) : file_(std::move(file)) {}

    Lookup lookup() override {
        // No place for a file (no home folder): nothing there that could be replaced.
        if (file_.empty()) {
            return {State::Missing, {}};
        }
        Fd fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            return {errno == ENOENT ? State::Missing : State::Unavailable, {}};
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            return {};
        }
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            ::fchmod(fd.get(), S_IRUSR | S_IWUSR);
        }
        std::array<char, 256> buffer{};
        ssize_t n = 0;
        do {
            n = ::read(fd.get(), buffer.data(), buffer.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            return {};
        }
        auto key = keyFromText(std::string_view(buffer.data(), static_cast<size_t>(n)));
        OPENSSL_cleanse(buffer.data(), buffer.size());
        if (!key) {
            return {};
        }
        return {State::Found, std::move(*key)};
    }

    bool add(std::string_view key) override {
        if (file_.empty() || key.size() != kSecretKeySize) {
            return false;
        }
        std::error_code ec;
        const fs::path folder = file_.parent_path();
        if (!folder.empty() && !fs::is_directory(folder, ec)) {
            if (fs::create_directories(folder, ec)) {
                fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
            }
        }
        // Written in full under a private name, then linked into place: a reader never
        // sees half a key, and link() fails when a key file exists, so an existing key
        // is never replaced.
        std::array<unsigned char, 8> salt{};
        RAND_bytes(salt.data(), salt.size());
        const fs::path temp = file_.string() + ".new-" + std::to_string(::getpid()) + "-" +
                              text::HexEncodeLower(std::string_view(
                                  reinterpret_cast<const char*>(salt.data()), salt.size()));
        bool ok = false;
        {
            Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         S_IRUSR | S_IWUSR));
            if (fd.get() < 0) {
                return false;
            }
            std::string text = text::HexEncodeLower(key) + "\n";
            ok = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(fd.get(), text) &&
                 ::fsync(fd.get()) == 0;
            OPENSSL_cleanse(text.data(), text.size());
        }
        ok = ok && ::link(temp.c_str(), file_.c_str()) == 0;
        ::unlink(temp.c_str());
        return ok;
    }

    bool remove(std::string_view key) override {
        // Only the key we were told of: a file another process has just made with a
        // different key stays.
        const Lookup now = lookup();
        const bool same = now.state == State::Found && now.key == key;
        std::string copy = now.key;
        OPENSSL_cleanse(copy.data(), copy.size());
        return same && ::unlink(file_.c_str()) == 0;
    }

  private:
    fs::path file_;
};

}  // namespace

std::unique_ptr<KeyStore> keyFileStore(fs::path file) {
    return std::make_unique<KeyFileStore>(std::move(file));
}

}  // namespace zep::platform
