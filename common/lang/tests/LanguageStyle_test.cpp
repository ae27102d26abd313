/*
 * Tests TLanguageStyle and its per-member wrappers: which look-ups each wrapper offers, how the
 * selector picks a language file, what the object holds when parts are missing, and how each
 * look-up treats its key. File-based tests write a selector and language files into a temporary
 * folder and build the object from disk. In-memory tests use fromTexts, where the language text
 * stands for whatever file the selector names, and a program folder that does not exist.
 */
#include "common/lang/LanguageStyle.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/tempdir.h"

namespace zep::lang {
namespace {

using testing::TempDir;
using testing::writeFile;

// --- which member offers which look-up ------------------------------------------

template <class L>
concept HasFontValue = requires(const L& l) {
    // A requires-expression turns a call that the wrapper's requires clause rejects into false
    // instead of a compile error, so the assertions below can test for absence.
    l.getFontValue("Name");
};
template <class L>
concept HasReadValue = requires(const L& l) {
    l.readValue("FONT", "charset");
};
template <class L>
concept HasImage = requires(const L& l) {
    l.getImage("Logo");
};

// Each row follows offersFontValue, offersReadValue and offersImage for one member, so the build
// fails here when a member gains or loses a look-up.
static_assert(HasFontValue<AgentLanguage> && HasReadValue<AgentLanguage> &&
              !HasImage<AgentLanguage>);
static_assert(HasFontValue<ClientLanguage> && !HasReadValue<ClientLanguage> &&
              HasImage<ClientLanguage>);
static_assert(!HasFontValue<UpdaterLanguage> && !HasReadValue<UpdaterLanguage> &&
              !HasImage<UpdaterLanguage>);
static_assert(!HasFontValue<PrintHostLanguage> && HasReadValue<PrintHostLanguage> &&
              !HasImage<PrintHostLanguage>);
static_assert(!HasFontValue<PrintLinkLanguage> && HasReadValue<PrintLinkLanguage> &&
              !HasImage<PrintLinkLanguage>);

// --- choosing the language file --------------------------------------------------

constexpr const char* kSelector =
    "[LanguageStyle]\n"
    "2052=Chinese\n"
    "1028=Taiwan\n"  // named but missing below
    "3076=Broken\n"
    "\n"
    "[DefaultLanguage]\n"
    "LG=Chinese\n"
    "\n"
    "[Chinese]\n"
    "IniPath=lang\\zh.ini\n"
    "ImgPath=Images\\\n"
    "\n"
    "[English]\n"
    "IniPath=lang/en.ini\n"
    "ImgPath=Images/en/\n"
    "\n"
    "[Broken]\n"
    "IniPath=lang\\missing.ini\n";

// Chinese names its file with "\" and English with "/", so the cases below cover both separators.
class LanguageFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir / "Resource.ini", kSelector);
        writeFile(dir / "lang/zh.ini", "[TEXT]\nHello=你好\n");
        writeFile(dir / "lang/en.ini", "[TEXT]\nHello=Hello\n");
    }
    // Each call reads the selector from disk again, so a selector rewritten in the middle of a
    // test takes effect at the next call.
    TLanguageStyle make(int id, LanguageMember member = LanguageMember::Agent) {
        return TLanguageStyle(member, dir / "Resource.ini", id);
    }
    TempDir dir;
};

// 2052 is listed under Chinese. 1033 is not listed and falls back to LG=Chinese. 1028 names the
// missing section Taiwan and does not fall back to the default. 3076 names a file that does not
// exist.
TEST_F(LanguageFolder, SelectorRulesPickTheLanguageFile) {
    struct Case {
        int id;
        const char* hello;
    } const cases[] = {
        {2052, "你好"},  // listed
        {1033, "你好"},  // not listed: the default language
        {1028, ""},      // listed, but its section is missing: no language file
        {3076, ""},      // the language file does not exist
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make(c.id).getText("Hello"), c.hello) << c.id;
    }

    // The new selector has no [DefaultLanguage], so an unlisted id finds nothing.
    writeFile(dir / "Resource.ini",
              "[LanguageStyle]\n1033=English\n[English]\nIniPath=lang/en.ini\n");
    EXPECT_EQ(make(1033).getText("Hello"), "Hello");
    EXPECT_EQ(make(2052).getText("Hello"), "") << "no entry and no default";
}

