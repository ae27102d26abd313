/*
 * Implements ISessionView as a recorder for tests that drive a SessionStateMachine and then call
 * take() to compare every call since the previous take. Log lines go to logs, apart from calls.
 * Canned replies are set before the step that needs them: answer for askQuestion and
 * extendedReason for extendedDisconnectReason. When machine is set, closeWindow asks its
 * FormClose, so a close can be refused just as it is in the real window.
 */
#pragma once
// A session view that records what the state machine asks of it, one short line per
// call, so that tests compare whole sequences. Timer stops are not recorded as
// lines (every event stops the watchdog); the running timers are kept instead.

#include <map>
#include <string>
#include <vector>

#include "common/session/events.h"

namespace zep::session::testing {

// Gives the name used in "timer:" lines; a value outside the five enumerators falls through the
// switch and yields "?".
inline const char* timerName(SessionTimer t) {
    switch (t) {
        case SessionTimer::Watchdog:
            return "Watchdog";
        case SessionTimer::Speed:
            return "Speed";
        case SessionTimer::Logoff:
            return "Logoff";
        case SessionTimer::CloseDelay:
            return "CloseDelay";
        case SessionTimer::ProgressClose:
            return "ProgressClose";
    }
    return "?";
}

// "Key" or "Key(arg,arg)".
inline std::string describe(const UserText& t) {
    // A text with no key shows its literal in single quotes, e.g. literal abc gives 'abc', so it
    // is not mistaken for a key.
    std::string s = t.key.empty() ? "'" + t.literal + "'" : t.key;
    if (!t.args.empty()) {
        s += '(';
        for (size_t i = 0; i < t.args.size(); ++i) {
            if (i > 0) {
                s += ',';
            }
            // Each argument is either an int64_t, printed in decimal, or a string, copied as is;
            // e.g. key K with args 3 and "x" gives "K(3,x)".
            if (const auto* n = std::get_if<int64_t>(&t.args[i])) {
                s += std::to_string(*n);
            } else {
                s += std::get<std::string>(t.args[i]);
            }
        }
        s += ')';
    }
    return s;
}

class FakeView : public ISessionView {
  public:
    std::vector<std::string> calls;
    std::vector<std::string> logs;
    // Holds the last interval in ms for each timer: startTimer overwrites it and stopTimer erases
    // it, so running() is true only between a start and the next stop.
    std::map<SessionTimer, int32_t> timers;
    bool answer = true;
    int32_t extendedReason = 0;
    bool closed = false;
    // The window's close handler consults the machine, as the real window does.
    SessionStateMachine* machine = nullptr;

    // Swapping hands over the recorded calls and leaves calls empty, so each comparison sees only
    // the calls made since the last take.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    bool running(SessionTimer t) const { return timers.count(t) != 0; }

    void setStepText(const UserText& text) override { calls.push_back("step:" + describe(text)); }
    void progress(int32_t from, int32_t step, int32_t limit) override {
        calls.push_back("progress:" + std::to_string(from) + "," + std::to_string(step) + "," +
                        std::to_string(limit));
    }
    void progressTo100() override { calls.push_back("progress:100"); }
    void progressStyle(std::string_view name) override {
        calls.push_back("style:" + std::string(name));
    }
    void closeProgress() override { calls.push_back("progress:close"); }
    void showErrorBox(const UserText& text) override { calls.push_back("error:" + describe(text)); }
    void showInfoBox(const UserText& text) override { calls.push_back("info:" + describe(text)); }
    bool askQuestion(std::string_view captionKey, std::string_view textKey) override {
        calls.push_back("ask:" + std::string(captionKey) + "/" + std::string(textKey));
        return answer;
    }
    void showWindow() override { calls.push_back("show"); }
    void hideWindow() override { calls.push_back("hide"); }
    void closeWindow() override {
        calls.push_back("close");
        // With no machine every close succeeds. With one, FormClose decides, and a refusal leaves
        // only the "close" line, with closed unchanged.
        if (machine == nullptr || machine->FormClose()) {
            calls.push_back("closed");
            closed = true;
        }
    }
    // Restarting a running timer adds a new line and replaces its interval.
    void startTimer(SessionTimer timer, int32_t ms) override {
        timers[timer] = ms;
        calls.push_back(std::string("timer:") + timerName(timer) + ":" + std::to_string(ms));
    }
    void stopTimer(SessionTimer timer) override { timers.erase(timer); }
    void setUpIme() override { calls.push_back("ime+"); }
    void tearDownIme() override { calls.push_back("ime-"); }
    void sendStartRequest(const StartRequest& r) override {
        calls.push_back("start:" + r.appId + "=" + r.document + "/" + std::to_string(r.param1));
    }
    void sendShellEvent(uint16_t eventId) override {
        calls.push_back("shell:" + std::to_string(eventId));
    }
    void setAppStartCursor() override { calls.push_back("cursor:app"); }
    void setDefaultCursor() override { calls.push_back("cursor:default"); }
    int32_t extendedDisconnectReason() override { return extendedReason; }
    void disconnect() override { calls.push_back("disconnect"); }
    // Code 5 gives "sys5", so expected texts show which code reached the view.
    std::string systemErrorText(int32_t code) override { return "sys" + std::to_string(code); }
    void log(LogCategory, std::string_view line) override { logs.emplace_back(line); }
};

}  // namespace zep::session::testing
