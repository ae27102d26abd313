// Archives made here open with Info-ZIP's unzip and the other way round; hostile
// archives write nothing outside their destination.

#include "platform/files/zip.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>

#include "platform/shell/process.h"

namespace zep::platform::files {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct RecordingProgress : IZipProgress {
    std::vector<std::string> tips;
    std::vector<int> steps;
    void Start(const std::string& tip) override { tips.push_back(tip); }
    void SetProgress(int percent) override { steps.push_back(percent); }
};

class ZipFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("zep-zip-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        fs::create_directories(base_ / "src" / "docs" / "deep");
        fs::create_directories(base_ / "out");
        writeFile(base_ / "src" / "docs" / "a.txt", "alpha");
        writeFile(base_ / "src" / "docs" / ".hidden", "h");
        writeFile(base_ / "src" / "docs" / "deep" / "b.bin", std::string(100000, 'b'));
        writeFile(base_ / "src" / "top.txt", "top");
    }
    void TearDown() override { fs::remove_all(base_); }
    // An archive with the given (name, content) entries, written with libzip as is.
    fs::path rawArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
        const fs::path path = base_ / "raw.zip";
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (const auto& [name, content] : entries) {
            auto* copy = new std::string(content);
            zip_source_t* source = zip_source_buffer(archive, copy->data(), copy->size(), 0);
            zip_file_add(archive, name.c_str(), source, 0);
            keep_.emplace_back(copy);
        }
        zip_close(archive);
        return path;
    }
    fs::path base_;
    std::vector<std::unique_ptr<std::string>> keep_;
};

TEST_F(ZipFolder, PackedHereUnpacksWithInfoZip) {
    RecordingProgress progress;
    TDoZip zip(&progress);
    const fs::path archive = base_ / "src" / "pack.zip";
    ASSERT_TRUE(
        zip.Zip({base_ / "src" / "docs", base_ / "src" / "top.txt"}, archive, base_ / "src"));
    EXPECT_EQ(progress.tips, std::vector<std::string>{"Zip: pack.zip"});
    EXPECT_EQ(progress.steps.back(), 100);
    const shell::ToolResult unzip =
        shell::runTool({"unzip", "-q", archive.string(), "-d", (base_ / "out").string()});
    ASSERT_TRUE(unzip.ok()) << unzip.errors;
    EXPECT_EQ(readFile(base_ / "out" / "docs" / "a.txt"), "alpha");
    EXPECT_EQ(readFile(base_ / "out" / "docs" / ".hidden"), "h");
    EXPECT_EQ(readFile(base_ / "out" / "docs" / "deep" / "b.bin"), std::string(100000, 'b'));
    EXPECT_EQ(readFile(base_ / "out" / "top.txt"), "top");
    EXPECT_FALSE(fs::exists(base_ / "out" / "pack.zip"));

    RecordingProgress none;
    TDoZip empty(&none);
    EXPECT_FALSE(empty.Zip({}, base_ / "empty.zip", base_));
    EXPECT_TRUE(none.tips.empty());
}

TEST_F(ZipFolder, InfoZipArchivesUnpackHereAndLinksAreNotFollowed) {
    fs::create_symlink("/etc/passwd", base_ / "src" / "docs" / "link");
    const shell::ToolResult made = shell::runTool(
        {"sh", "-c",
         "cd '" + (base_ / "src").string() + "' && zip -q -r -y ../info.zip docs top.txt"});
    ASSERT_TRUE(made.ok()) << made.errors;
    RecordingProgress progress;
    TDoZip zip(&progress);
    ASSERT_TRUE(zip.UnZip(base_ / "info.zip", base_ / "out"));
    EXPECT_EQ(progress.tips, std::vector<std::string>{"UnZip: info.zip"});
    EXPECT_EQ(readFile(base_ / "out" / "docs" / "deep" / "b.bin"), std::string(100000, 'b'));
    EXPECT_EQ(readFile(base_ / "out" / "top.txt"), "top");
    EXPECT_FALSE(fs::exists(fs::symlink_status(base_ / "out" / "docs" / "link")));
}

TEST_F(ZipFolder, HostileArchivesWriteNothingOutside) {
    TDoZip zip(nullptr);
    const std::vector<std::vector<std::pair<std::string, std::string>>> hostile = {
        {{"fine.txt", "x"}, {"../evil.txt", "x"}},  {{"fine.txt", "x"}, {"a/../../evil.txt", "x"}},
        {{"fine.txt", "x"}, {"..\\evil.txt", "x"}}, {{"fine.txt", "x"}, {"/tmp/evil.txt", "x"}},
        {{"fine.txt", "x"}, {"C:\\evil.txt", "x"}},
    };
    for (const auto& entries : hostile) {
        EXPECT_FALSE(zip.UnZip(rawArchive(entries), base_ / "out")) << entries[1].first;
        EXPECT_FALSE(fs::exists(base_ / "out" / "fine.txt")) << entries[1].first;
        EXPECT_FALSE(fs::exists(base_ / "evil.txt"));
    }
    // A link already standing in the destination is not written through.
    fs::create_symlink(base_ / "victim", base_ / "out" / "name.txt");
    EXPECT_FALSE(zip.UnZip(rawArchive({{"name.txt", "x"}}), base_ / "out"));
    EXPECT_FALSE(fs::exists(base_ / "victim"));
}

TEST_F(ZipFolder, TheExtractedTotalIsCapped) {
    const fs::path archive =
        rawArchive({{"a", std::string(3000, 'a')}, {"b", std::string(3000, 'b')}});
    TDoZip small(nullptr, 5000);
    EXPECT_FALSE(small.UnZip(archive, base_ / "out"));
    EXPECT_FALSE(fs::exists(base_ / "out" / "b"));
    TDoZip enough(nullptr, 6000);
    EXPECT_TRUE(enough.UnZip(archive, base_ / "out"));
}

}  // namespace
}  // namespace zep::platform::files
