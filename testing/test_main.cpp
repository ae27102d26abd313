// Entry of every test program. Tests never touch the real home or depend on the
// caller's locale: each process gets its own HOME, XDG folders and TMPDIR below one
// temporary folder, and LANG is set here (CI may run under C/POSIX).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string makeSandbox() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zep-home-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::abort();
    }
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string sandbox = makeSandbox();
    namespace fs = std::filesystem;
    for (const char* sub : {"home", "data", "config", "state", "cache", "runtime", "tmp"}) {
        fs::create_directories(fs::path(sandbox) / sub);
    }
    fs::permissions(fs::path(sandbox) / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", (sandbox + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (sandbox + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (sandbox + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (sandbox + "/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (sandbox + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (sandbox + "/runtime").c_str(), 1);
    setenv("TMPDIR", (sandbox + "/tmp").c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    unsetenv("ZEP_SETTINGS_DIR");

    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();

    std::error_code ec;
    fs::remove_all(sandbox, ec);
    return rc;
}
