// The auto-login form description read into fields, and the answers text built back.

#include <gtest/gtest.h>

#include "agent/dialogs/autologinrules.h"
#include "common/codepage/codepage.h"
#include "common/encoding/fields.h"

namespace zep::agent::dialogs {
namespace {

const encoding::ScrambleParams kScramble{};

std::string gbk(std::string_view utf8) {
    return codepage::encode(utf8, codepage::kGbk);
}

std::string encoded(std::string_view utf8) {
    return encoding::EncodeScrambledBase64(gbk(utf8), kScramble);
}

std::vector<AutoLoginField> parse(std::string_view utf8) {
    return parseAutoLoginForm(gbk(utf8), codepage::kGbk, kScramble);
}

std::vector<std::string> rects(const std::vector<AutoLoginField>& fields) {
    std::vector<std::string> out;
    for (const AutoLoginField& f : fields) {
        out.push_back(f.rectText);
    }
    return out;
}

TEST(AutoLoginForm, KindsOfInput) {
    const struct {
        int type;
        AutoLoginInput input;
        bool label;
    } cases[] = {
        {0, AutoLoginInput::Caption, false}, {1, AutoLoginInput::Edit, true},
        {2, AutoLoginInput::ComboBox, true}, {3, AutoLoginInput::CheckBox, false},
        {4, AutoLoginInput::Radio, false},   {5, AutoLoginInput::None, false},
        {6, AutoLoginInput::Password, true}, {7, AutoLoginInput::Date, true},
        {8, AutoLoginInput::Time, true},     {-1, AutoLoginInput::Edit, true},
        {99, AutoLoginInput::Edit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(autoLoginInput(c.type), c.input);
        EXPECT_EQ(hasCaptionLabel(c.input), c.label);
    }
}

// Fields are shown and answered by ORDERINDEX; equal indexes and missing ones (-1)
// keep the order of the description.
TEST(AutoLoginForm, DisplayOrderFollowsTheOrderIndex) {
    const auto fields = parse(
        "[a]\r\nFORM_ID=1\r\nFORM_RECT=THREE\r\nORDERINDEX=3\r\n"
        "[b]\r\nFORM_ID=2\r\nFORM_RECT=ONE\r\nORDERINDEX=1\r\n"
        "[c]\r\nFORM_ID=3\r\nFORM_RECT=TWO\r\nORDERINDEX=2\r\n"
        "[d]\r\nFORM_ID=4\r\nFORM_RECT=ONE_B\r\nORDERINDEX=1\r\n"
        "[e]\r\nFORM_ID=5\r\nFORM_RECT=NONE\r\n");
    EXPECT_EQ(rects(fields), (std::vector<std::string>{"NONE", "ONE", "ONE_B", "TWO", "THREE"}));
    EXPECT_EQ(fields[0].type, -1);
    EXPECT_EQ(fields[0].orderIndex, -1);
}

// The description's own rules: tabs go first, a section whose name holds a bracket is
// not a field, only as many sections as FORM_ID keys are read, and the choices run to
// the end of their section whatever line breaks split them.
TEST(AutoLoginForm, DescriptionRules) {
    const std::string choices = encoded("总账\r\n应收账款\r\nSales");
    const std::string split = choices.substr(0, 5) + "\r\n" + choices.substr(5);
    const auto fields = parse(
        "[Head]\r\nFORM_ID=0\r\nFORM_\tRECT=CAPTION\r\nFORM_NAME=财务\t系统\r\nFORM_TYPE=0\r\n"
        "SEND_COM=abc\r\n"
        "[x[y]\r\nFORM_RECT=SKIPPED\r\n"
        "[Book]\r\nFORM_ID=1\r\nFORM_RECT=BOOK\r\nFORM_NAME=账套\r\nFORM_TYPE=2\r\n"
        "CONTEXTLIST=" +
        split +
        "\r\n"
        "[Extra]\r\nFORM_RECT=BEYOND_THE_COUNT\r\n");
    ASSERT_EQ(rects(fields), (std::vector<std::string>{"CAPTION", "BOOK"}));
    EXPECT_EQ(fields[0].name, "财务系统");
    EXPECT_EQ(fields[0].sendCom, "abc");
    EXPECT_EQ(fields[1].choices, (std::vector<std::string>{"总账", "应收账款", "Sales"}));
    EXPECT_EQ(autoLoginCaption(fields), "财务系统");

    EXPECT_TRUE(parse("[a]\r\nFORM_RECT=A\r\n").empty()) << "no FORM_ID, no field";
    EXPECT_TRUE(parse("").empty());
}

TEST(AutoLoginForm, TextsAndFieldCountAreBounded) {
    const auto fields =
        parse("[a]\nFORM_ID=1\nFORM_RECT=A\nFORM_NAME=" + std::string(300, 'n') + "长" + "\n");
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].name, std::string(255, 'n'));

    std::string many;
    for (int i = 0; i < 1000; ++i) {
        many += "[f" + std::to_string(i) + "]\nFORM_ID=" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(parse(many).size(), kMaxAutoLoginFields);
}

// Answers go back in display order; a field without an input keeps what the farm sent.
TEST(AutoLoginForm, AnswersText) {
    auto fields = parse(
        "[h]\r\nFORM_ID=0\r\nFORM_RECT=CAPTION\r\nFORM_TYPE=0\r\nSEND_COM=kept\r\nORDERINDEX=0\r\n"
        "[u]\r\nFORM_ID=1\r\nFORM_RECT=用户\r\nFORM_TYPE=1\r\nORDERINDEX=2\r\n"
        "[p]\r\nFORM_ID=2\r\nFORM_RECT=PASS\r\nFORM_TYPE=6\r\nORDERINDEX=1\r\n");
    ASSERT_EQ(rects(fields), (std::vector<std::string>{"CAPTION", "PASS", "用户"}));
    EXPECT_EQ(fields[2].rect, gbk("用户")) << "the key goes back in the gateway's code page";
    fields[1].sendCom = encodeAutoLoginAnswer("pw 1", codepage::kGbk, kScramble);
    fields[2].sendCom = encodeAutoLoginAnswer("张伟", codepage::kGbk, kScramble);
    EXPECT_EQ(autoLoginAnswersText(fields), "CAPTION=kept\nPASS=" + encoded("pw 1") + "\n" +
                                                gbk("用户") + "=" + encoded("张伟") + "\n");
    EXPECT_EQ(encoding::DecodeScrambledBase64(fields[2].sendCom, kScramble), gbk("张伟"));
}

}  // namespace
}  // namespace zep::agent::dialogs
