#include "platform/ipc/sharedblock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/base/paths.h"

namespace zep::platform::ipc {

namespace {

// Attempts before giving up when the block keeps vanishing under us (each time its
// last holder removed it between our open and our hold).
constexpr int kOpenAttempts = 8;

bool sameObject(const std::string& objectName, int fd) {
    const int again = ::shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (again < 0) {
        return false;
    }
    struct stat a {
    }, b{};
    const bool same = ::fstat(fd, &a) == 0 && ::fstat(again, &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino;
    ::close(again);
    return same;
}

int flockRetrying(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The secret part of this user's fallback names: random, kept in the private runtime
// folder (made there by whichever process comes first), so that the user's processes
// agree on it and no other user can guess it. Empty when it cannot be had.
std::string userKey() {
    const std::filesystem::path dir = runtimeDir();
    if (dir.empty()) {
        return {};
    }
    const std::string file = (dir / "shm.key").string();
    const auto read = [&]() -> std::string {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return {};
        }
        char text[33] = {};
        const ssize_t n = ::read(fd, text, 32);
        ::close(fd);
        return n == 32 ? std::string(text, 32) : std::string();
    };
    if (std::string key = read(); !key.empty()) {
        return key;
    }
    unsigned char random[16] = {};
    const int source = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    const bool gotRandom =
        source >= 0 && ::read(source, random, sizeof random) == static_cast<ssize_t>(sizeof random);
    if (source >= 0) {
        ::close(source);
    }
    if (!gotRandom) {
        return {};
    }
    std::string hex;
    for (const unsigned char b : random) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    // Written whole under a name of its own, then linked into place: a reader never
    // sees half a key, and the first link wins.
    const std::string temp = file + "." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return {};
    }
    const bool written = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
    ::close(fd);
    if (written) {
        (void)::link(temp.c_str(), file.c_str());
    }
    ::unlink(temp.c_str());
    return read();
}

}  // namespace

std::string SharedBlock::fallbackObjectName(std::string_view name) {
    const std::string key = userKey();
    if (key.empty()) {
        return {};
    }
    const std::string prefix = "/zep-" + std::to_string(::geteuid()) + "-";
    return prefix + key + "-" + objectName(name).substr(prefix.size());
}

SharedBlock::~SharedBlock() {
    close();
}

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      existed_(other.existed_),
      objectName_(std::move(other.objectName_)),
      error_(std::move(other.error_)) {}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        existed_ = other.existed_;
        objectName_ = std::move(other.objectName_);
        error_ = std::move(other.error_);
    }
    return *this;
}

std::string SharedBlock::objectName(std::string_view name) {
    std::string object = "/zep-" + std::to_string(::geteuid()) + "-";
    for (const char c : name.substr(0, 200)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        object += ok ? c : '_';
    }
    return object;
}

bool SharedBlock::openOrCreate(std::string_view name, std::size_t size) {
    return open(name, size, true);
}

bool SharedBlock::openExisting(std::string_view name, std::size_t size) {
    return open(name, size, false);
}

bool SharedBlock::open(std::string_view name, std::size_t size, bool create) {
    close();
    error_.clear();
    existed_ = false;
    std::string object = objectName(name);
    bool fallback = false;
    const auto fail = [this](int fd) {
        if (fd >= 0) {
            ::close(fd);
        }
        error_ = kSharedBlockError;
        return false;
    };
    if (size == 0) {
        return fail(-1);
    }

    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        bool existed = true;
        int fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT) {
            if (!create) {
                return false;
            }
            fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            existed = false;
            if (fd < 0 && errno == EEXIST) {
                continue;  // made by another process just now: open that one
            }
        }
        if (fd < 0) {
            return fail(-1);
        }
        // The names are guessable and /dev/shm is shared by all users: a block made by
        // someone else under our name is not ours to use.
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            return fail(fd);
        }
        if (info.st_uid != ::geteuid()) {
            // Squatted: this user's processes meet under the fallback name instead.
            ::close(fd);
            if (fallback || (object = fallbackObjectName(name)).empty()) {
                return fail(-1);
            }
            fallback = true;
            attempt = -1;
            continue;
        }
        if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
            return fail(fd);
        }
        if (flockRetrying(fd, LOCK_SH) != 0) {
            return fail(fd);
        }
        if (!sameObject(object, fd)) {
            ::close(fd);  // its last holder removed it meanwhile
            continue;
        }
        if (::fstat(fd, &info) != 0) {
            return fail(fd);
        }
        if (static_cast<std::size_t>(info.st_size) < size &&
            ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            return fail(fd);
        }
        void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            return fail(fd);
        }
        fd_ = fd;
        data_ = data;
        size_ = size;
        existed_ = existed;
        objectName_ = object;
        return true;
    }
    return fail(-1);
}

void SharedBlock::close() {
    if (data_) {
        ::munmap(data_, size_);
        data_ = nullptr;
    }
    if (fd_ >= 0) {
        // The last holder removes the name, as the last handle ends a mapping.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            ::shm_unlink(objectName_.c_str());
        }
        ::close(fd_);
        fd_ = -1;
    }
    size_ = 0;
}

}  // namespace zep::platform::ipc
