#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/paths.h"
#include "platform/ipc/namedlock.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::platform::ipc {
namespace {

using zep::testing::TempDir;

TEST(NamedLock, FirstOwnsLaterOnesFindItExistingUntilItIsGone) {
    TempDir dir;
    auto first = std::make_unique<NamedLock>("Session|user|app", dir.path());
    EXPECT_TRUE(first->owned());
    EXPECT_FALSE(first->alreadyExisted());
    EXPECT_FALSE(first->failed());

    NamedLock second("Session|user|app", dir.path());
    EXPECT_FALSE(second.owned());
    EXPECT_TRUE(second.alreadyExisted());
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_TRUE(NamedLock::isHeld("Session|user|app", dir.path()));
    EXPECT_FALSE(NamedLock::isHeld("Session|user|other", dir.path()));

    first.reset();
    EXPECT_FALSE(NamedLock::isHeld("Session|user|app", dir.path()));
    EXPECT_TRUE(second.tryAcquire());
    EXPECT_TRUE(NamedLock::isHeld("Session|user|app", dir.path()));
    second.release();
    EXPECT_FALSE(NamedLock::isHeld("Session|user|app", dir.path()));

    NamedLock moved = NamedLock("Session|user|app", dir.path());
    EXPECT_TRUE(moved.owned());
    EXPECT_TRUE(NamedLock::isHeld("Session|user|app", dir.path()));
}

TEST(NamedLock, FileNamesHideTheNameAndDefaultToTheRuntimeFolder) {
    const std::string name = "c2VjcmV0IHBhc3N3b3Jk";  // may carry encoded credentials
    const std::filesystem::path file = NamedLock::fileFor(name);
    EXPECT_EQ(file.parent_path(), runtimeDir());
    const std::string base = file.filename().string();
    ASSERT_EQ(base.size(), 5u + 64u) << base;
    EXPECT_TRUE(base.starts_with("lock-"));
    EXPECT_EQ(base.find_first_not_of("0123456789abcdef", 5), std::string::npos);
    EXPECT_NE(NamedLock::fileFor(name + "x"), file);

    NamedLock lock(name);
    EXPECT_TRUE(lock.owned());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(NamedLock::isHeld(name));

    NamedLock nowhere("x", "/nonexistent/folder");
    EXPECT_TRUE(nowhere.failed());
    EXPECT_FALSE(nowhere.owned());
    EXPECT_FALSE(nowhere.alreadyExisted());
}

// Another process's lock, and the kernel's release when that process dies.
TEST(NamedLock, AnotherProcessHoldsItUntilItDies) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedLock lock("frmShared", dir.path());
        const char state = lock.owned() ? 'y' : 'n';
        (void)!write(ready[1], &state, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    close(ready[0]);
    EXPECT_EQ(state, 'y');
    EXPECT_TRUE(NamedLock::isHeld("frmShared", dir.path()));
    NamedLock mine("frmShared", dir.path());
    EXPECT_TRUE(mine.alreadyExisted());

    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(NamedLock::isHeld("frmShared", dir.path()));
    EXPECT_TRUE(mine.tryAcquire());
}

// A program started while the lock is held does not hold it (close-on-exec).
TEST(NamedLock, ProgramsStartedByTheHolderDoNotInheritIt) {
    TempDir dir;
    auto lock = std::make_unique<NamedLock>("frmLauncher", dir.path());
    ASSERT_TRUE(lock->owned());
    // The child shares every descriptor until its exec: wait for its first line.
    zep::testing::ChildProcess child({"/bin/sh", "-c", "echo started; exec sleep 30"});
    ASSERT_EQ(child.readLine(), "started");
    lock.reset();
    EXPECT_FALSE(NamedLock::isHeld("frmLauncher", dir.path()));
    child.stop(SIGTERM);
}

// The agent takes its single-instance lock as "frmClientMain.lock" in the runtime
// folder (flock, exclusive): the session client must see it through isHeld().
TEST(NamedLock, SeesTheAgentsPlainlyNamedLock) {
    TempDir dir;
    EXPECT_FALSE(NamedLock::isHeld("frmClientMain", dir.path()));
    const std::string plain = (dir / "frmClientMain.lock").string();
    const int fd = open(plain.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(NamedLock::isHeld("frmClientMain", dir.path()));  // a file alone is no lock
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(NamedLock::isHeld("frmClientMain", dir.path()));
    EXPECT_TRUE(lockFileHeld(plain));
    close(fd);
    EXPECT_FALSE(NamedLock::isHeld("frmClientMain", dir.path()));
    EXPECT_FALSE(lockFileHeld(dir / "missing.lock"));

    // Names that are not plain file names are only ever looked up hashed.
    const int other = open((dir / "x.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(NamedLock::isHeld("x", dir.path()));
    EXPECT_FALSE(NamedLock::isHeld("../" + dir.path().filename().string() + "/x", dir.path()));
    close(other);
}

// The agent's own side of that lock: plain() takes the same file.
TEST(NamedLock, PlainLockTakesTheFileOfItsName) {
    TempDir dir;
    {
        NamedLock first = NamedLock::plain("frmClientMain", dir.path());
        ASSERT_TRUE(first.owned());
        EXPECT_TRUE(lockFileHeld(dir / "frmClientMain.lock"));
        EXPECT_TRUE(NamedLock::isHeld("frmClientMain", dir.path()));
        NamedLock second = NamedLock::plain("frmClientMain", dir.path());
        EXPECT_TRUE(second.alreadyExisted());
        EXPECT_FALSE(second.owned());
        // The hashed lock of the same name is another lock.
        EXPECT_TRUE(NamedLock("frmClientMain", dir.path()).owned());
    }
    EXPECT_FALSE(NamedLock::isHeld("frmClientMain", dir.path()));
    for (const char* bad : {"", ".hidden", "../x", "a/b"}) {
        EXPECT_TRUE(NamedLock::plain(bad, dir.path()).failed()) << bad;
    }
}

}  // namespace
}  // namespace zep::platform::ipc
