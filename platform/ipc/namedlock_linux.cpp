/*
 * Provides exclusive locks between processes, named by a string and backed by flock() on a file in
 * a folder, which is runtimeDir() when the folder given is empty. A lock uses one of two files:
 * "lock-" plus the SHA-256 hex of the name, or, through plain(), the name itself with ".lock" when
 * the name passes plainName(). Opening creates the file, takes it only if it is a regular file
 * owned by the effective user, then tries a non-blocking exclusive flock. isHeld() looks at both
 * files without taking any lock when /proc/locks can be read.
 */
#include "platform/ipc/namedlock.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/base/paths.h"

namespace zep::platform::ipc {
namespace fs = std::filesystem;

namespace {

// Two lowercase hex digits per digest byte, so 64 characters for SHA-256; a byte 0xa7 becomes "a"
// then "7". Empty on failure, which fileFor() turns into an empty path.
std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// runtimeDir() may itself be empty, so every caller still checks the result.
fs::path folderOr(const fs::path& folder) {
    return folder.empty() ? runtimeDir() : folder;
}

// A name that can stand as a file name of its own: the agent's plain lock file.
bool plainName(std::string_view name) {
    // Only letters, digits, "_", "-" and "." pass, so no "/" can leave the folder, and a leading
    // dot rules out ".", ".." and hidden files.
    if (name.empty() || name.front() == '.' || name.size() > 200) {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// What /proc/locks says of the file: whether a flock() is held on it; nullopt when
// /proc/locks cannot be read. Reading it disturbs nobody, unlike a trial lock, which
// would make a holder-to-be that tries at that instant believe the lock taken.
std::optional<bool> flockListed(const struct stat& file) {
    std::ifstream in("/proc/locks");
    if (!in) {
        return std::nullopt;
    }
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, type, mode, access, pid, where;
        // Blocked waiters are listed under the holder with "->" as their second field.
        if (!(fields >> id >> type) || type == "->") {
            continue;  // a waiter holds nothing
        }
        if (type != "FLOCK" || !(fields >> mode >> access >> pid >> where)) {
            continue;
        }
        unsigned int devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        // The location field is "major:minor:inode", with the device numbers in hex; for example
        // "08:02:131073" matches device 8,2 and inode 131073.
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) == 3 &&
            devMajor == major(file.st_dev) && devMinor == minor(file.st_dev) &&
            inode == static_cast<unsigned long long>(file.st_ino)) {
            return true;
        }
    }
    // The file could be read and no FLOCK entry names this file.
    return false;
}

}  // namespace

// An empty path from fileFor() leaves the lock unopened, so tryAcquire() returns false.
NamedLock::NamedLock(std::string_view name, const fs::path& folder) {
    open(fileFor(name, folder));
}

// An unusable name or an empty folder gives an unopened lock, not an error.
NamedLock NamedLock::plain(std::string_view name, const fs::path& folder) {
    NamedLock lock;
    const fs::path dir = folderOr(folder);
    if (!dir.empty() && plainName(name)) {
        lock.open(dir / (std::string(name) + ".lock"));
    }
    return lock;
}

void NamedLock::open(const fs::path& file) {
    if (file.empty()) {
        return;
    }
    // O_NOFOLLOW makes the open fail when the path is a symlink; a file created here gets mode
    // 0600.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        return;
    }
    // Another user's file under our name is never taken as our lock (its folder is
    // private, see runtimeDir(); a folder handed in by the caller may not be).
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_uid != ::geteuid() || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    tryAcquire();
    // This records that another holder had the lock at open time, not that the file already
    // existed.
    alreadyExisted_ = !owned_;
}

NamedLock::~NamedLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The source is left with fd -1 and not owned, so its destructor closes nothing and the flock
// stays with the moved descriptor.
NamedLock::NamedLock(NamedLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      alreadyExisted_(other.alreadyExisted_) {}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
    if (this != &other) {
        // Closing the old descriptor drops any flock it held.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        owned_ = std::exchange(other.owned_, false);
        alreadyExisted_ = other.alreadyExisted_;
    }
    return *this;
}

// Returns at once while already owned. Retries only on EINTR; a lock held elsewhere gives false
// without blocking.
bool NamedLock::tryAcquire() {
    if (fd_ < 0) {
        return false;
    }
    if (!owned_) {
        int rc;
        do {
            rc = ::flock(fd_, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        owned_ = rc == 0;
    }
    return owned_;
}

// The descriptor stays open, so tryAcquire() can take the lock again later.
void NamedLock::release() {
    if (owned_) {
        ::flock(fd_, LOCK_UN);
        owned_ = false;
    }
}

bool NamedLock::isHeld(std::string_view name, const fs::path& folder) {
    const fs::path dir = folderOr(folder);
    if (dir.empty()) {
        return false;
    }
    // Both file forms are checked, so a lock opened either way is seen.
    if (lockFileHeld(fileFor(name, dir))) {
        return true;
    }
    return plainName(name) && lockFileHeld(dir / (std::string(name) + ".lock"));
}

fs::path NamedLock::fileFor(std::string_view name, const fs::path& folder) {
    const fs::path dir = folderOr(folder);
    const std::string hash = sha256Hex(name);
    if (dir.empty() || hash.empty()) {
        return {};
    }
    return dir / ("lock-" + hash);
}

// Opens without O_CREAT, so a missing file means not held and nothing is created.
bool lockFileHeld(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    bool held = false;
    struct stat info {};
    const std::optional<bool> listed =
        ::fstat(fd, &info) == 0 ? flockListed(info) : std::optional<bool>();
    if (listed) {
        held = *listed;
    } else if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
    } else {
        // The trial shared lock is refused only under an exclusive holder; any other failure
        // counts as not held.
        held = errno == EWOULDBLOCK;
    }
    ::close(fd);
    return held;
}

}  // namespace zep::platform::ipc
