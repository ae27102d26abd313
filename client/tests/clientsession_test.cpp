// The session's handling of requests from other processes, without a connection: what
// 0x1853 and 0x1854 show, and that requests arriving while a box is open wait for it;
// the disconnect question a token change asks during a token session.

#include "client/session/clientsession.h"
#include "client/session/tokenquestion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "common/session/tests/fake_view.h"

namespace zep::client {
namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "clientsession_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

std::string rectText(const session::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height);
}

// Records what the session asks of its front end, one line per call.
class RecordingFrontEnd final : public ISessionFrontEnd,
                                public IPictureSink,
                                public IClipboardSink,
                                public IImeSink {
  public:
    std::vector<std::string> calls;
    // Runs inside the question, as the nested event loop of a modal box would.
    std::function<void()> whileAsked;

    void setCaption(const std::string&) override {}
    void createProgress(const std::string&) override {}
    void setStepText(const std::string&) override {}
    void progress(int, int, int) override {}
    void progressTo100() override {}
    void progressStyle(std::string_view) override {}
    void closeProgress() override {}
    void showBox(const BoxRequest& box) override { calls.push_back("box:" + box.key); }
    bool askQuestion(const BoxRequest& question) override {
        calls.push_back("ask:" + question.key);
        if (whileAsked) {
            whileAsked();
        }
        calls.push_back("answered");
        return false;
    }
    bool acceptCertificate(const platform::rdp::CertificateQuestion&) override { return false; }
    bool askLaunchConsent(const std::string&, const std::vector<std::string>&) override {
        calls.push_back("consent");
        return false;
    }
    void placeWindow(const session::WindowGeometry& g) override {
        calls.push_back("place:" + rectText(g.frame));
    }
    void showWindow(const session::Region& region) override {
        calls.push_back(region.kind == session::RegionKind::Rect ? "show:" + rectText(region.rect)
                                                                 : std::string("show:other"));
    }
    void hideWindow() override { calls.push_back("hide"); }
    void closeWindow() override { calls.push_back("close"); }
    void setAppStartCursor() override {}
    void setDefaultCursor() override {}
    session::Rect workArea() const override { return {0, 30, 1280, 740}; }
    std::optional<channel::NotificationArea> notificationArea() const override {
        return std::nullopt;
    }
    void sessionSize(const session::WindowGeometry&, int& w, int& h, int& scale) const override {
        w = 800;
        h = 600;
        scale = 100;
    }
    void reportSessionEvent(std::uint16_t, std::int32_t) override {}
    void reportChannelMessage(std::string_view, bool, std::string_view) override {}
    IPictureSink& picture() override { return *this; }
    IClipboardSink& clipboard() override { return *this; }
    IImeSink& ime() override { return *this; }
    void attachControl(platform::rdp::IRdpControl&) override {}
    void detachControl() override {}
    void onPaint(const std::vector<geometry::Rect>&) override {}
    void onDesktopResize(int, int) override {}
    void onPointer(const platform::rdp::PointerShape*) override {}
    void onRemoteClipboard(const platform::rdp::ClipboardContent&) override {}
    void setUpIme() override {}
    void tearDownIme() override {}
    void positionImeWindow(const channel::PackedRect&) override {}
};

TEST(ClientSessionRequests, ShowOnTheWorkAreaPlacesTheWindowThereAndShowsAllOfIt) {
    application();
    RecordingFrontEnd front;
    ClientSession session(front, SessionOptions{});
    session.onShowRequest(true);
    // The frame takes the work area (resized, not only masked), all of it visible.
    EXPECT_EQ(front.calls, (std::vector<std::string>{"place:0,30 1280x740", "show:0,0 1280x740"}));
    // A plain show goes through the session's own show routine as well.
    front.calls.clear();
    session.onShowRequest(false);
    ASSERT_EQ(front.calls.size(), 2u);
    EXPECT_EQ(front.calls[0], "place:0,30 1280x740");
}

TEST(ClientSessionRequests, RequestsDuringAQuestionWaitUntilItIsAnswered) {
    application();
    RecordingFrontEnd front;
    ClientSession session(front, SessionOptions{});
    front.whileAsked = [&session] {
        session.onShowRequest(true);
        session.onCloseRequest();
    };
    session.askQuestion("sInfoCaption", "QVTDisconnect");
    EXPECT_EQ(front.calls,
              (std::vector<std::string>{"ask:QVTDisconnect", "answered", "place:0,30 1280x740",
                                        "show:0,0 1280x740", "close"}));
}

// The token's changes, poll by poll, against the real state machine: whatever follows
// the first change, the disconnect question is asked exactly once, and a change made
// while a box is open is asked about after the box closes.
TEST(TokenChangeQuestion, AsksTheDisconnectQuestionOnce) {
    using Change = platform::TokenPresenceWatch::Change;
    struct Case {
        const char* name;
        bool answer;
        std::vector<Change> polls;
        // Polls made while a box is open (by the number of the look at the token).
        std::vector<int> boxOpenAt;
        int askedAtLook;  // the look that asks; -1: never
    } const cases[] = {
        {"removed", false, {Change::None, Change::None, Change::Removed, Change::None}, {}, 2},
        {"removed, then inserted and removed again",
         false,
         {Change::Removed, Change::Inserted, Change::Removed},
         {},
         0},
        {"inserted", true, {Change::None, Change::Inserted, Change::Removed}, {}, 1},
        {"removed while a box is open", false, {Change::None, Change::Removed}, {1, 2, 3}, 4},
        {"no change", false, {Change::None, Change::None, Change::None}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session::testing::FakeView view;
        view.answer = c.answer;
        session::SessionStateMachine machine(view, session::SessionTiming{});
        view.machine = &machine;
        std::deque<Change> polls(c.polls.begin(), c.polls.end());
        int look = 0;
        int askedAt = -1;
        TokenChangeQuestion question(
            [&] {
                if (polls.empty()) {
                    return Change::None;
                }
                const Change next = polls.front();
                polls.pop_front();
                return next;
            },
            [&] {
                return std::find(c.boxOpenAt.begin(), c.boxOpenAt.end(), look) != c.boxOpenAt.end();
            },
            [&] {
                askedAt = look;
                machine.onDisconnectRequest();
            });
        for (look = 0; look < 10; ++look) {
            question.check();
        }
        const auto asked = std::count(view.calls.begin(), view.calls.end(),
                                      std::string("ask:sInfoCaption/QVTDisconnect"));
        EXPECT_EQ(asked, c.askedAtLook < 0 ? 0 : 1);
        EXPECT_EQ(askedAt, c.askedAtLook);
        // Yes disconnects; the remote session is left running.
        EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), std::string("disconnect")),
                  c.askedAtLook >= 0 && c.answer ? 1 : 0);
        EXPECT_TRUE(std::find(view.calls.begin(), view.calls.end(), "shell:8") == view.calls.end());
    }
}

}  // namespace
}  // namespace zep::client
