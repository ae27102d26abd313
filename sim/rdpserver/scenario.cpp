/*
 * Turns a scenario script into steps and plays them on one connection. parseScenario() reads one
 * verb per line and returns either every step, or, at the first bad line, an error naming it and
 * no steps. ScenarioRunner walks the steps through ScenarioActions. step() runs steps until one
 * must wait. clientMessage() stores the beginnings of client messages for wait-for steps to match.
 * deadline() reports when a pending wait expires. End, drop and a timed-out wait-for stop the
 * script.
 */
#include "sim/rdpserver/scenario.h"

#include "common/print/jobrecord.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

namespace zep::sim::rdp {
namespace {

// The next word of the line, and the rest after one separating space.
std::string_view nextWord(std::string_view& rest) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    // Leading spaces are skipped, but only one space after the word is consumed: "send CSML  hi"
    // leaves " hi", space included, as the text.
    const std::size_t end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

// An optional '-' may come before an optional 0x prefix, so "-0x10" is -16. "0x" alone and
// trailing characters fail.
std::optional<std::int64_t> number(std::string_view word) {
    int base = 10;
    bool negative = false;
    if (!word.empty() && word.front() == '-') {
        negative = true;
        word.remove_prefix(1);
    }
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

ScenarioParse parseScenario(std::string_view script) {
    ScenarioParse result;
    // Counts every line, blank and comment lines too, so errors and step lines follow the script's
    // own numbering.
    int lineNumber = 0;
    std::int32_t printSerial = 0;
    while (!script.empty()) {
        ++lineNumber;
        const std::size_t eol = script.find('\n');
        std::string_view line = script.substr(0, eol);
        script = eol == std::string_view::npos ? std::string_view{} : script.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string_view rest = line;
        const std::string_view verb = nextWord(rest);
        if (verb.empty() || verb.front() == '#') {
            continue;
        }
        // A failure clears the steps parsed so far and returns with ok still false, so a caller
        // never gets part of a script.
        const auto fail = [&](const std::string& why) {
            result.error = "line " + std::to_string(lineNumber) + ": " + why;
            result.steps.clear();
            return result;
        };
        ScenarioStep step;
        step.line = lineNumber;
        if (verb == "logon" || verb == "drop") {
            step.kind = verb == "logon" ? ScenarioStep::Kind::Logon : ScenarioStep::Kind::Drop;
            if (!nextWord(rest).empty()) {
                return fail(std::string(verb) + " takes nothing after it");
            }
        } else if (verb == "send") {
            step.kind = ScenarioStep::Kind::Send;
            step.channel = std::string(nextWord(rest));
            if (step.channel != "CSML" && step.channel != "CSMT") {
                return fail("send needs the channel CSML or CSMT");
            }
            if (rest.empty()) {
                return fail("send needs a text");
            }
            step.text = std::string(rest);
        } else if (verb == "event") {
            step.kind = ScenarioStep::Kind::Event;
            const auto id = number(nextWord(rest));
            if (!id || *id < 0 || *id > 0xFFFF) {
                return fail("event needs an id from 0 to 0xFFFF");
            }
            step.eventId = static_cast<std::uint16_t>(*id);
            // Up to two numbers fill param1, then param2. Whatever words remain after them become
            // the event's text.
            std::int32_t* params[] = {&step.param1, &step.param2};
            for (std::int32_t* param : params) {
                const std::string_view word = nextWord(rest);
                if (word.empty()) {
                    break;
                }
                const auto value = number(word);
                // Both the signed and the unsigned 32-bit range are accepted and stored through
                // uint32_t, so 0xFFFFFFFF and -1 give the same param, -1.
                if (!value || *value < INT32_MIN || *value > UINT32_MAX) {
                    return fail("event parameters are 32-bit numbers");
                }
                *param = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
            }
            step.text = std::string(rest);
        } else if (verb == "wait-for") {
            step.kind = ScenarioStep::Kind::WaitFor;
            step.text = std::string(nextWord(rest));
            if (step.text.empty()) {
                return fail("wait-for needs a tag");
            }
            // The time-out is optional; when it is absent, milliseconds is not set here. The
            // runner treats a negative value as waiting with no deadline.
            const std::string_view timeout = nextWord(rest);
            if (!timeout.empty()) {
                const auto value = number(timeout);
                if (!value || *value < 0) {
                    return fail("wait-for takes a time-out in milliseconds");
                }
                step.milliseconds = *value;
            }
        } else if (verb == "wait") {
            step.kind = ScenarioStep::Kind::Wait;
            const auto value = number(nextWord(rest));
            if (!value || *value < 0) {
                return fail("wait needs milliseconds");
            }
            step.milliseconds = *value;
        } else if (verb == "end") {
            step.kind = ScenarioStep::Kind::End;
            const auto value = number(nextWord(rest));
            // Zero is refused: an End step with 0 would do just what drop does.
            if (!value || *value <= 0 || *value > UINT32_MAX) {
                return fail("end needs a server error info above 0");
            }
            step.errorInfo = static_cast<std::uint32_t>(*value);
        } else if (verb == "transfer") {
            // The script file is read whole into text, and the second word names the log file. The
            // kind is set only after both checks pass.
            const std::string file(nextWord(rest));
            std::ifstream in(file, std::ios::binary);
            step.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            step.file = std::string(nextWord(rest));
            if (file.empty() || !in.is_open() || in.bad() || step.file.empty()) {
                return fail("transfer needs a readable script and a log file");
            }
            step.kind = ScenarioStep::Kind::Transfer;
        } else if (verb == "print") {
            // The whole job as the print family's messages on "CSML", read now.
            const std::string file(nextWord(rest));
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            if (file.empty() || !in.is_open() || in.bad()) {
                return fail("print needs a readable file");
            }
            if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
                return fail("print file too large");
            }
            const std::string name = std::filesystem::path(file).filename().string();
            // One print line becomes several Send steps on "CSML", all with this line number.
            // printSerial rises for each print line, and the rest of the line is passed on as it
            // stands.
            for (std::string& text :
                 print::printJobMessages(bytes, name, rest, ++printSerial, false)) {
                ScenarioStep send;
                send.kind = ScenarioStep::Kind::Send;
                send.line = lineNumber;
                send.channel = "CSML";
                send.text = std::move(text);
                result.steps.push_back(std::move(send));
            }
            continue;
        } else {
            return fail("unknown step \"" + std::string(verb) + "\"");
        }
        // Send and Event keep the rest of the line as their text, so only the other verbs reject
        // extra words.
        if (step.kind != ScenarioStep::Kind::Send && step.kind != ScenarioStep::Kind::Event &&
            !nextWord(rest).empty()) {
            return fail("too many words");
        }
        result.steps.push_back(std::move(step));
    }
    result.ok = true;
    return result;
}

void ScenarioRunner::clientMessage(std::string_view text) {
    // Only a message's beginning can match a tag; keep enough for any sensible tag.
    constexpr std::size_t kKeep = 64;
    constexpr std::size_t kMaxPending = 4096;
    // At most 4096 entries are kept, the oldest dropped first. A tag longer than 64 characters can
    // never match a stored beginning.
    if (seenTags_.size() >= kMaxPending) {
        seenTags_.erase(seenTags_.begin());
    }
    seenTags_.emplace_back(text.substr(0, kKeep));
}

bool ScenarioRunner::deadline(Clock::time_point& when) const {
    // Only an armed Wait or WaitFor has a time. A wait-for with no deadline returns before setting
    // waiting_, so it reports none.
    if (finished() || !waiting_) {
        return false;
    }
    when = until_;
    return true;
}

void ScenarioRunner::step(ScenarioActions& actions, Clock::time_point now) {
    // Steps run back to back within one call until a wait must hold or the script finishes.
    while (!finished()) {
        const ScenarioStep& s = steps_[next_];
        const std::string where = "scenario line " + std::to_string(s.line) + ": ";
        switch (s.kind) {
            case ScenarioStep::Kind::Logon:
                actions.playLogon();
                break;
            case ScenarioStep::Kind::Send:
                actions.sendText(s.channel, s.text);
                break;
            case ScenarioStep::Kind::Event:
                actions.sendShellEvent(s.eventId, s.param1, s.param2, s.text);
                break;
            case ScenarioStep::Kind::WaitFor: {
                const auto match = std::find_if(
                    seenTags_.begin(), seenTags_.end(),
                    [&](const std::string& text) { return text.rfind(s.text, 0) == 0; });
                if (match != seenTags_.end()) {
                    // Each message satisfies one wait, so that two waits for the same tag
                    // need two messages.
                    seenTags_.erase(seenTags_.begin(), match + 1);
                    break;
                }
                if (s.milliseconds < 0) {
                    return;
                }
                // The deadline is armed on the first visit only, so later calls measure from when
                // the wait began. "wait-for X 500", first reached at t=0, times out on the first
                // call at or after t=500.
                if (!waiting_) {
                    waiting_ = true;
                    until_ = now + std::chrono::milliseconds(s.milliseconds);
                }
                if (now < until_) {
                    return;
                }
                actions.log(where + "no message \"" + s.text + "\" in time; the script stops");
                next_ = steps_.size();
                waiting_ = false;
                return;
            }
            case ScenarioStep::Kind::Wait:
                if (!waiting_) {
                    waiting_ = true;
                    until_ = now + std::chrono::milliseconds(s.milliseconds);
                }
                if (now < until_) {
                    return;
                }
                break;
            case ScenarioStep::Kind::End:
                actions.endConnection(s.errorInfo);
                break;
            case ScenarioStep::Kind::Drop:
                actions.endConnection(0);
                break;
            case ScenarioStep::Kind::Transfer:
                actions.startTransfer(s.text, s.file);
                break;
        }
        // Clearing waiting_ after each completed step lets the next wait arm its own deadline.
        waiting_ = false;
        ++next_;
        // After end or drop, nothing more runs, not even the steps written after them.
        if (s.kind == ScenarioStep::Kind::End || s.kind == ScenarioStep::Kind::Drop) {
            next_ = steps_.size();
        }
    }
}

}  // namespace zep::sim::rdp