TEST_F(LanguageFolder, NothingFailsWithoutSelectorOrTexts) {
    // With no selector, every look-up still returns an empty text and nothing throws.
    std::filesystem::remove(dir / "Resource.ini");
    const TLanguageStyle none = make(2052);
    EXPECT_FALSE(none.hasLanguageFile());
    EXPECT_EQ(none.getText("Hello"), "");
    EXPECT_EQ(none.getFontValue("Name"), "");
    EXPECT_EQ(none.readValue("TEXT", "Hello"), "");
    EXPECT_EQ(none.getImage("Logo"), "");

    writeFile(dir / "Resource.ini", kSelector);
    // The file exists but has no [TEXT], so hasLanguageFile is true while texts stay empty.
    writeFile(dir / "lang/zh.ini", "[FONT]\nName=X\n");
    const TLanguageStyle noText = make(2052);
    EXPECT_TRUE(noText.hasLanguageFile());
    EXPECT_EQ(noText.getText("Hello"), "");
    EXPECT_EQ(noText.getText(""), "");
}

TEST_F(LanguageFolder, LanguageFileIsReadOnceAtCreation) {
    const TLanguageStyle style = make(2052);
    // The object keeps the document it parsed at construction, so a later edit to the file goes
    // unseen.
    writeFile(dir / "lang/zh.ini", "[TEXT]\nHello=changed\n");
    EXPECT_EQ(style.getText("Hello"), "你好");
}

// --- look-ups ---------------------------------------------------------------------

TEST(LanguageStyle, LineBreakMarkerExpandsOnlyForAgentAndUpdater) {
    // A selector with only a default resolves any id to L, so the id passed (1) does not matter.
    const char* selector = "[DefaultLanguage]\nLG=L\n[L]\nIniPath=l.ini\n";
    const char* language =
        "[TEXT]\nTwoLines=first#13#10second\nEdges=#13#10#13#10x#13#10\nPartial=a#13#1b\n"
        "[FONT]\nName=A#13#10B\n";
    struct Case {
        LanguageMember member;
        bool expands;
    } const cases[] = {
        {LanguageMember::Agent, true},      {LanguageMember::Updater, true},
        {LanguageMember::Client, false},    {LanguageMember::PrintHost, false},
        {LanguageMember::PrintLink, false},
    };
    for (const auto& c : cases) {
        const auto style = TLanguageStyle::fromTexts(c.member, "/nowhere", selector, language, 1);
        SCOPED_TRACE(static_cast<int>(c.member));
        // "Edges" puts the marker at the start, twice in a row and at the end. "Partial" lacks the
        // full six characters and is never expanded.
        EXPECT_EQ(style.getText("TwoLines"), c.expands ? "first\r\nsecond" : "first#13#10second");
        EXPECT_EQ(style.getText("Edges"), c.expands ? "\r\n\r\nx\r\n" : "#13#10#13#10x#13#10");
        EXPECT_EQ(style.getText("Partial"), "a#13#1b");
        // Only texts are expanded.
        EXPECT_EQ(style.getFontValue("Name"), "A#13#10B");
        // readValue returns the raw value even for members whose getText expands it.
        EXPECT_EQ(style.readValue("TEXT", "TwoLines"), "first#13#10second");
    }
}

