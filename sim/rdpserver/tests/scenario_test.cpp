/*
 * Tests the scenario script parser and the runner that plays the parsed steps. `parseScenario`
 * turns each non-blank, non-comment line into a `ScenarioStep` that remembers its source line, or
 * fails as a whole with a message naming that line. `ScenarioRunner` then plays the steps through
 * a `ScenarioActions` sink. It stops at `wait-for` until `clientMessage` delivers a message with
 * the wanted prefix, and at `wait` until the time passed to `step` reaches the deadline reported
 * by `deadline`.
 */
#include "sim/rdpserver/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zep::sim::rdp {
namespace {

using Kind = ScenarioStep::Kind;

TEST(ScenarioParse, EveryStep) {
    const auto parsed = parseScenario(
        "# a comment\r\n"
        "\n"
        "logon\n"
        "send CSML Wi4HAAAA text with  spaces\n"
        "event 0x1851\n"
        "event 0x4003 5 -1 the text\n"
        "wait-for Wi4H\n"
        "wait-for P+4E 2500\n"
        "wait 100\n"
        "end 0x0C\n"
        "drop\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const auto& s = parsed.steps;
    ASSERT_EQ(s.size(), 9u);
    EXPECT_EQ(s[0].kind, Kind::Logon);
    EXPECT_EQ(s[0].line, 3);
    EXPECT_EQ(s[1].kind, Kind::Send);
    EXPECT_EQ(s[1].channel, "CSML");
    // The send text is the rest of the line, with its inner double space kept.
    EXPECT_EQ(s[1].text, "Wi4HAAAA text with  spaces");
    EXPECT_EQ(s[2].eventId, 0x1851);
    // An event without parameters gets 0 parameters and an empty text.
    EXPECT_EQ(s[2].param1, 0);
    EXPECT_EQ(s[2].text, "");
    EXPECT_EQ(s[3].eventId, 0x4003);
    EXPECT_EQ(s[3].param1, 5);
    EXPECT_EQ(s[3].param2, -1);
    EXPECT_EQ(s[3].text, "the text");
    EXPECT_EQ(s[4].kind, Kind::WaitFor);
    EXPECT_EQ(s[4].text, "Wi4H");
    // A `wait-for` without a time-out is stored as -1.
    EXPECT_EQ(s[4].milliseconds, -1);
    EXPECT_EQ(s[5].milliseconds, 2500);
    EXPECT_EQ(s[6].kind, Kind::Wait);
    EXPECT_EQ(s[6].milliseconds, 100);
    EXPECT_EQ(s[7].kind, Kind::End);
    EXPECT_EQ(s[7].errorInfo, 0x0Cu);
    EXPECT_EQ(s[8].kind, Kind::Drop);
}

// Every error starts with the 1-based line number. A failed parse leaves `steps` empty, so one bad
// line discards the lines parsed before it.
TEST(ScenarioParse, BadLinesNameTheirNumber) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"logon\nsnd CSML x\n", "line 2: unknown step \"snd\""},
        {"send CSXX abc", "line 1: send needs the channel CSML or CSMT"},
        {"send CSML", "line 1: send needs a text"},
        {"event 0x10000", "line 1: event needs an id from 0 to 0xFFFF"},
        {"event 4 x", "line 1: event parameters are 32-bit numbers"},
        {"wait", "line 1: wait needs milliseconds"},
        {"wait -5", "line 1: wait needs milliseconds"},
        {"wait-for", "line 1: wait-for needs a tag"},
        {"wait-for Wi4H soon", "line 1: wait-for takes a time-out in milliseconds"},
        {"end 0", "line 1: end needs a server error info above 0"},
        {"\n\nlogon now", "line 3: logon takes nothing after it"},
        {"wait 5 6", "line 1: too many words"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseScenario(c.script);
        EXPECT_FALSE(parsed.ok) << c.script;
        EXPECT_EQ(parsed.error, c.error) << c.script;
        EXPECT_TRUE(parsed.steps.empty());
    }
}

