#include "platform/base/paths.h"

#include <unistd.h>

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

fs::path runtimeDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path dir;
    if (runtime && *runtime == '/') {
        dir = fs::path(runtime) / "zep";
    } else {
        dir = tempDir() / ("zep-runtime-" + std::to_string(getuid()));
    }
    const fs::path made = ensureDir(dir, kUserDir);
    std::error_code ec;
    if (!made.empty()) {
        fs::permissions(made, kUserDir, fs::perm_options::replace, ec);
    }
    return made;
}

fs::path tempDir() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp == '/' ? tmp : "/tmp");
}

}  // namespace zep::platform
