/*
 * Runs fixed routes on a loopback server that starts in the constructor and stops in the
 * destructor, and every route with a body sends the single buffer from payload(). Five of the
 * seven route lambdas capture nothing. /moved captures the object to build an absolute address on
 * the same port, and /half captures it to block on release_ under mutex_ until released_ is
 * signalled. A test aims the updater with url() or port(), then calls release() or destroys the
 * server to let a held /half response end.
 */
#pragma once
// A download server of the updater's tests on loopback, for what the farm simulator
// does not do: a transfer that stops half-way until the test lets it go, names that try
// to leave the download folder, redirections.

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "testing/loopback_http.h"

namespace zep::updater::testing {

// Built once, on first use, from the formula i*7 % 251 for i below 200000, so the server and the
// tests compare the same bytes without storing them anywhere.
inline const std::string& payload() {
    static const std::string bytes = [] {
        std::string s;
        for (int i = 0; i < 200000; ++i) {
            s.push_back(static_cast<char>(i * 7 % 251));
        }
        return s;
    }();
    return bytes;
}

class DownloadServer {
  public:
    // Exactly half of payload()'s 200000 bytes, and the point where /half stops sending.
    static constexpr size_t kHalf = 100000;

    DownloadServer() {
        server_.Get("/setup", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", R"(attachment; filename="ZepSetup.deb")");
            res.set_content(payload(), "application/octet-stream");
        });
        server_.Get("/evil", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", R"(attachment; filename="../evil.bin")");
            res.set_content(payload(), "application/octet-stream");
        });
        server_.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload(), "application/octet-stream");
        });
        server_.Get("/missing",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server_.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", url("/landing.html"));
        });
        server_.Get("/moved-local", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "file:///etc/passwd");
        });
        // Half of the body, then nothing until release().
        server_.Get("/half", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition",
                           R"(attachment; filename="Zep客户端安装-4.3.0.0.deb")");
            // The declared length is the full 200000 bytes, so the client expects more than it
            // gets. The call at offset 0 writes bytes 0 to 99999 at once. The call at offset
            // 100000 blocks until release_ is set, then returns false, which makes httplib end the
            // response short.
            res.set_content_provider(payload().size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < kHalf) {
                                             return sink.write(payload().data() + offset,
                                                               kHalf - offset);
                                         }
                                         std::unique_lock<std::mutex> lock(mutex_);
                                         released_.wait(lock, [this] { return release_; });
                                         return false;
                                     });
        });
        http_.start();
    }
    ~DownloadServer() {
        // A handler held back waits on the members below: let it go before they die.
        release();
        http_.stop();
    }
    // The flag is set under mutex_ and the wait checks it under the same lock, so a release() that
    // comes before the handler starts waiting is not lost. The flag stays set, so any later /half
    // request ends at the half straight away.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }
    std::string url(const std::string& path) const { return http_.url(path); }
    int port() const { return http_.port(); }

  private:
    zep::testing::LoopbackHttp<> http_;
    // Bound in its initializer to http_'s server, so it must stay declared after http_.
    httplib::Server& server_ = http_.server();
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

}  // namespace zep::updater::testing
