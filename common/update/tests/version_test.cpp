/*
 * Checks the update decision and the version parser against tables. With a request result of 0,
 * checkForUpdate compares the local and server texts, and any other result gives NoServerVersion.
 * parseVersion reads up to four dotted decimal parts. agentVersionText must round-trip through
 * parseVersion and versionText.
 */
#include "common/update/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zep::update {
namespace {

TEST(UpdateCheck, ComparesLocalWithServer) {
    const struct {
        const char* local;
        const char* server;
        CheckResult expected;
    } cases[] = {
        {"4.3.2.1", "4.3.2.1", UpToDate},
        {"4.3.2.1", "4.4.0.0", MustUpdate},
        {"4.3.2.1", "5.0.0.0", MustUpdate},
        {"4.3.2.1", "4.3.3.0", MayUpdateRelease},
        {"4.3.2.1", "4.3.2.5", MayUpdateBuild},
        {"5.0.0.0", "4.9.9.9", UpToDate},  // an older farm never forces a downgrade
        {"4.3.2.1", "4.2.9.9", UpToDate},
        {"4.3.2.1", "4.3.1.9", UpToDate},
        {"4.3.2.1", "4.3.2.0", UpToDate},
        {"4.3.0.0", "4.3", UpToDate},
        {"4.3.0.0", "4.3.0.1", MayUpdateBuild},
        {"4.3.9.9", "4.4", MustUpdate},       // a newer minor wins over an older release
        {"4.3.0.0", "", UpToDate},            // a reply without Version: all zero
        {"", "0.0.0.1", MayUpdateBuild},      // a program without version: all zero
        {"4.3.2.1", "4.10.0.0", MustUpdate},  // numbers, not texts
    };
    for (const auto& c : cases) {
        // Only a result of 0 lets the two texts be compared at all.
        EXPECT_EQ(checkForUpdate(0, c.server, c.local), c.expected)
            << c.local << " vs " << c.server;
    }
}

TEST(UpdateCheck, NoServerVersionWhenTheRequestFailed) {
    // Negative and positive non-zero results both stop the check, even when the server offers a
    // newer version.
    for (const int result : {-1, -9, 1, 200}) {
        EXPECT_EQ(checkForUpdate(result, "9.9.9.9", "4.3.2.1"), NoServerVersion) << result;
    }
}

TEST(ParseVersion, FourDecimalParts) {
    const struct {
        // "4.-3" and "4.+3" read that part as 0, because the sign either gives a negative value or
        // stops from_chars. 99999999999 overflows int32_t and also reads as 0. "010" reads as 10.
        const char* text;
        Version expected;
    } cases[] = {
        {"4.3.2.1", {4, 3, 2, 1}},
        {"4.3", {4, 3, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"7", {7, 0, 0, 0}},
        {"4..2.1", {4, 0, 2, 1}},
        {"4.x.2.1", {4, 0, 2, 1}},
        {"4.3b.2.1", {4, 0, 2, 1}},
        {"4.3.2.1.9", {4, 3, 2, 1}},  // parts after the fourth are ignored
        {" 4 . 3 .2.1", {4, 3, 2, 1}},
        {"4.-3.2.1", {4, 0, 2, 1}},
        {"4.+3.2.1", {4, 0, 2, 1}},
        {"4.$10.2.1", {4, 0, 2, 1}},
        {"4.99999999999.2.1", {4, 0, 2, 1}},
        {"010.3.2.1", {10, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseVersion(c.text), c.expected) << c.text;
    }
}

TEST(AgentVersion, FourNumbersFromTheBuild) {
    const std::string text(agentVersionText());
    // Three dots mean exactly four parts.
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 3) << text;
    // The round trip shows each part is a plain decimal, with no leading zeros or blanks.
    EXPECT_EQ(versionText(parseVersion(text)), text);
    // The defaulted <=> compares part by part, so any non-zero part puts the version above
    // 0.0.0.0.
    EXPECT_GT(parseVersion(text), (Version{0, 0, 0, 0}));
}

}  // namespace
}  // namespace zep::update