TEST(LanguageStyle, FontAndValuesIgnoreSectionAndKeyCase) {
    const char* selector = "[DefaultLanguage]\nLG=L\n[L]\nIniPath=l.ini\n";
    // The language file spells the keys in lower case, and the look-ups find them with other cases
    // of section and key.
    const auto style =
        TLanguageStyle::fromTexts(LanguageMember::Agent, "/nowhere", selector,
                                  "[FONT]\ncharset=1028\nname=Sans\nsize=10\n[Other]\nK=v\n", 1028);
    EXPECT_EQ(style.getFontValue("Name"), "Sans");
    EXPECT_EQ(style.getFontValue("size"), "10");
    EXPECT_EQ(style.readValue("font", "CHARSET"), "1028");
    EXPECT_EQ(style.readValue("other", "k"), "v");
    EXPECT_EQ(style.readValue("Other", "missing"), "");
    EXPECT_EQ(style.languageId(), 1028);

    // Without a language text there is no language file, even though the selector names one.
    const auto unreadable =
        TLanguageStyle::fromTexts(LanguageMember::Agent, "/nowhere", selector, std::nullopt, 1);
    EXPECT_FALSE(unreadable.hasLanguageFile());
}

TEST(LanguageStyle, ImageIsAFullPathOnlyWhenTheFileExists) {
    TempDir dir;
    writeFile(dir / "Images/zh/logo.png", "png");
    writeFile(dir / "Images/zh/sub/tray.png", "png");
    // folder.png exists but is a folder, so the "Dir" case expects an empty result.
    std::filesystem::create_directories(dir / "Images/zh/folder.png");
    const std::string language =
        "[IMAGE]\nLogo=logo.png\nTray=sub\\tray.png\nGone=gone.png\nDir=folder.png\nEmpty=\n";
    // The expected paths are the program folder joined with "/" parts, whatever separators ImgPath
    // and the [IMAGE] value were written with.
    const std::string root = dir.path().string();

    struct Case {
        const char* imgPath;
        const char* key;
        std::string expected;
    } const cases[] = {
        {"Images\\zh\\", "Logo", root + "/Images/zh/logo.png"},
        {"Images/zh/", "Tray", root + "/Images/zh/sub/tray.png"},
        {"Images\\zh", "Logo", root + "/Images/zh/logo.png"},  // no trailing separator
        {"Images\\zh\\", "Gone", ""},
        {"Images\\zh\\", "Dir", ""},
        {"Images\\zh\\", "Empty", ""},
        {"Images\\zh\\", "Missing", ""},
        {"", "Logo", ""},
    };
    // Each case builds a selector that differs only in ImgPath. The empty-ImgPath row expects
    // empty, and no logo.png lies directly in the program folder.
    for (const auto& c : cases) {
        const std::string selector =
            std::string("[DefaultLanguage]\nLG=L\n[L]\nIniPath=l.ini\nImgPath=") + c.imgPath + "\n";
        const auto style =
            TLanguageStyle::fromTexts(LanguageMember::Client, dir.path(), selector, language, 2052);
        EXPECT_EQ(style.getImage(c.key), c.expected) << c.imgPath << " " << c.key;
    }
}

// The wrappers read from disk. "[font]" in lower case serves getFontValue("Name"), and ImgPath
// "i\\" resolves to dir/i.
TEST(LanguageStyle, MemberWrapperForwardsToTheFile) {
    TempDir dir;
    writeFile(dir / "Resource.ini", "[DefaultLanguage]\nLG=L\n[L]\nIniPath=l.ini\nImgPath=i\\\n");
    writeFile(dir / "l.ini", "[TEXT]\nT=a#13#10b\n[font]\nName=N\n[IMAGE]\nP=p.png\n");
    writeFile(dir / "i/p.png", "png");

    const AgentLanguage agent(dir / "Resource.ini", 2052);
    EXPECT_EQ(agent.getText("T"), "a\r\nb");
    EXPECT_EQ(agent.getFontValue("Name"), "N");
    EXPECT_EQ(agent.readValue("TEXT", "T"), "a#13#10b");
    EXPECT_EQ(agent.languageId(), 2052);

    const ClientLanguage client(dir / "Resource.ini", 2052);
    // Client does not expand the marker, while Agent reading the same file does.
    EXPECT_EQ(client.getText("T"), "a#13#10b");
    EXPECT_EQ(client.getImage("P"), (dir / "i/p.png").string());
}

}  // namespace
}  // namespace zep::lang
