/*
 * Tests cutting UTF-8 text to a byte width in a given code page, and cutting a whole farm record
 * in the process code page.
 */
#include "common/farm/fields.h"

#include <gtest/gtest.h>

#include <string>

#include "common/codepage/codepage.h"

namespace zep::farm {
namespace {

// Restores the process-wide code page for the tests that change it.
class FieldCodePage : public ::testing::Test {
  protected:
    void TearDown() override { setFieldCodePage(saved_); }

  private:
    // Saved when the fixture is constructed, before the test body changes the code page, and put
    // back in TearDown so later tests see the old value.
    int saved_ = fieldCodePage();
};

// In GBK the 3-byte UTF-8 character counts as 2 bytes, so width 4 holds two and width 3 holds only
// one. In UTF-8, width 3 holds exactly one.
TEST(CutText, CountsBytesOfTheCodePageAndKeepsCharactersWhole) {
    const std::string zhong = "\xE4\xB8\xAD";  // one double-byte character in GBK
    const struct {
        std::string text;
        size_t width;
        int codePage;
        std::string cut;
    } cases[] = {
        {"abcdef", 4, codepage::kWestern, "abcd"},
        {"abc", 4, codepage::kWestern, "abc"},
        {zhong + zhong, 4, codepage::kGbk, zhong + zhong},
        {zhong + zhong, 3, codepage::kGbk, zhong},  // never half a character
        {"a" + zhong, 2, codepage::kGbk, "a"},
        {zhong + zhong, 3, codepage::kUtf8, zhong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cutText(c.text, c.width, c.codePage), c.cut) << c.text << " " << c.width;
    }
}

TEST_F(FieldCodePage, RecordFieldsAreCutToTheirWidthsInTheProcessCodePage) {
    setFieldCodePage(codepage::kGbk);
    const std::string zhong = "\xE4\xB8\xAD";
    std::string name;
    for (int i = 0; i < 30; ++i) {
        name += zhong;  // 60 bytes in GBK
    }
    TFarm farm;
    farm.FarmName = name;
    farm.Policy = std::string(25, 'p');
    farm.Proxy.ProxyPwd = std::string(60, 'x');
    farm.SessionTTL = std::string(31, '9');
    farm.PIN = std::string(400, 'P');  // no width
    cutToWidths(farm);

    EXPECT_EQ(codepage::encode(farm.FarmName, codepage::kGbk).size(), width::FarmName);
    EXPECT_EQ(farm.Policy.size(), width::Policy);
    EXPECT_EQ(farm.Proxy.ProxyPwd.size(), width::ProxyPwd);
    EXPECT_EQ(farm.SessionTTL.size(), width::SessionTTL);
    EXPECT_EQ(farm.PIN.size(), 400u);
    // Five GBK bytes hold two 2-byte characters, because a third would need six.
    EXPECT_EQ(cutText(name, 5), zhong + zhong);
}

}  // namespace
}  // namespace zep::farm
