/*
 * Tests for the comma-list helpers. A table checks what splitCommaList yields for each text,
 * literal strings check that joinCommaList quotes only the items that need it, and a round trip
 * checks that splitting the joined text gives back the original items.
 */
#include "common/ini/commalist.h"

#include <gtest/gtest.h>

namespace zep::ini {
namespace {

using Items = std::vector<std::string>;

TEST(CommaList, SplitsByTheCommaTextRules) {
    const struct {
        const char* text;
        Items items;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a,b,c", {"a", "b", "c"}},
        {"Main Speed", {"Main", "Speed"}},
        {"Main, Speed ,\tShell", {"Main", "Speed", "Shell"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"two words\",x", {"two words", "x"}},
        {"\"a,b\" c", {"a,b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"unterminated", {"unterminated"}},
        {"\"\"", {""}},
        {"TEXT,font, \"My Section\"", {"TEXT", "font", "My Section"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitCommaList(c.text), c.items) << "text: " << c.text;
    }
}

TEST(CommaList, JoinQuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(joinCommaList({"http://a:80", "http://b:81"}), "http://a:80,http://b:81");
    EXPECT_EQ(joinCommaList({"two words", "a,b", "q\"t"}), "\"two words\",\"a,b\",\"q\"\"t\"");
    EXPECT_EQ(joinCommaList({"a", "", "b"}), "a,,b");
    // A single empty item is written as a pair of quotes so that it differs from the empty list,
    // which joins to nothing.
    EXPECT_EQ(joinCommaList({""}), "\"\"");
    EXPECT_EQ(joinCommaList({}), "");
}

TEST(CommaList, JoinThenSplitGivesTheItemsBack) {
    // Each list holds something that would be trimmed, split or misread without quoting: edge
    // blanks, a lone quote, a comma, a tab, or non-ASCII bytes.
    const Items lists[] = {
        {"a"},
        {""},
        {"a", "", "b"},
        {" lead", "trail ", "in side", "\"", ",", "\t"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "x"},
    };
    for (const auto& items : lists) {
        EXPECT_EQ(splitCommaList(joinCommaList(items)), items) << joinCommaList(items);
    }
}

}  // namespace
}  // namespace zep::ini
