// The shared-directory commands on a temporary shared folder (drive C), through the
// protocol object as the server reaches them.

#include "platform/files/filemanagelocal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "common/codepage/codepage.h"
#include "common/dirlink/frame.h"
#include "common/dirlink/transdata.h"

namespace zep::platform::files {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using dirlink::BodyReader;
using dirlink::BodyWriter;
using dirlink::requestFrame;

std::string str(std::string_view s) {
    BodyWriter w;
    w.string(s);
    return w.take();
}
std::string i32(std::int32_t v) {
    BodyWriter w;
    w.i32(v);
    return w.take();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SharedDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("zep-files-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        share_ = base_ / "share";
        fs::create_directories(share_);
        fs::create_directories(base_ / "home");
        fs::create_directories(base_ / "outside");
        writeFile(base_ / "outside" / "secret", "secret");
        DriveOptions options;
        options.sharedFolder = share_;
        options.home = base_ / "home";
        files_ = std::make_unique<TFileManageLocal>(DriveMap(options, "", nullptr), nullptr);
        trans_ = std::make_unique<dirlink::TTransData>(*files_, codepage::kGbk);
    }
    void TearDown() override {
        fs::permissions(share_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(base_);
    }
    // The reply body of one request.
    std::string ask(std::uint16_t command, const std::string& body) {
        const std::string reply = trans_->DoProcessData(requestFrame(command, body));
        return reply.substr(12, reply.size() - 14);
    }

    fs::path base_, share_;
    std::unique_ptr<TFileManageLocal> files_;
    std::unique_ptr<dirlink::TTransData> trans_;
};

const std::string kTrue = "\x01"s;
const std::string kFalse = "\x00"s;

TEST_F(SharedDrive, FolderAndFileOperations) {
    fs::create_directories(share_ / "Windows");
    writeFile(share_ / "a.txt", "hello");
    struct Case {
        std::uint16_t command;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {13, str("C:\\"), str("_mycomputer_")},
        {13, str("C:\\Windows"), str("C:\\")},
        {13, str("_mycomputer_"), str("_mycomputer_")},
        {13, str(""), str("")},
        {3, str("_mycomputer_"), kTrue},
        {3, str("C:\\Windows"), kTrue},
        {3, str("C:\\a.txt"), kFalse},
        {6, str("C:\\a.txt"), kTrue},
        {6, str("c:/a.txt"), kTrue},
        {6, str("D:\\a.txt"), kFalse},  // no drive D
        {7, str("C:\\a.txt"), i32(5)},
        {8, str("C:\\a.txt") + i32(1), i32(4) + "ello" + kTrue},
        {8, str("C:\\a.txt") + i32(5), i32(0) + kTrue},
        {8, str("C:\\a.txt") + i32(100), i32(0) + kTrue},
        {9, str("C:\\new.bin") + i32(0) + i32(0), kTrue},
        {9, str("C:\\a.txt") + i32(7) + i32(2) + "!!", kTrue},
        {1, str("C:\\made"), kTrue},
        {1, str("C:\\x\\y"), kFalse},  // parents are not created
        {5, str("C:\\made") + str("C:\\Windows\\moved"), kTrue},
        {5, str("C:\\a.txt") + str("C:\\new.bin"), kFalse},  // never replaces
        {4, str("C:\\new.bin"), kTrue},
        {4, str("C:\\new.bin"), kFalse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(c.command, c.body), c.expected) << c.command << " " << c.body.substr(4);
    }
    EXPECT_EQ(readFile(share_ / "a.txt"), "hello\0\0!!"s);  // extended past the end
    EXPECT_TRUE(fs::is_directory(share_ / "Windows" / "moved"));
}

TEST_F(SharedDrive, NothingOutsideTheSharedFolderIsReached) {
    fs::create_directories(share_ / "sub");
    fs::create_symlink(base_ / "outside", share_ / "sub" / "out");
    fs::create_symlink(base_ / "outside" / "secret", share_ / "leak");
    fs::create_symlink(share_ / "sub", share_ / "inner");  // stays inside: fine
    const std::vector<std::string> escapes = {"C:\\..\\..\\etc\\passwd",
                                              "C:\\..\\outside\\secret",
                                              "C:\\sub\\out\\secret",
                                              "C:\\leak",
                                              "C:\\sub\\..\\..\\outside\\secret",
                                              "\\\\tsclient\\C\\..\\outside\\secret",
                                              "/etc/passwd"};
    for (const std::string& path : escapes) {
        EXPECT_EQ(ask(6, str(path)), kFalse) << path;
        EXPECT_EQ(ask(7, str(path)), i32(0)) << path;
        EXPECT_EQ(ask(8, str(path) + i32(0)), i32(0) + kTrue) << path;
        EXPECT_EQ(ask(9, str(path) + i32(0) + i32(1) + "x"), kFalse) << path;
        EXPECT_EQ(ask(4, str(path)), kFalse) << path;
        EXPECT_EQ(ask(16, str(path)), i32(0) + i32(0)) << path;
        EXPECT_EQ(ask(14, str(path)), "\0\0\0\0"s) << path;
    }
    EXPECT_EQ(ask(2, str("C:\\sub\\out")), kFalse);
    EXPECT_EQ(ask(5, str("C:\\sub") + str("C:\\..\\outside\\sub")), kFalse);
    EXPECT_EQ(readFile(base_ / "outside" / "secret"), "secret");
    EXPECT_TRUE(fs::exists(share_ / "sub"));
    // Links that stay inside work; links out of the drive are not listed.
    EXPECT_EQ(ask(3, str("C:\\inner")), kTrue);
    const std::string listing = ask(14, str("C:\\sub"));
    EXPECT_EQ(listing, "\0\0\0\0"s);
    // The drive itself cannot be deleted or renamed away.
    EXPECT_EQ(ask(2, str("C:\\")), kFalse);
    EXPECT_EQ(ask(5, str("C:\\") + str("C:\\x")), kFalse);
}

TEST_F(SharedDrive, CountsAndDeletesTreesKeepingReadOnlyFiles) {
    fs::create_directories(share_ / "d" / "sub");
    writeFile(share_ / "d" / "one", "1");
    writeFile(share_ / "d" / "two", "22");
    writeFile(share_ / "d" / "sub" / "three", "333");
    EXPECT_EQ(ask(16, str("C:\\d")), i32(3) + i32(6));
    fs::permissions(share_ / "d" / "sub" / "three", fs::perms::owner_write,
                    fs::perm_options::remove);
    EXPECT_EQ(ask(2, str("C:\\d")), kFalse);
    EXPECT_TRUE(fs::exists(share_ / "d" / "sub" / "three"));
    EXPECT_FALSE(fs::exists(share_ / "d" / "one"));
    EXPECT_EQ(ask(4, str("C:\\d\\sub\\three")), kFalse);  // read-only
    fs::permissions(share_ / "d" / "sub" / "three", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(ask(2, str("C:\\d")), kTrue);
    EXPECT_FALSE(fs::exists(share_ / "d"));
}

TEST_F(SharedDrive, ListingsPutFoldersFirstWithUtcTimesAndAttributes) {
    writeFile(share_ / "b.txt", "bb");
    fs::create_directories(share_ / "zdir");
    writeFile(share_ / ".hidden", "");
    writeFile(share_ / "ro", "");
    fs::permissions(share_ / "ro", fs::perms::owner_write, fs::perm_options::remove);
    // 2021-03-04 05:06:07 UTC, a Thursday.
    const struct timespec times[2] = {{1614834367, 0}, {1614834367, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (share_ / "b.txt").c_str(), times, 0), 0);

    const std::string body = ask(14, str("C:\\"));
    BodyReader in(body);
    const std::uint32_t n = in.u32();
    ASSERT_EQ(n, 4u);
    std::map<std::string, std::pair<std::int32_t, std::vector<std::uint16_t>>> seen;
    std::vector<std::string> order;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::string path(in.string());
        const std::string name(in.string());
        (void)in.string();  // type name
        const std::int32_t attributes = in.i32();
        const std::int32_t size = in.i32();
        std::vector<std::uint16_t> time;
        for (int k = 0; k < 8; ++k) {
            time.push_back(in.u16());
        }
        (void)in.bytes(in.u32());  // icon: none without a GUI application
        EXPECT_EQ(path, "C:\\" + name);
        seen[name] = {attributes, time};
        order.push_back(name);
        if (name == "b.txt") {
            EXPECT_EQ(size, 2);
        }
    }
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(order[0], "zdir");
    EXPECT_EQ(seen["zdir"].first, 0x10);
    EXPECT_EQ(seen["b.txt"].first, 0x20);
    EXPECT_EQ(seen[".hidden"].first, 0x02);
    EXPECT_EQ(seen["ro"].first, 0x01);
    EXPECT_EQ(systemTimeUtc(1614834367, 250000000),
              (dirlink::SystemTime{2021, 3, 4, 4, 5, 6, 7, 250}));
    EXPECT_EQ(seen["b.txt"].second, (std::vector<std::uint16_t>{2021, 3, 4, 4, 5, 6, 7, 250}));
    EXPECT_EQ(files_->CurrentFolder(), "C:\\");
}

TEST_F(SharedDrive, TheDriveListHoldsTheSharedFolderAsFixedDriveC) {
    const std::string body = ask(14, str("_mycomputer_"));
    BodyReader in(body);
    ASSERT_EQ(in.u32(), 1u);
    EXPECT_EQ(in.string(), "C:\\");
    EXPECT_EQ(in.string(), "share (C:)");
    (void)in.string();
    EXPECT_EQ(in.i32(), 0x1002);
    EXPECT_GT(in.i32(), 0);  // capacity in MiB
    const std::uint32_t freeMiB = static_cast<std::uint32_t>(in.u16()) << 16 | in.u16();
    EXPECT_GT(freeMiB, 0u);
    EXPECT_TRUE(in.ok());
}

TEST_F(SharedDrive, OpensDocumentsButNeverPrograms) {
    writeFile(share_ / "script.sh", "#!/bin/sh\necho hi\n");
    writeFile(share_ / "tool", "#!/bin/sh\n");
    fs::permissions(share_ / "tool", fs::perms::owner_exec, fs::perm_options::add);
    writeFile(share_ / "app.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
    writeFile(share_ / "lib.jar", "PK\x03\x04");
    for (const char* name : {"script.sh", "tool", "app.desktop", "lib.jar", "missing.txt"}) {
        EXPECT_EQ(ask(15, str("C:\\"s + name)), kFalse) << name;
    }
}

}  // namespace
}  // namespace zep::platform::files
