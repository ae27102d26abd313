#include "platform/base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace zep::platform {
namespace fs = std::filesystem;

namespace {

fs::path homeDir() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path();
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
fs::path xdgDir(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') {
        return fs::path(value);
    }
    const fs::path home = homeDir();
    return home.empty() ? fs::path() : home / fallback;
}

fs::path ensureDir(const fs::path& dir, fs::perms mode) {
    if (dir.empty()) {
        return {};
    }
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        return dir;
    }
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        return {};
    }
    fs::permissions(dir, mode, fs::perm_options::replace, ec);
    return dir;
}

constexpr fs::perms kUserDir = fs::perms::owner_all;

}  // namespace

fs::path programDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

fs::path dataDir() {
    const fs::path base = xdgDir("XDG_DATA_HOME", ".local/share");
    return ensureDir(base.empty() ? base : base / "QVTClient4.3", kUserDir);
}

fs::path configDir() {
    const fs::path base = xdgDir("XDG_CONFIG_HOME", ".config");
    return base.empty() ? base : base / "zep";
}

fs::path stateDir() {
    const fs::path base = xdgDir("XDG_STATE_HOME", ".local/state");
    return ensureDir(base.empty() ? base : base / "zep", kUserDir);
}

bool privateFolder(const fs::path& dir) {
    if (dir.empty()) {
        return false;
    }
    // mkdir and open never follow a symlink at the last component; what was opened is
    // checked and fixed through its descriptor, so nothing can be swapped in between.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    if (ok && (info.st_mode & 077) != 0) {
        ok = ::fchmod(fd, 0700) == 0;
    }
    ::close(fd);
    return ok;
}

fs::path runtimeDir() {
    // $XDG_RUNTIME_DIR/zep; without one, a per-user folder in the shared temporary
    // folder, where another user may have made that name first: then a folder below
    // the user's own state folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        const fs::path dir = fs::path(runtime) / "zep";
        std::error_code ec;
        fs::create_directories(dir.parent_path(), ec);
        if (privateFolder(dir)) {
            return dir;
        }
    }
    const fs::path shared = tempDir() / ("zep-runtime-" + std::to_string(::geteuid()));
    if (privateFolder(shared)) {
        return shared;
    }
    const fs::path state = stateDir();
    if (!state.empty() && privateFolder(state / "runtime")) {
        return state / "runtime";
    }
    return {};
}

fs::path tempDir() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp == '/' ? tmp : "/tmp");
}

}  // namespace zep::platform
