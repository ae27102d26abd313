/*
 * Tests IniDoc and IniFile against the profile rules. The in-memory tests parse a shared CRLF
 * sample and check reads, in-place writes and appends, deletions, rejected writes, and
 * byte-for-byte round trips of odd text. The file tests work in a temporary directory and cover
 * creating a file with a given mode, two objects on one file seeing each other's writes, a write
 * that fails, and replacing the whole file.
 */
#include "common/ini/ini.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

#include "testing/tempdir.h"

namespace zep::ini {
namespace {

using zep::testing::readFile;
using zep::testing::TempDir;
using zep::testing::writeFile;

// The sample packs in the cases the rules decide: a trailing blank after a value (trimmed on read,
// kept on write), SortBy twice in different case, a line that is not key=value, an empty value,
// and a second ClientSet spelled differently.
const char* const kSample =
    "; settings written by hand\r\n"
    "[Farms]\r\n"
    "FarmList = http://a:80,http://b:81 \r\n"
    "\r\n"
    "[ClientSet]\r\n"
    "SortBy=2\r\n"
    "sortby=9\r\n"
    "not a key line\r\n"
    "Empty=\r\n"
    "\r\n"
    "[clientset]\r\n"
    "ColorScheme=1\r\n";

TEST(IniDoc, ReadsWithProfileSemantics) {
    const IniDoc doc(kSample);
    EXPECT_EQ(doc.readString("FARMS", "farmlist"), "http://a:80,http://b:81");
    EXPECT_EQ(doc.readInt("ClientSet", "SortBy", 0), 2) << "first key wins";
    // ColorScheme lives only in the later [clientset], so getting the default 7 shows that a
    // duplicate section is never read.
    EXPECT_EQ(doc.readInt("ClientSet", "ColorScheme", 7), 7) << "first section wins";
    EXPECT_EQ(doc.readString("ClientSet", "Empty", "dflt"), "") << "present but empty";
    EXPECT_EQ(doc.readString("ClientSet", "Missing", "dflt"), "dflt");
    EXPECT_EQ(doc.readString("Nowhere", "SortBy", "dflt"), "dflt");
    EXPECT_FALSE(doc.hasKey("ClientSet", "not a key line"));
    EXPECT_EQ(doc.sections(), (std::vector<std::string>{"Farms", "ClientSet"}));
    // Both spellings of SortBy are listed because keys reports every key line of the first
    // section. The non-key line is skipped, and ColorScheme from the duplicate section does not
    // appear.
    EXPECT_EQ(doc.keys("clientset"), (std::vector<std::string>{"SortBy", "sortby", "Empty"}));
    EXPECT_EQ(doc.lineEnding(), LineEnding::CrLf);
    EXPECT_EQ(doc.text(), kSample) << "an unchanged document writes back byte for byte";
}

// The index points into the text it was built on: a copy or a moved document reads
// from its own text, whatever becomes of the original.
TEST(IniDoc, CopiesAndMovesReadOnTheirOwn) {
    auto original = std::make_unique<IniDoc>(kSample);
    // Reading first builds the index, so the copies below start from a document whose index
    // already points into its lines. Resetting the original and reassigning the moved-from source
    // would then expose any copy that kept those pointers.
    ASSERT_EQ(original->readInt("ClientSet", "SortBy", 0), 2);  // the index is built
    IniDoc copy(*original);
    IniDoc assigned;
    assigned = *original;
    original.reset();
    IniDoc source(kSample);
    ASSERT_EQ(source.readInt("ClientSet", "SortBy", 0), 2);
    IniDoc moved(std::move(source));
    source = IniDoc("[Farms]\nFarmList=elsewhere\n");
    for (const IniDoc* doc : {&copy, &assigned, &moved}) {
        EXPECT_EQ(doc->readString("farms", "FarmList"), "http://a:80,http://b:81");
        EXPECT_EQ(doc->readInt("CLIENTSET", "sortBy", 0), 2);
    }
    // A write to the copy must not reach the assigned document, so the two share no lines.
    copy.writeString("Farms", "FarmList", "http://c:82");
    EXPECT_EQ(assigned.readString("Farms", "FarmList"), "http://a:80,http://b:81");
    EXPECT_EQ(copy.readString("Farms", "FarmList"), "http://c:82");
}

TEST(IniDoc, ParsesIntegersAndBooleansLikeTheStoredFilesNeed) {
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"+3", 3},
        {"$1F", 31},
        {"0x10", 16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseInt(c.text), c.value) << "text: '" << c.text << "'";
    }
    const IniDoc doc("[s]\nyes=1\nno=0\nodd=5\nword=true\n");
    EXPECT_TRUE(doc.readBool("s", "yes", false));
    EXPECT_FALSE(doc.readBool("s", "no", true));
    EXPECT_TRUE(doc.readBool("s", "odd", false));
    // "true" is not a number, so each default comes back; asking with both defaults shows it is
    // not parsed as a word.
    EXPECT_TRUE(doc.readBool("s", "word", true)) << "not a number: the default";
    EXPECT_FALSE(doc.readBool("s", "word", false));
}

