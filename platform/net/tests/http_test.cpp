/*
 * Tests httpRequest against real servers on loopback inside the test process: bodies and headers,
 * multipart posts, and failures told apart by status, size cap, redirect, refused connection,
 * stall, deadline, cancellation, untrusted certificate and unreachable proxy. The later tests
 * cover the desktop proxy: parseProxyVariable, splitNoProxy with proxyExempts, and how
 * farmRequestProxy and resolveSystemProxyType treat proxy type 1 and other types. Several tests
 * change process environment variables and unset them again before they end. Later tests rely on
 * this, because a leftover http_proxy would outrank every other source.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/net/farmproxy.h"
#include "platform/net/http.h"
#include "platform/net/systemproxy.h"
#include "testing/loopback_http.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::platform {
namespace {

// A loopback port that nobody listens on (bound, then closed again).
int closedPort() {
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. After
    // close nothing listens there, so a connection to it is refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ADD_FAILURE() << "cannot bind a probe socket";
    }
    close(fd);
    return ntohs(addr.sin_port);
}

// A real HTTP server on loopback, in the test process.
class LocalServer {
  public:
    LocalServer() {
        // Echoes the User-Agent the client sent. A request that sets none gets back "agent=".
        server_.Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("agent=" + req.get_header_value("User-Agent"), "text/plain");
        });
        server_.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", "attachment; filename=\"zep-client.deb\"");
            res.set_content("DATA", "application/octet-stream");
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1 << 20, 'x'), "text/plain");
        });
        server_.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            // Headers go out, then the body stops coming.
            res.set_chunked_content_provider(
                "text/plain", [](size_t offset, httplib::DataSink& sink) {
                    // The first call sends one byte so the headers and a first chunk arrive. The
                    // second call sleeps 2500 ms, which is longer than the 1000 ms stall timeout
                    // that AStalledTransferEnds sets.
                    if (offset == 0) {
                        sink.write("x", 1);
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                    sink.done();
                    return true;
                });
        });
        server_.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
            // Never stalls, never ends: a byte every 200 ms until the client goes away
            // (or a minute has passed, so that the server can always stop).
            res.set_chunked_content_provider(
                "text/plain", [](size_t offset, httplib::DataSink& sink) {
                    // offset counts the bytes already sent, one per call, so 300 calls at 200 ms
                    // each come to about a minute.
                    if (offset >= 300 || !sink.write("x", 1)) {
                        sink.done();
                        return offset < 300;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    return true;
                });
        });
        server_.Get("/missing",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            // The redirect's status is 302, which the test below expects when redirects are not
            // followed.
            res.set_redirect("/ok");
        });
        server_.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            // Echoes the content of the AutoLogin part, so the test compares the value sent with
            // what the server parsed.
            res.set_content(req.get_file_value("AutoLogin").content, "text/plain");
        });
        http_.start();
    }
    std::string url(const std::string& path) const { return http_.url(path); }

  private:
    zep::testing::LoopbackHttp<> http_;
    httplib::Server& server_ = http_.server();
};

TEST(Http, GetsBodiesAndHeaders) {
    LocalServer server;
    HttpRequest request;
    request.url = server.url("/ok");
    request.userAgent = "VIVIzudor/2.1";
    HttpResponse r = httpRequest(request);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "agent=VIVIzudor/2.1");

    request.url = server.url("/file");
    r = httpRequest(request);
    EXPECT_EQ(r.contentDisposition, "attachment; filename=\"zep-client.deb\"");
}

TEST(Http, PostsMultipartFormFields) {
    LocalServer server;
    HttpRequest request;
    request.url = server.url("/form");
    // The CRLFs inside the value must survive the multipart encoding unchanged.
    request.formFields = {{"AutoLogin", "[App]\r\nUser=x\r\n"}};
    const HttpResponse r = httpRequest(request);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.body, "[App]\r\nUser=x\r\n");
}

TEST(Http, FailuresAreToldApart) {
    LocalServer server;
    HttpRequest request;

    request.url = server.url("/missing");
    HttpResponse r = httpRequest(request);
    EXPECT_EQ(r.error, HttpResponse::Error::HttpStatus);
    EXPECT_EQ(r.status, 404);

    request.url = server.url("/big");
    // A 1 MiB body against a 1000-byte cap gives TooLarge, and no partial body is kept.
    request.maxBodyBytes = 1000;
    r = httpRequest(request);
    EXPECT_EQ(r.error, HttpResponse::Error::TooLarge);
    EXPECT_TRUE(r.body.empty());

    // Resetting the request drops the size cap from the step before; followRedirects is off in a
    // fresh request.
    request = HttpRequest{};
    request.url = server.url("/moved");
    r = httpRequest(request);
    EXPECT_EQ(r.status, 302) << "redirects are followed only when asked for";
    request.followRedirects = true;
    r = httpRequest(request);
    // Following the redirect leads to /ok, which echoes an empty agent because the reset request
    // sets none.
    EXPECT_EQ(r.body, "agent=");

    request = HttpRequest{};
    // A closed port gives Connect, which is kept apart from HttpStatus and Timeout.
    request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    r = httpRequest(request);
    EXPECT_EQ(r.error, HttpResponse::Error::Connect);
}

TEST(Http, AStalledTransferEnds) {
    LocalServer server;
    HttpRequest request;
    request.url = server.url("/stall");
    // 1000 ms without data ends the request before the server's 2500 ms pause is over.
    request.stallTimeoutMs = 1000;
    const HttpResponse r = httpRequest(request);
    EXPECT_EQ(r.error, HttpResponse::Error::Timeout) << r.message;
    EXPECT_TRUE(r.body.empty());
}

TEST(Http, ATransferThatNeverEndsMeetsItsDeadline) {
    LocalServer server;
    HttpRequest request;
    request.url = server.url("/drip");
    // A byte arrives every 200 ms, so the stall timeout never fires; only the 1500 ms total
    // deadline can end the transfer.
    request.stallTimeoutMs = 1000;
    request.totalTimeoutMs = 1500;
    const HttpResponse r = httpRequest(request);
    EXPECT_EQ(r.error, HttpResponse::Error::Timeout) << r.message;
}

// A caller that no longer waits stops the request however long the reply would go on;
// one that keeps waiting gets its reply.
TEST(Http, ACancelledRequestEndsAtOnce) {
    LocalServer server;
    HttpRequest request;
    request.url = server.url("/drip");
    // With totalTimeoutMs at 0, the test relies on the cancelled callback alone, which returns
    // true from its fourth call on.
    request.totalTimeoutMs = 0;
    int asked = 0;
    request.cancelled = [&asked] { return ++asked > 3; };
    HttpResponse r = httpRequest(request);
    EXPECT_EQ(r.error, HttpResponse::Error::Cancelled) << r.message;
    EXPECT_TRUE(r.body.empty());

    // The same request object is reused with a short reply and a callback that never cancels.
    request.url = server.url("/ok");
    request.cancelled = [] { return false; };
    r = httpRequest(request);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.body, "agent=");
}

// An https gateway must prove who it is: a certificate the system does not trust ends
// the request instead of being accepted silently.
TEST(Http, HttpsRefusesAnUntrustedCertificate) {
    zep::testing::TempDir dir;
    const auto made =
        zep::testing::runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048",
                                  "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout",
                                  (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    zep::testing::LoopbackHttp<httplib::SSLServer> https((dir / "cert.pem").c_str(),
                                                         (dir / "key.pem").c_str());
    https.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    https.start();
    HttpRequest request;
    request.url = https.url("/ok", "https");
    const HttpResponse r = httpRequest(request);
    EXPECT_EQ(r.error, HttpResponse::Error::Tls) << r.message;
    EXPECT_TRUE(r.body.empty());
}

TEST(Http, RefusedProxyFails) {
    LocalServer server;
    const int port = closedPort();
    // Every proxy kind is pointed at the refused port. Each must fail; a direct connection to the
    // server would have succeeded.
    for (const auto kind : {HttpProxy::Kind::Http, HttpProxy::Kind::Socks4,
                            HttpProxy::Kind::Socks4a, HttpProxy::Kind::Socks5}) {
        HttpRequest request;
        request.url = server.url("/ok");
        request.proxy.kind = kind;
        request.proxy.host = "127.0.0.1";
        request.proxy.port = port;
        const HttpResponse r = httpRequest(request);
        EXPECT_FALSE(r.ok()) << static_cast<int>(kind);
        EXPECT_TRUE(r.body.empty());
    }
}

TEST(Http, DirectRequestsIgnoreProxyVariables) {
    LocalServer server;
    // Port 1 on loopback, while the request itself names no proxy. Success shows that httpRequest
    // does not read http_proxy on its own. The variable is unset before the checks, so it cannot
    // leak into later tests.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    HttpRequest request;
    request.url = server.url("/ok");
    const HttpResponse r = httpRequest(request);
    unsetenv("http_proxy");
    EXPECT_TRUE(r.ok()) << r.message;
}

TEST(SystemProxy, ParsesProxyVariables) {
    const struct {
        const char* text;
        std::optional<SystemProxy> proxy;
    } cases[] = {
        {"http://proxy.corp:3128/", SystemProxy{"proxy.corp", 3128}},
        {"http://user:pw@proxy.corp:8080", SystemProxy{"proxy.corp", 8080}},
        {"proxy.corp", SystemProxy{"proxy.corp", 80}},
        {"proxy.corp:abc", SystemProxy{"proxy.corp", 80}},
        {"[::1]:3128", SystemProxy{"::1", 3128}},
        {"", std::nullopt},
        {"http://:3128", std::nullopt},
        // The scheme says which kind of proxy it is.
        {"socks5://sock.corp:1081", SystemProxy{"sock.corp", 1081, SystemProxy::Kind::Socks5}},
        {"SOCKS5H://sock.corp", SystemProxy{"sock.corp", 1080, SystemProxy::Kind::Socks5}},
        {"socks4://sock.corp:9", SystemProxy{"sock.corp", 9, SystemProxy::Kind::Socks4}},
        {"socks4a://u@sock.corp:9", SystemProxy{"sock.corp", 9, SystemProxy::Kind::Socks4a}},
        {"https://proxy.corp:8443", SystemProxy{"proxy.corp", 8443}},
        {"ftp://proxy.corp:21", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseProxyVariable(c.text), c.proxy) << c.text;
    }
}

TEST(SystemProxy, ExemptHostsGoDirect) {
    // Mixes comma and blank separators, a leading dot, a wildcard, a CIDR, an entry with a port
    // and a bracketed IPv6 address.
    const std::vector<std::string> entries =
        splitNoProxy("localhost, .corp.example,*.lab.example  10.0.0.0/8,192.168.1.5:8080,[::1]");
    const struct {
        const char* host;
        bool exempt;
    } cases[] = {
        {"localhost", true},
        {"LOCALHOST", true},
        {"corp.example", true},
        {"farm.corp.example", true},
        {"farm.lab.example", true},
        {"badcorp.example", false},
        {"corp.example.attacker.net", false},
        {"10.1.2.3", true},
        {"11.1.2.3", false},
        {"192.168.1.5", true},
        {"192.168.1.6", false},
        {"::1", true},
        {"[::1]", true},
        {"farm.example", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(proxyExempts(entries, c.host), c.exempt) << c.host;
    }
    EXPECT_TRUE(proxyExempts({"*"}, "anything.example"));
    // An out-of-range prefix, a CIDR with no network and an empty entry exempt nothing.
    EXPECT_FALSE(proxyExempts({"10.0.0.0/40", "/8", ""}, "10.0.0.1"));
}

TEST(SystemProxy, TypeOneFollowsTheDesktopForEveryProgram) {
    // Only all_proxy is set, so the test relies on http_proxy and HTTP_PROXY being unset, since
    // they are checked first.
    setenv("all_proxy", "socks5h://desk.corp:1081", 1);
    setenv("no_proxy", "intranet.example", 1);
    // For type 1, the settings' own host, port and credentials are not used; the desktop's proxy
    // replaces them, and the credentials come out empty.
    const farm::TProxySettings system{farm::ProxySystem, "ignored", 1, "u", "w"};
    // The session tunnel: a block of the desktop proxy's kind, or none.
    EXPECT_EQ(resolveSystemProxyType(system, "farm.example"),
              (farm::TProxySettings{farm::ProxySocks5, "desk.corp", 1081, "", ""}));
    // farm.intranet.example lies below intranet.example in no_proxy, so the result is default
    // settings, meaning a direct connection.
    EXPECT_EQ(resolveSystemProxyType(system, "farm.intranet.example"), farm::TProxySettings{});
    // HTTP requests: the same proxy of the same kind.
    const HttpProxy viaDesktop = farmRequestProxy(system, "http://farm.example:8080/ZEPAGENT.xgi");
    EXPECT_EQ(viaDesktop.kind, HttpProxy::Kind::Socks5);
    EXPECT_EQ(viaDesktop.host, "desk.corp");
    EXPECT_EQ(viaDesktop.port, 1081);
    EXPECT_TRUE(viaDesktop.user.empty());
    EXPECT_EQ(farmRequestProxy(system, "http://www.intranet.example/x").kind,
              HttpProxy::Kind::None);
    // Other types do not look at the desktop.
    const farm::TProxySettings http{farm::ProxyHttp, "p", 3128, "", ""};
    EXPECT_EQ(resolveSystemProxyType(http, "farm.example"), http);
    EXPECT_EQ(farmRequestProxy(http, "http://farm.intranet.example/").kind, HttpProxy::Kind::Http);
    unsetenv("all_proxy");
    unsetenv("no_proxy");
    // No desktop proxy: a direct connection, never a refusal.
    EXPECT_EQ(resolveSystemProxyType(system, "farm.example"), farm::TProxySettings{});
    EXPECT_EQ(farmRequestProxy(system, "http://farm.example/").kind, HttpProxy::Kind::None);
}

TEST(SystemProxy, EnvironmentComesFirst) {
    setenv("http_proxy", "http://first:1", 1);
    setenv("all_proxy", "http://second:2", 1);
    // http_proxy outranks all_proxy. Once it is unset, all_proxy is the next variable checked.
    EXPECT_EQ(systemHttpProxy(), (SystemProxy{"first", 1}));
    unsetenv("http_proxy");
    EXPECT_EQ(systemHttpProxy(), (SystemProxy{"second", 2}));
    unsetenv("all_proxy");
}

}  // namespace
}  // namespace zep::platform
