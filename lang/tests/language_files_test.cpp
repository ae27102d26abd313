// The shipped language files: what one language has, all have, and each system
// language reaches its file through the installed Resource.ini.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/ini/ini.h"
#include "common/lang/LanguageStyle.h"
#include "testing/tempdir.h"

namespace {

using zep::ini::IniDoc;
using zep::lang::LanguageMember;
using zep::lang::TLanguageStyle;

// The three files each test walks; a key in any one of them must be in all three.
const char* const kLanguageFiles[] = {"Language.ini", "Language_zh_TW.ini", "Language_en.ini"};

// Each byte goes through unsigned char so that negative char values never reach std::tolower.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Reads the copy under ZEP_SOURCE_DIR/lang, so the files are checked as they sit in the source
// tree.
IniDoc sourceFile(const std::string& name) {
    return IniDoc(zep::testing::readFile(std::string(ZEP_SOURCE_DIR) + "/lang/" + name));
}

// "section/key" in lower case for every key of the file.
std::set<std::string> keysOf(const IniDoc& doc) {
    std::set<std::string> keys;
    for (const auto& section : doc.sections()) {
        for (const auto& key : doc.keys(section)) {
            // Lowering both parts makes keys that differ only in case the same entry, e.g.
            // "[Agent] AppTitle" and "[agent] apptitle" both give "agent/apptitle".
            keys.insert(lower(section) + "/" + lower(key));
        }
    }
    return keys;
}

// Builds the union of every file's keys, then reports for each file the union minus its own keys.
TEST(LanguageFiles, EveryKeyIsInEveryLanguage) {
    std::map<std::string, std::set<std::string>> keys;
    std::set<std::string> all;
    for (const char* name : kLanguageFiles) {
        keys[name] = keysOf(sourceFile(name));
        all.insert(keys[name].begin(), keys[name].end());
    }
    for (const char* name : kLanguageFiles) {
        std::vector<std::string> missing;
        // set_difference needs both ranges sorted, which std::set gives, and writes the missing
        // keys in sorted order.
        std::set_difference(all.begin(), all.end(), keys[name].begin(), keys[name].end(),
                            std::back_inserter(missing));
        EXPECT_TRUE(missing.empty()) << name << " lacks " << ::testing::PrintToString(missing);
    }
}

// Duplicates are checked per section and without regard to case, so one key may appear in two
// sections.
TEST(LanguageFiles, NoKeyIsWrittenTwiceOrLeftEmpty) {
    for (const char* name : kLanguageFiles) {
        const IniDoc doc = sourceFile(name);
        for (const auto& section : doc.sections()) {
            std::set<std::string> seen;
            for (const auto& [key, value] : doc.values(section)) {
                // Only the first of two equal keys is ever read.
                EXPECT_TRUE(seen.insert(lower(key)).second)
                    << name << " [" << section << "] " << key;
                EXPECT_FALSE(value.empty()) << name << " [" << section << "] " << key;
            }
        }
    }
}

// Each case pairs a language id with the title and charset of the file it should reach; the last
// id is not mapped, so it must land on the same file as 2052.
TEST(LanguageFiles, EachSystemLanguageFindsItsFileInTheProgramFolder) {
    struct Case {
        int languageId;
        const char* charset;
        const char* appTitle;
    } const cases[] = {
        {2052, "2052", "Zep 客户端代理"},
        {4100, "2052", "Zep 客户端代理"},
        {1028, "1028", "Zep 用戶端代理"},
        {3076, "1028", "Zep 用戶端代理"},
        {5124, "1028", "Zep 用戶端代理"},
        {1033, "1033", "Zep Client Agent"},
        {2057, "1033", "Zep Client Agent"},
        {1041, "2052", "Zep 客户端代理"},  // not listed: the default language
    };
    // The installed Resource.ini is used, so the mapping from id to file is checked as installed.
    const std::string selector = std::string(ZEP_PROGRAM_DIR) + "/Resource.ini";
    for (const auto& c : cases) {
        const TLanguageStyle style(LanguageMember::Agent, selector, c.languageId);
        SCOPED_TRACE(c.languageId);
        // ASSERT_TRUE leaves the whole test body, so once one id finds no file the later cases are
        // not run.
        ASSERT_TRUE(style.hasLanguageFile());
        EXPECT_EQ(style.getText("Agent_AppTitle"), c.appTitle);
        EXPECT_EQ(style.readValue("FONT", "charset"), c.charset);
        EXPECT_FALSE(style.getFontValue("Name").empty());
        EXPECT_EQ(style.getFontValue("size"), "9");
    }
}

}  // namespace
