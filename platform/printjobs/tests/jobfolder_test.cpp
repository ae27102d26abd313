#include "platform/printjobs/jobfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/tempdir.h"

namespace fs = std::filesystem;

namespace zep::platform::printjobs {
namespace {

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Points TMPDIR at a fresh folder for one test and puts it back afterwards.
struct JobFolderTest : ::testing::Test {
    testing::TempDir tmp;
    std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    JobFolderTest() { ::setenv("TMPDIR", tmp.path().c_str(), 1); }
    ~JobFolderTest() override { ::setenv("TMPDIR", saved.c_str(), 1); }
    fs::path vpdf() const { return tmp / "vpdf"; }
};

TEST_F(JobFolderTest, FolderIsPrivateAndOnlyItsLastLevelIsMade) {
    EXPECT_EQ(jobFolderPath(), vpdf());
    EXPECT_EQ(jobFolder(), vpdf());
    EXPECT_EQ(modeOf(vpdf()), 0700u);
    // An existing folder of ours is kept and closed to others.
    fs::permissions(vpdf(), fs::perms::all);
    testing::writeFile(vpdf() / "kept", "x");
    EXPECT_EQ(jobFolder(), vpdf());
    EXPECT_EQ(modeOf(vpdf()), 0700u);
    EXPECT_TRUE(fs::exists(vpdf() / "kept"));
    // A TMPDIR that does not exist is not created.
    ::setenv("TMPDIR", (tmp / "missing").c_str(), 1);
    EXPECT_TRUE(jobFolder().empty());
    EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST_F(JobFolderTest, WithoutTmpdirEachUserHasAFolderOfTheirOwn) {
    ::unsetenv("TMPDIR");
    EXPECT_EQ(jobFolderPath(), fs::path("/tmp/vpdf-" + std::to_string(::geteuid())));
    ::setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(jobFolderPath(), fs::path("/tmp/vpdf-" + std::to_string(::geteuid())));
}

TEST_F(JobFolderTest, ASymlinkOrAnotherUsersFolderIsRefused) {
    fs::create_directory(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", vpdf());
    EXPECT_TRUE(jobFolder().empty());
    JobFile file;
    std::string path;
    std::string error;
    EXPECT_FALSE(file.create("a.pdf", path, error));
    EXPECT_NE(error.find("vpdf"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));

    fs::remove(vpdf());
    fs::create_directory(vpdf());
    // Only root can give a folder away; as anyone else the folder is ours and kept.
    const bool givenAway = ::chown(vpdf().c_str(), 65534, 65534) == 0;
    EXPECT_EQ(jobFolder().empty(), givenAway);
}

TEST_F(JobFolderTest, NewFilesNeverReplaceOrFollowWhatIsThere) {
    ASSERT_FALSE(jobFolder().empty());
    testing::writeFile(vpdf() / "job.pdf", "printing");
    fs::create_symlink(tmp / "target", vpdf() / "job-1.pdf");

    JobFile file;
    std::string path;
    std::string error;
    ASSERT_TRUE(file.create("job.pdf", path, error)) << error;
    EXPECT_EQ(path, (vpdf() / "job-2.pdf").string());
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_TRUE(file.append("abc", error));
    ASSERT_TRUE(file.append("def", error));
    ASSERT_TRUE(file.close(error));
    EXPECT_EQ(testing::readFile(path), "abcdef");
    EXPECT_EQ(testing::readFile(vpdf() / "job.pdf"), "printing");
    EXPECT_FALSE(fs::exists(tmp / "target"));

    // A discarded file is gone; the name is free again.
    ASSERT_TRUE(file.create("part.prn", path, error));
    ASSERT_TRUE(file.append("half", error));
    file.discard();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(file.append("more", error));
}

}  // namespace
}  // namespace zep::platform::printjobs
