/*
 * Checks that a `print` scenario line becomes a sequence of `Send` steps on channel CSML, each
 * carrying a base64-wrapped print job record. `printMessages` unpacks every step back into name,
 * state and data so that the test can check the whole job. The job is a header record in state 4,
 * which carries the total size and the settings text, followed by chunk records whose data joined
 * together must equal the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/encoding/channel_base64.h"
#include "common/print/jobrecord.h"
#include "sim/rdpserver/scenario.h"
#include "testing/tempdir.h"

namespace zep::sim::rdp {
namespace {

// One decoded print record: the file name, the raw state and the data bytes.
struct Sent {
    std::string name;
    std::int32_t state;
    std::string data;
};

// Expects every step to be a CSML send, decodes it, and collects one `Sent` per readable record;
// an unreadable record adds a failure and is skipped. `total` is written only when a state-4
// header is seen, so a caller reusing it keeps the old value if no header arrives.
std::vector<Sent> printMessages(const ScenarioParse& parse, std::int32_t& total) {
    std::vector<Sent> sent;
    for (const ScenarioStep& step : parse.steps) {
        EXPECT_EQ(step.kind, ScenarioStep::Kind::Send);
        EXPECT_EQ(step.channel, "CSML");
        EXPECT_EQ(step.text.substr(0, 4), "EO4D");
        const std::string decoded = encoding::ChannelBase64Decode(step.text);
        const auto record = print::readPrintJobRecord(decoded);
        if (!record) {
            ADD_FAILURE() << "unreadable record";
            continue;
        }
        if (record->rawState == 4) {
            total = record->totalSize;
        }
        sent.push_back({record->nameField, record->rawState, std::string(record->data)});
    }
    return sent;
}

TEST(ScenarioPrint, AFileBecomesOneJobInChunks) {
    testing::TempDir dir;
    // 130000 bytes cannot fit in two chunks of at most 60000, so at least three data chunks are
    // needed.
    std::string bytes(130000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i % 251);
    }
    testing::writeFile(dir / "report.pdf", bytes);
    testing::writeFile(dir / "tiny.prn", "xyz");

    // The words after the path become the header's data, here "A4;2;1".
    const ScenarioParse parse =
        parseScenario("print " + (dir / "report.pdf").string() + " A4;2;1\n");
    ASSERT_TRUE(parse.ok) << parse.error;
    std::int32_t total = 0;
    const std::vector<Sent> sent = printMessages(parse, total);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(total, 130000);
    EXPECT_EQ(sent[0].data, "A4;2;1");
    std::string joined;
    std::vector<std::int32_t> states;
    for (const Sent& s : sent) {
        EXPECT_EQ(s.name, "report.pdf");
        states.push_back(s.state);
        if (s.state != 4) {
            EXPECT_LE(s.data.size(), 60000u);
            joined += s.data;
        }
    }
    // Header first, then three chunk states in order.
    EXPECT_EQ(states, (std::vector<std::int32_t>{4, 0, 1, 2}));
    EXPECT_TRUE(joined == bytes);

    // Without trailing words the header data is empty, and the three-byte file travels as a single
    // record in state 3.
    const ScenarioParse small = parseScenario("print " + (dir / "tiny.prn").string());
    ASSERT_TRUE(small.ok) << small.error;
    const std::vector<Sent> one = printMessages(small, total);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].data, "");
    EXPECT_EQ(one[1].state, 3);
    EXPECT_EQ(one[1].data, "xyz");

    for (const std::string& bad : {std::string("print"), "print " + (dir / "missing").string()}) {
        const ScenarioParse parsed = parseScenario(bad);
        EXPECT_FALSE(parsed.ok) << bad;
        EXPECT_NE(parsed.error.find("line 1"), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace zep::sim::rdp
