/*
 * Tests where runtimeDir() puts the runtime folder when XDG_RUNTIME_DIR is unset. The per-user
 * name under TMPDIR is used only when it is a real folder owned by the effective user, and its
 * mode is tightened to 0700. A symlink or another user's folder sends the result to a 0700 folder
 * under XDG_STATE_HOME. The fixture points both variables into a TempDir and restores the earlier
 * environment afterwards.
 */
#include "platform/base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/tempdir.h"

namespace zep::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A user id that is not ours (the tests often run as root, which may chown).
constexpr uid_t kOtherUser = 65534;

// lstat reports a symlink's own mode rather than its target's, and the mask drops the file-type
// bits. A missing path gives 0, which never equals 0700.
mode_t modeOf(const fs::path& p) {
    struct stat info {};
    return ::lstat(p.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Without XDG_RUNTIME_DIR the runtime folder is a per-user name in the shared
// temporary folder, which anybody may have made first.
class RuntimeFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"TMPDIR", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            // A nullopt entry records "unset" separately from "empty", so TearDown restores
            // exactly the earlier state.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ASSERT_TRUE(fs::create_directories(tmp_ / "tmp"));
        ::setenv("TMPDIR", (tmp_ / "tmp").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (tmp_ / "state").c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // This mirrors the name that the code under test is expected to pick, based on the effective
    // uid.
    fs::path shared() const {
        return tmp_ / "tmp" / ("zep-runtime-" + std::to_string(::geteuid()));
    }
    fs::path fallback() const { return tmp_ / "state" / "zep" / "runtime"; }

    TempDir tmp_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RuntimeFolder, TheSharedNameIsUsedOnlyWhenItIsOursAndPrivate) {
    // Ours but open to others: taken and closed.
    ASSERT_EQ(::mkdir(shared().c_str(), 0777), 0);
    // The chmod is separate from mkdir because the umask may clear bits from mkdir's 0777.
    ASSERT_EQ(::chmod(shared().c_str(), 0777), 0);
    EXPECT_EQ(runtimeDir(), shared());
    EXPECT_EQ(modeOf(shared()), 0700u);
    fs::remove(shared());

    // Missing: made with 0700.
    EXPECT_EQ(runtimeDir(), shared());
    EXPECT_EQ(modeOf(shared()), 0700u);
}

TEST_F(RuntimeFolder, ASquattedSharedNameIsRefused) {
    const fs::path elsewhere = tmp_ / "elsewhere";
    ASSERT_TRUE(fs::create_directories(elsewhere));
    struct Case {
        const char* what;
        bool symlink;
    };
    for (const Case c :
         {Case{"a symlink to a folder of ours", true}, Case{"another user's folder", false}}) {
        // This clears what the previous case left behind. On a symlink, remove_all removes only
        // the link, not the folder it points to.
        fs::remove_all(shared());
        if (c.symlink) {
            fs::create_directory_symlink(elsewhere, shared());
        } else {
            ASSERT_EQ(::mkdir(shared().c_str(), 0700), 0);
            if (::chown(shared().c_str(), kOtherUser, kOtherUser) != 0) {
                // GTEST_SKIP ends the whole test; the symlink case has already run by then.
                GTEST_SKIP() << "cannot give a folder away without root";
            }
        }
        EXPECT_EQ(runtimeDir(), fallback()) << c.what;
        EXPECT_EQ(modeOf(fallback()), 0700u) << c.what;
    }
    // This confirms that the code did not follow the symlink and create anything in its target.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing made through the symlink";
}

}  // namespace
}  // namespace zep::platform