TEST(IniDoc, WritesInPlaceAppendsAndKeepsEverythingElse) {
    IniDoc doc(kSample);
    // The first matching line is rewritten with the caller's spelling, giving SORTBY=0. The new
    // Farms key goes after FarmList but before the blank line. The new section is appended after a
    // separating blank line, its value stored as given but read trimmed.
    ASSERT_TRUE(doc.writeString("clientSET", "SORTBY", "0"));
    ASSERT_TRUE(doc.writeString("Farms", "New", "v"));
    ASSERT_TRUE(doc.writeString("Added", "Key", " spaced value "));
    EXPECT_EQ(doc.text(),
              "; settings written by hand\r\n"
              "[Farms]\r\n"
              "FarmList = http://a:80,http://b:81 \r\n"
              "New=v\r\n"
              "\r\n"
              "[ClientSet]\r\n"
              "SORTBY=0\r\n"
              "sortby=9\r\n"
              "not a key line\r\n"
              "Empty=\r\n"
              "\r\n"
              "[clientset]\r\n"
              "ColorScheme=1\r\n"
              "\r\n"
              "[Added]\r\n"
              "Key= spaced value \r\n");
    EXPECT_EQ(doc.readString("added", "key"), "spaced value");
    // The insert into Farms moved every later line down by one, so this lookup fails unless the
    // index was rebuilt after the change.
    EXPECT_EQ(doc.readString("ClientSet", "Empty", "dflt"), "") << "found after lines moved";
}

TEST(IniDoc, DeletesKeysAndWholeSections) {
    IniDoc doc(kSample);
    doc.deleteKey("ClientSet", "sortBy");
    // Deleting the first SortBy line uncovers the second one, whose value is 9.
    EXPECT_EQ(doc.readInt("ClientSet", "SortBy", 0), 9) << "the second spelling is next";
    doc.eraseSection("CLIENTSET");
    EXPECT_FALSE(doc.hasSection("ClientSet")) << "duplicates go too";
    // The blank line after FarmList belongs to the Farms section and survives the erase.
    EXPECT_EQ(doc.text(),
              "; settings written by hand\r\n"
              "[Farms]\r\n"
              "FarmList = http://a:80,http://b:81 \r\n"
              "\r\n");
    // A key in a missing section is nothing to delete, which counts as success.
    EXPECT_TRUE(doc.deleteKey("Nowhere", "x"));
}

TEST(IniDoc, RefusesWritesThatWouldChangeTheStructure) {
    IniDoc doc("[a]\nk=v\n");
    // Each refused write would change how the text parses: a line break in a value, a bracket in a
    // section name, an equals sign in a key, an empty key, or a key that starts like a header.
    EXPECT_FALSE(doc.writeString("a", "k", "line1\r\nline2"));
    EXPECT_FALSE(doc.writeString("a]x", "k", "v"));
    EXPECT_FALSE(doc.writeString("a", "k=x", "v"));
    EXPECT_FALSE(doc.writeString("a", "", "v"));
    EXPECT_FALSE(doc.writeString("a", "[b]", "v"));
    EXPECT_EQ(doc.text(), "[a]\nk=v\n");
}