// Turns each callback into one string, so a test can check the order and the arguments with a
// single vector comparison.
class RecordingActions : public ScenarioActions {
  public:
    void playLogon() override { calls.push_back("logon"); }
    void sendText(const std::string& channel, const std::string& text) override {
        calls.push_back("send " + channel + " " + text);
    }
    void sendShellEvent(std::uint16_t id, std::int32_t p1, std::int32_t p2,
                        const std::string& text) override {
        calls.push_back("event " + std::to_string(id) + " " + std::to_string(p1) + " " +
                        std::to_string(p2) + " " + text);
    }
    void endConnection(std::uint32_t errorInfo) override {
        calls.push_back("end " + std::to_string(errorInfo));
    }
    void log(const std::string& line) override { calls.push_back("log " + line); }
    std::vector<std::string> calls;
};

TEST(ScenarioRunner, WaitsForMessagesAndTime) {
    const auto parsed = parseScenario(
        "logon\nwait-for Wi4H\nwait-for Wi4H\nevent 2 1 2 t\nwait 50\nend 12\nlogon\n");
    ASSERT_TRUE(parsed.ok);
    ScenarioRunner runner(parsed.steps);
    RecordingActions actions;
    const auto t0 = ScenarioRunner::Clock::time_point{} + std::chrono::hours(1);
    ScenarioRunner::Clock::time_point due;

    // The runner plays `logon` and then stops at the first `wait-for`. That step has no time-out,
    // so there is no deadline.
    runner.step(actions, t0);
    EXPECT_EQ(actions.calls, std::vector<std::string>{"logon"});
    EXPECT_FALSE(runner.deadline(due));  // waiting for a message, not for time

    // Only messages starting with the awaited tag count, and each one releases exactly one
    // `wait-for`.
    runner.clientMessage("P+4Dxxxx");  // another tag does not count
    runner.clientMessage("Wi4Hxxxx");
    runner.step(actions, t0);
    EXPECT_EQ(actions.calls.size(), 1u);  // one message satisfies one wait

    // The second message releases the second wait, the event runs, and `wait 50` sets its deadline
    // at the `now` passed to this `step` plus 50 ms: t0 + 50 ms.
    runner.clientMessage("Wi4Hyyyy");
    runner.step(actions, t0);
    ASSERT_EQ(actions.calls.size(), 2u);
    EXPECT_EQ(actions.calls[1], "event 2 1 2 t");
    ASSERT_TRUE(runner.deadline(due));
    EXPECT_EQ(due, t0 + std::chrono::milliseconds(50));

    // At 49 ms the wait still holds. At 50 ms `end` runs, and the `logon` line after it is never
    // played.
    runner.step(actions, t0 + std::chrono::milliseconds(49));
    EXPECT_EQ(actions.calls.size(), 2u);
    runner.step(actions, t0 + std::chrono::milliseconds(50));
    // The end is the last thing a script does.
    EXPECT_EQ(actions.calls.back(), "end 12");
    EXPECT_TRUE(runner.finished());
}

// With a time-out, a `wait-for` that gets no message logs the line and finishes the script. The
// later `logon` is never called, so the log line is the only recorded call.
TEST(ScenarioRunner, WaitForWithTimeOutStopsTheScript) {
    const auto parsed = parseScenario("wait-for A+8B 100\nlogon\n");
    ASSERT_TRUE(parsed.ok);
    ScenarioRunner runner(parsed.steps);
    RecordingActions actions;
    const auto t0 = ScenarioRunner::Clock::time_point{} + std::chrono::hours(1);
    runner.step(actions, t0);
    ScenarioRunner::Clock::time_point due;
    ASSERT_TRUE(runner.deadline(due));
    runner.step(actions, due);
    ASSERT_EQ(actions.calls.size(), 1u);
    EXPECT_EQ(actions.calls[0],
              "log scenario line 1: no message \"A+8B\" in time; the script stops");
    EXPECT_TRUE(runner.finished());
}

}  // namespace
}  // namespace zep::sim::rdp
