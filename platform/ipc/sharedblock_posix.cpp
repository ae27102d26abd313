#include "platform/ipc/sharedblock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

}  // namespace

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
    const std::string object = objectName(name);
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
        if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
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