TEST(IniDoc, OddTextNeverLosesLines) {
    const char* const odd[] = {
        "",
        "\n\n",
        "[",
        "[]\n=\n",
        "=x\n[s]\nk\n",
        "no newline at end",
        "\xEF\xBB\xBF[s]\nk=v",
        "[s] trailing\nk = v = w\n",
        "\r\r\n\x01\xFF\n",
    };
    for (const char* text : odd) {
        IniDoc doc(text);
        const std::string before = doc.text();
        IniDoc again(before);
        EXPECT_EQ(again.text(), before) << "round trip of: " << text;
    }
    // Only the first equals sign splits the line, and text after the closing bracket does not
    // enter the section name.
    EXPECT_EQ(IniDoc("[s] trailing\nk = v = w\n").readString("s", "k"), "v = w");
    EXPECT_EQ(IniDoc("\xEF\xBB\xBF[s]\nk=v").readString("s", "k"), "v");
}

TEST(IniPath, AcceptsBothSeparators) {
    EXPECT_EQ(localPath("Images\\zh-CN\\"), "Images/zh-CN/");
    EXPECT_EQ(localPath("a/b"), "a/b");
}

TEST(IniFile, MissingFileReadsAsDefaultsAndWritesCreateIt) {
    TempDir dir;
    // The sub directory does not exist yet, so the first write must also create it.
    IniFile file(dir / "sub" / "Farm.ini",
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(file.readInt("Farm", "FarmPort", 80), 80);
    ASSERT_TRUE(file.writeInt("Farm", "FarmPort", 8080));
    // No line ending was set for the new file, so it is written with LF.
    EXPECT_EQ(readFile(dir / "sub" / "Farm.ini"), "[Farm]\nFarmPort=8080\n");
    EXPECT_EQ(std::filesystem::status(dir / "sub" / "Farm.ini").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "secrets live in such files";
}

TEST(IniFile, WritesThroughAndSeesOtherWriters) {
    TempDir dir;
    const auto path = dir / "Farms.ini";
    writeFile(path, "[Farms]\r\nFarmList=x\r\n; keep me\r\n");
    const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read;
    // This mode differs from the default createMode by lacking others_read, so the check below
    // shows that the existing file's mode wins.
    std::filesystem::permissions(path, mode);
    IniFile a(path);
    IniFile b(path);
    EXPECT_EQ(a.readString("Farms", "FarmList"), "x");
    ASSERT_TRUE(b.writeString("Farms", "FarmList", "y"));
    // a has already loaded the file before b writes, so this read depends on a noticing the change
    // on disk.
    EXPECT_EQ(a.readString("Farms", "FarmList"), "y") << "a sees b's change";
    ASSERT_TRUE(a.writeString("AutoFarm", "Address", "http://y:80"));
    EXPECT_EQ(readFile(path),
              "[Farms]\r\nFarmList=y\r\n; keep me\r\n\r\n[AutoFarm]\r\nAddress=http://y:80\r\n")
        << "a's write kept b's change, the comment and the line ends";
    EXPECT_EQ(std::filesystem::status(path).permissions(), mode)
        << "an existing file keeps its mode";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
}

TEST(IniFile, FailedWriteLeavesFileAndMemoryAsTheyWere) {
    TempDir dir;
    // A name so long that the temporary file beside it cannot be named.
    const auto path = dir / (std::string(250, 'f') + ".ini");
    writeFile(path, "[s]\nk=v\n");
    IniFile file(path);
    EXPECT_FALSE(file.writeString("s", "k", "new"));
    // Both the value in memory and the bytes on disk are still the old ones.
    EXPECT_EQ(file.readString("s", "k"), "v");
    EXPECT_EQ(readFile(path), "[s]\nk=v\n");
}

TEST(IniFile, AssignLinesReplacesTheWholeFile) {
    TempDir dir;
    IniFile file(dir / "App.zep");
    // This applies only because the file does not exist yet, and it gives the CRLF line ends
    // checked below.
    file.setNewFileLineEnding(LineEnding::CrLf);
    ASSERT_TRUE(file.assignLines({"[Farm]", "FarmName=f", "", "[ProxySet]"}));
    EXPECT_EQ(readFile(dir / "App.zep"), "[Farm]\r\nFarmName=f\r\n\r\n[ProxySet]\r\n");
    EXPECT_TRUE(file.hasSection("proxyset"));
}

}  // namespace
}  // namespace zep::ini
