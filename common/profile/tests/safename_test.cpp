/*
 * Tests safeFileName and profileFileName with names that could leave the data folder, carry
 * control characters or exceed the name limit. Besides its exact output, each safeFileName case is
 * checked for the two rules that matter whatever the mapping: no separator and no "..".
 */
#include "common/profile/safename.h"

#include <gtest/gtest.h>

#include <string>

namespace zep::profile {
namespace {

using namespace std::string_literals;

TEST(SafeFileName, ReducesToOneHarmlessComponent) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"APP00000042", "APP00000042"},
        {"报表 2024 (final)", "报表 2024 (final)"},
        {"", "_"},
        {".", "_"},
        {"..", "._"},
        {"...", "._."},
        {"../x", ".__x"},
        {"a/b", "a_b"},
        {"\\", "_"},
        {"..\\..\\etc", ".__.__etc"},
        {"a..b", "a._b"},
        {".hidden", ".hidden"},
        {"a\tb\x01\x7F"s, "a_b__"},
        {"nul\0byte"s, "nul_byte"},
        {"line\r\nbreak", "line__break"},
        {"c1\xC2\x85"
         "x",
         "c1_x"},                        // U+0085, a C1 control
        {"bad\xFF", "bad\xEF\xBF\xBD"},  // invalid UTF-8 becomes U+FFFD
    };
    for (const auto& c : cases) {
        const std::string safe = safeFileName(c.name);
        EXPECT_EQ(safe, c.expected) << c.name;
        EXPECT_EQ(safe.find_first_of("/\\"), std::string::npos) << c.name;
        EXPECT_EQ(safe.find(".."), std::string::npos) << c.name;
    }
}

TEST(SafeFileName, LongNamesAreCutAtACharacterBoundary) {
    // 300 ASCII bytes are cut to exactly kMaxSafeNameBytes.
    EXPECT_EQ(safeFileName(std::string(300, 'a')), std::string(kMaxSafeNameBytes, 'a'));
    std::string chinese;
    for (int i = 0; i < 100; ++i) {
        chinese += "文";  // 3 bytes
    }
    const std::string safe = safeFileName(chinese);
    // 200 is not a multiple of 3: 66 characters fill 198 bytes, and the 67th would end at byte
    // 201, so the name stops at 198 bytes.
    EXPECT_EQ(safe, chinese.substr(0, kMaxSafeNameBytes / 3 * 3));
}

// An id starting with APP in any letter case is taken whole; other ids keep the part after the
// last "\" or ":", which may be empty ("x:" gives "_"). "/" is no cut point, so "x/../../y" is
// made safe as a whole.
TEST(ProfileFileName, FromTheApplicationId) {
    const struct {
        std::string appId;
        std::string expected;
    } cases[] = {
        {"APP00000042", "APP00000042.zep"},
        {"app7", "app7.zep"},
        {"C:\\Apps\\notepad", "notepad.zep"},  // a path: its last component
        {"srv:word", "word.zep"},
        {"..\\..\\.bashrc", ".bashrc.zep"},
        {"APP/../../x", "APP_.__.__x.zep"},  // an APP id is taken whole, then made safe
        {"x/../../y", "x_.__.__y.zep"},
        {"x:", "_.zep"},
        {"", "_.zep"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profileFileName(c.appId), c.expected) << c.appId;
    }
}

}  // namespace
}  // namespace zep::profile
