/*
 * Finds the per-user print job folder and writes job files into it. jobFolder() returns the path
 * from jobFolderPath() only when privateFolder() accepts it. JobFile::create() opens a new file
 * there, append() and close() use its descriptor fd_, and discard() closes fd_ and unlinks path_.
 */
#include "platform/printjobs/jobfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/paths.h"

namespace fs = std::filesystem;

namespace zep::platform::printjobs {
namespace {

// Tries this many numbered names before a job gives up on a taken name.
constexpr int kMaxNumberedNames = 1000;

std::string errnoText(std::string_view what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

// Only an absolute TMPDIR is used. For example, TMPDIR=/run/user/1000 gives /run/user/1000/vpdf,
// while an unset, empty or relative TMPDIR with euid 1000 gives /tmp/vpdf-1000.
fs::path jobFolderPath() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp == '/') {
        return fs::path(tmp) / "vpdf";
    }
    return fs::path("/tmp") / ("vpdf-" + std::to_string(::geteuid()));
}

fs::path jobFolder() {
    const fs::path folder = jobFolderPath();
    return privateFolder(folder) ? folder : fs::path();
}

JobFile::~JobFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool JobFile::create(const std::string& name, std::string& path, std::string& error) {
    // A previous unfinished file is dropped first: it is closed, and unlinked while path_ still
    // names it.
    discard();
    const fs::path folder = jobFolder();
    if (folder.empty()) {
        error = "job folder refused or not created: " + jobFolderPath().string();
        return false;
    }
    // Tries the plain name, then numbered names 1 to kMaxNumberedNames. With O_CREAT|O_EXCL an
    // existing name, a symlink included, fails with EEXIST and the next name is tried; any other
    // error stops at once.
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const fs::path file = folder / (n == 0 ? name : print::numberedJobFileName(name, n));
        const int fd =
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            path_ = file;
            path = file.string();
            return true;
        }
        if (errno != EEXIST) {
            error = errnoText("cannot create", file);
            return false;
        }
    }
    error = "no free job file name for " + name;
    return false;
}

bool JobFile::append(std::string_view bytes, std::string& error) {
    if (fd_ < 0) {
        error = "no job file";
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errnoText("cannot write", path_);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool JobFile::close(std::string& error) {
    if (fd_ < 0) {
        error = "no job file";
        return false;
    }
    // close() reports the delayed write errors of some file systems (NFS, quotas).
    const int rc = ::close(fd_);
    // fd_ is released even when close fails; path_ stays set then, so a later discard() still
    // unlinks the file.
    fd_ = -1;
    if (rc != 0) {
        error = errnoText("cannot close", path_);
        return false;
    }
    path_.clear();
    return true;
}

void JobFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

}  // namespace zep::platform::printjobs
