// The windowed client fetches a web launch on a worker thread: while the farm holds its
// reply back, the progress dialog is up and answers the user, its cancel ends the
// start at once, and a reply that comes late is handled as any other.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/encoding/base64.h"
#include "common/encoding/scrambler.h"
#include "common/text/hex.h"
#include "testing/loopback_http.h"
#include "testing/process.h"
#include "testing/xserver.h"

namespace {

using zep::testing::findProgram;
using zep::testing::runProgram;
using zep::testing::XServer;

// The web-launch address of a target, as the gateway makes it with the built-in
// constants.
std::string zepUrl(const std::string& target) {
    const zep::encoding::UrlScrambleParams params;
    std::string scrambled = target;
    for (size_t i = 0; i < scrambled.size(); ++i) {
        const auto key = static_cast<uint16_t>(params.start + params.step * i);
        scrambled[i] = static_cast<char>(scrambled[i] ^ static_cast<char>(key & 0xFF));
    }
    return "ZEP://" + zep::text::HexEncode(zep::encoding::Base64Encode(scrambled));
}

// A farm that answers the web launch only when the test lets it.
class HeldFarm {
  public:
    explicit HeldFarm(std::string reply) : reply_(std::move(reply)) {
        http_.server().Get("/WebLaunch.XGI",
                           [this](const httplib::Request&, httplib::Response& res) {
                               std::unique_lock lock(mutex_);
                               asked_ = true;
                               changed_.notify_all();
                               changed_.wait(lock, [this] { return released_; });
                               res.set_content(reply_, "text/plain");
                           });
        http_.start();
    }
    ~HeldFarm() {
        release();
        http_.stop();
    }

    std::string launchUrl() const {
        return zepUrl("127.0.0.1:" + std::to_string(http_.port()) + "/WebLaunch.XGI?AppID=A1");
    }
    // Waits for the request (a bound only against a client that never asks).
    bool waitForRequest() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return asked_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::string reply_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool released_ = false;
    zep::testing::LoopbackHttp<> http_;
};

class WebFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.running()) << "Xvfb did not start";
        env_ = x_.env();
        env_.emplace_back("QT_QPA_PLATFORM", "xcb");
    }

    // The one visible window of the client (the progress dialog while fetching, the
    // box afterwards), waited for as it comes up.
    std::string visibleClientWindow() {
        const auto found = runProgram(
            {findProgram("xdotool"), "search", "--sync", "--onlyvisible", "--class", "ZepClient"},
            {}, x_.env(), 60);
        EXPECT_EQ(found.status, 0) << found.err;
        return found.out.substr(0, found.out.find('\n'));
    }

    // A visible window of the client other than `except`, waited for (a bound only
    // against a client that never shows one).
    std::string otherVisibleClientWindow(const std::string& except) {
        for (int round = 0; round < 600; ++round) {
            const auto found = runProgram(
                {findProgram("xdotool"), "search", "--onlyvisible", "--class", "ZepClient"}, {},
                x_.env(), 60);
            std::istringstream ids(found.out);
            for (std::string id; std::getline(ids, id);) {
                if (!id.empty() && id != except) {
                    return id;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    XServer x_{"1024x768x24"};
    zep::testing::EnvVars env_;
};

TEST_F(WebFetchTest, CancelInTheProgressDialogEndsTheStartWhileTheFarmHoldsItsReply) {
    HeldFarm farm("[RESULT]\r\nresult=1\r\nMsgDesc=too late\r\n");
    auto client = std::async(std::launch::async, [&] {
        return runProgram({ZEP_CLIENT_BIN, farm.launchUrl()}, {}, env_, 90);
    });
    ASSERT_TRUE(farm.waitForRequest());
    const std::string dialog = visibleClientWindow();
    ASSERT_FALSE(dialog.empty());
    // The dialog's cancel button (centre of its place in the 309 x 178 dialog). A UI
    // thread blocked in the request would take the click only after the reply, which
    // never comes: the farm holds it until the client has ended.
    const auto clicked = runProgram(
        {findProgram("xdotool"), "mousemove", "--window", dialog, "257", "152", "click", "1"}, {},
        x_.env(), 60);
    EXPECT_EQ(clicked.status, 0) << clicked.err;
    const auto run = client.get();
    // A quiet end: no box, no crash, no late reply into an ended start.
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(WebFetchTest, AReplyThatComesLateGoesOnAsAnyOther) {
    HeldFarm farm("[RESULT]\r\nresult=1\r\nMsgDesc=The farm says no\r\n");
    auto client = std::async(std::launch::async, [&] {
        return runProgram({ZEP_CLIENT_BIN, farm.launchUrl()}, {}, env_, 90);
    });
    ASSERT_TRUE(farm.waitForRequest());
    // The progress dialog is up while the reply is held.
    const std::string dialog = visibleClientWindow();
    ASSERT_FALSE(dialog.empty());
    farm.release();
    // The farm's refusal comes as the error box; Escape closes it and the client ends
    // with 1.
    const std::string box = otherVisibleClientWindow(dialog);
    ASSERT_FALSE(box.empty());
    const auto focused =
        runProgram({findProgram("xdotool"), "windowfocus", "--sync", box}, {}, x_.env(), 60);
    EXPECT_EQ(focused.status, 0) << focused.err;
    const auto closed = runProgram({findProgram("xdotool"), "key", "Escape"}, {}, x_.env(), 60);
    EXPECT_EQ(closed.status, 0) << closed.err;
    const auto run = client.get();
    EXPECT_EQ(run.status, 1) << run.err;
}

}  // namespace
