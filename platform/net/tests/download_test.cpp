// Downloads into a file against a real HTTP server on loopback: the body streamed to
// the file, the reply's file name, redirections that are reported and not followed,
// cancelling from either callback, and the failures told apart.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/net/http.h"
#include "testing/loopback_http.h"
#include "testing/tempdir.h"

namespace zep::platform {
namespace {

using zep::testing::readFile;
using zep::testing::TempDir;
using zep::testing::writeFile;

// A 300000-byte body whose letters repeat every 26 bytes, so comparing it with the file catches a
// lost or shifted piece.
const std::string kPayload = [] {
    std::string s;
    for (int i = 0; i < 300000; ++i) {
        s.push_back(static_cast<char>('a' + i % 26));
    }
    return s;
}();

class DownloadServer {
  public:
    DownloadServer() {
        server_.Get("/setup", [](const httplib::Request&, httplib::Response& res) {
            // The non-ASCII file name checks that the header reaches the caller byte for byte.
            res.set_header("Content-Disposition", "attachment; filename=\"安装 4.3.deb\"");
            res.set_content(kPayload, "application/octet-stream");
        });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/elsewhere/page.html");
            res.set_content("<html>moved</html>", "text/html");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Without end, until the client goes away.
        server_.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            // The provider ends once sink.write returns false, which happens after the client
            // disconnects.
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t, httplib::DataSink& sink) {
                                                 const std::string chunk(16384, 'z');
                                                 return sink.write(chunk.data(), chunk.size());
                                             });
        });
        http_.start();
    }
    std::string url(const std::string& path) const { return http_.url(path); }

  private:
    zep::testing::LoopbackHttp<> http_;
    // server_ must be declared after http_, because members are initialised in declaration order
    // and server_ reads http_.
    httplib::Server& server_ = http_.server();
};

// beginTotal starts at -2 and receivedAtBegin at 1, so a begin callback that never ran, or ran
// after progress was reported, fails the checks instead of looking like 0 or -1.
struct Calls {
    int begins = 0;
    std::string beginDisposition;
    int64_t beginTotal = -2;
    uint64_t lastReceived = 0;
    uint64_t receivedAtBegin = 1;
};

TEST(Download, StreamsTheBodyIntoTheFileAndReportsItsSize) {
    DownloadServer server;
    TempDir dir;
    const auto file = dir / "out.bin";
    // The file is pre-filled with twice the payload to show that a download replaces an existing
    // file rather than overwriting its start.
    writeFile(file, std::string(kPayload.size() * 2, '#'));  // an older, longer file
    HttpRequest request;
    request.url = server.url("/setup");
    Calls calls;
    const HttpResponse r = httpDownload(
        request, file,
        [&](uint64_t received, int64_t) {
            calls.lastReceived = received;
            return true;
        },
        [&](const HttpResponse& head, int64_t total) {
            ++calls.begins;
            calls.beginDisposition = head.contentDisposition;
            calls.beginTotal = total;
            // Recording the progress seen so far proves that begin runs before any progress is
            // reported.
            calls.receivedAtBegin = calls.lastReceived;
            return true;
        });
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.status, 200);
    // A download goes into the file only; the response body stays empty.
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(readFile(file), kPayload);
    EXPECT_EQ(calls.begins, 1);
    EXPECT_EQ(calls.receivedAtBegin, 0u);
    EXPECT_EQ(calls.beginTotal, static_cast<int64_t>(kPayload.size()));
    EXPECT_EQ(calls.beginDisposition, "attachment; filename=\"安装 4.3.deb\"");
    EXPECT_EQ(r.contentDisposition, calls.beginDisposition);
    EXPECT_EQ(calls.lastReceived, kPayload.size());
}

TEST(Download, RedirectionsAndErrorsWriteNothing) {
    DownloadServer server;
    TempDir dir;
    // The third case follows /moved to /elsewhere/page.html, which has no handler here, so it ends
    // in a 404 with no location.
    const struct {
        const char* path;
        bool follow;
        long status;
        std::string location;
    } cases[] = {
        {"/moved", false, 302, server.url("/elsewhere/page.html")},
        {"/missing", false, 404, ""},
        {"/moved", true, 404, ""},  // followed to a page the server does not have
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request;
        request.url = server.url(c.path);
        request.followRedirects = c.follow;
        int begins = 0;
        const HttpResponse r = httpDownload(
            request, dir / "out.bin", [](uint64_t, int64_t) { return true; },
            [&](const HttpResponse&, int64_t) {
                ++begins;
                return true;
            });
        // A redirect that is not followed and an error status both count as HttpStatus. In both
        // cases begin never runs and the file reads as empty.
        EXPECT_EQ(r.error, HttpResponse::Error::HttpStatus) << r.message;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.location, c.location);
        EXPECT_EQ(begins, 0);
        EXPECT_EQ(readFile(dir / "out.bin"), "");
    }
}

TEST(Download, EitherCallbackCancels) {
    DownloadServer server;
    TempDir dir;
    HttpRequest request;
    request.url = server.url("/endless");

    uint64_t reported = 0;
    HttpResponse r = httpDownload(request, dir / "part.bin", [&](uint64_t received, int64_t total) {
        EXPECT_EQ(total, -1) << "a chunked reply announces no size";
        reported = received;
        // Returning false once 100000 bytes are reported cancels in the middle of the stream.
        return received < 100000;
    });
    EXPECT_EQ(r.error, HttpResponse::Error::Cancelled);
    EXPECT_GE(reported, 100000u);
    // What arrived stays, as far as it was reported.
    EXPECT_GE(readFile(dir / "part.bin").size(), reported);

    // Refusing in the begin callback cancels before any body byte is written to the file.
    r = httpDownload(
        request, dir / "none.bin", [](uint64_t, int64_t) { return true; },
        [](const HttpResponse&, int64_t) { return false; });
    EXPECT_EQ(r.error, HttpResponse::Error::Cancelled);
    EXPECT_EQ(readFile(dir / "none.bin"), "");
}

TEST(Download, FileAndSizeFailures) {
    DownloadServer server;
    TempDir dir;
    HttpRequest request;
    request.url = server.url("/setup");
    const auto keepGoing = [](uint64_t, int64_t) { return true; };

    // The parent folder does not exist, so the file cannot be opened; this is reported as File,
    // apart from network failures.
    HttpResponse r = httpDownload(request, dir / "no-such-folder" / "out.bin", keepGoing);
    EXPECT_EQ(r.error, HttpResponse::Error::File);

    // A 1000-byte cap against the 300000-byte body gives TooLarge.
    request.maxBodyBytes = 1000;
    r = httpDownload(request, dir / "capped.bin", keepGoing);
    EXPECT_EQ(r.error, HttpResponse::Error::TooLarge);
}

}  // namespace
}  // namespace zep::platform
