// The key file: the copy of the user's key that every login can read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/secrets/secrets.h"

namespace zep::platform {

namespace {

namespace fs = std::filesystem;

std::string toHex(std::string_view key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : key) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(kDigits[u >> 4]);
        out.push_back(kDigits[u & 15]);
    }
    return out;
}

int digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Exactly 64 hex digits, optionally followed by a line end.
std::optional<std::string> keyFromText(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    if (text.size() != 2 * kSecretKeySize) {
        return std::nullopt;
    }
    std::string key;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            OPENSSL_cleanse(key.data(), key.size());
            return std::nullopt;
        }
        key.push_back(static_cast<char>(hi * 16 + lo));
    }
    return key;
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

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
        const fs::path temp =
            file_.string() + ".new-" + std::to_string(::getpid()) + "-" +
            toHex(std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()));
        bool ok = false;
        {
            Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         S_IRUSR | S_IWUSR));
            if (fd.get() < 0) {
                return false;
            }
            std::string text = toHex(key) + "\n";
            ok = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(fd.get(), text) &&
                 ::fsync(fd.get()) == 0;
            OPENSSL_cleanse(text.data(), text.size());
        }
        ok = ok && ::link(temp.c_str(), file_.c_str()) == 0;
        ::unlink(temp.c_str());
        return ok;
    }

  private:
    fs::path file_;
};

}  // namespace

std::unique_ptr<KeyStore> keyFileStore(fs::path file) {
    return std::make_unique<KeyFileStore>(std::move(file));
}

}  // namespace zep::platform
