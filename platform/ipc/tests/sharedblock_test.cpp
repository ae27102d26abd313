/*
 * Tests SharedBlock, a named block of memory shared by name between objects and processes.
 * openOrCreate either finds the block under its name (existed() true) or makes it zero-filled, and
 * openExisting only finds it. Bytes written through one holder show through every other holder,
 * including a forked child. The tests also check that the block disappears once its last holder
 * closes, and that objectName builds the system object name. Where another user already owns an
 * object under the primary name, the user's own openers meet under fallbackObjectName instead.
 */
#include "platform/ipc/sharedblock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace zep::platform::ipc {
namespace {

// A block name of its own for each test (the names are per user, machine-wide).
std::string uniqueName(const char* what) {
    // The process id keeps concurrent runs apart: in process 4321, "MAP" becomes
    // "ZEP_TEST_MAP_4321".
    return std::string("ZEP_TEST_") + what + "_" + std::to_string(getpid());
}

TEST(SharedBlock, OpenIfItExistsElseCreateAndGoneWithTheLastHolder) {
    const std::string name = uniqueName("MAP");
    SharedBlock first;
    ASSERT_TRUE(first.openOrCreate(name, 4)) << first.error();
    EXPECT_FALSE(first.existed());
    ASSERT_EQ(first.size(), 4u);
    // A block that was just made reads as zeros for its whole requested size.
    EXPECT_EQ(std::memcmp(first.data(), "\0\0\0\0", 4), 0);

    SharedBlock second;
    ASSERT_TRUE(second.openOrCreate(name, 4));
    EXPECT_TRUE(second.existed());
    std::memcpy(first.data(), "\x01\x02\x03\x04", 4);
    // first and second map the same object, so a write through one is read back through the other.
    EXPECT_EQ(std::memcmp(second.data(), "\x01\x02\x03\x04", 4), 0);

    SharedBlock third;
    EXPECT_TRUE(third.openExisting(name, 4));
    first.close();
    // The move leaves second closed, so the block now has two holders: third and moved.
    SharedBlock moved = std::move(second);
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(second.isOpen());  // NOLINT: checking the moved-from state
    moved.close();
    // third still reads the bytes after the other two closed: the block lives while any holder
    // keeps it open.
    EXPECT_EQ(std::memcmp(third.data(), "\x01\x02\x03\x04", 4), 0);
    third.close();

    // Nobody holds it any more: gone, and made anew with zeros.
    SharedBlock later;
    EXPECT_FALSE(later.openExisting(name, 4));
    // A block that is absent is a plain miss, not an error: error() stays empty.
    EXPECT_TRUE(later.error().empty());
    // A size of 8 where 4 was used before shows that this is a new object and not the old one.
    ASSERT_TRUE(later.openOrCreate(name, 8));
    EXPECT_FALSE(later.existed());
    EXPECT_EQ(std::memcmp(later.data(), "\0\0\0\0\0\0\0\0", 8), 0);
}

TEST(SharedBlock, AnotherProcessSeesTheSameBytes) {
    const std::string name = uniqueName("CHILD");
    SharedBlock block;
    ASSERT_TRUE(block.openOrCreate(name, 8));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SharedBlock mine;
        // The child has to find the parent's block, so existed() must be true. _exit skips the
        // test framework's exit handlers in the child.
        if (!mine.openOrCreate(name, 8) || !mine.existed()) {
            _exit(1);
        }
        // "fromkid" is seven characters plus its terminating NUL, eight bytes in all, so the
        // parent's string compare stops inside the block.
        std::memcpy(mine.data(), "fromkid", 8);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data()), "fromkid");
}

TEST(SharedBlock, NamesAndRefusals) {
    const std::string uid = std::to_string(geteuid());
    EXPECT_EQ(SharedBlock::objectName("ZEP_CLIENT_MAP"), "/zep-" + uid + "-ZEP_CLIENT_MAP");
    // The name gets "/zep-" and the effective uid in front, and '/', ' ' and '\\' each become '_'.
    EXPECT_EQ(SharedBlock::objectName("a/b c\\d"), "/zep-" + uid + "-a_b_c_d");

    SharedBlock empty;
    // A size of 0 is refused with this message, and the object stays closed.
    EXPECT_FALSE(empty.openOrCreate(uniqueName("EMPTY"), 0));
    EXPECT_EQ(empty.error(), "Can not create ShareMemory");
    EXPECT_FALSE(empty.isOpen());
}

// /dev/shm is shared by every user: a block someone else made under our name is
// never used; the user's processes meet under the fallback name instead.
TEST(SharedBlock, ABlockAnotherUserMadeUnderOurNameIsLeftForAFallbackName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a block owned by another user";
    }
    const std::string name = uniqueName("FOREIGN");
    const std::string object = SharedBlock::objectName(name);
    // O_EXCL makes the test the creator of the primary-name object; fchown then hands it to an
    // owner other than the test's own.
    const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(ftruncate(fd, 4), 0);
    close(fd);

    SharedBlock first, second;
    ASSERT_TRUE(first.openOrCreate(name, 4)) << first.error();
    // existed() is false although an object with the primary name exists: first made a new block
    // under the fallback name.
    EXPECT_FALSE(first.existed());
    ASSERT_TRUE(second.openOrCreate(name, 4)) << second.error();
    EXPECT_TRUE(second.existed()) << "both openers find the same fallback block";
    first.data()[0] = 0x5A;
    EXPECT_EQ(second.data()[0], 0x5A);

    const std::string fallback = SharedBlock::fallbackObjectName(name);
    EXPECT_NE(fallback, object);
    EXPECT_EQ(fallback, SharedBlock::fallbackObjectName(name)) << "the key is kept";
    const int squatted = shm_open(object.c_str(), O_RDONLY, 0);
    ASSERT_GE(squatted, 0);
    const void* bytes = mmap(nullptr, 4, PROT_READ, MAP_SHARED, squatted, 0);
    ASSERT_NE(bytes, MAP_FAILED);
    // The primary object still holds 0 at byte 0, so the 0x5A written above reached only the
    // fallback block.
    EXPECT_EQ(static_cast<const unsigned char*>(bytes)[0], 0) << "the squatter sees nothing";
    munmap(const_cast<void*>(bytes), 4);
    close(squatted);
    first.close();
    second.close();
    // The test made the primary object itself, so it removes it here.
    shm_unlink(object.c_str());
}

}  // namespace
}  // namespace zep::platform::ipc
