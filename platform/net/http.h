#pragma once
// HTTP requests on libcurl, as the gateway client, the web-launch fetch and the update
// downloader need them: GET or multipart POST, an explicit proxy (HTTP with optional
// basic authentication, SOCKS 4, 4A or 5) or a direct connection, a connect time-out,
// a stall time-out and a cap on the reply size. "https" addresses are verified against
// the system's trust store.
//
// Every call configures its transfer afresh from the request: nothing carries over
// between requests. Blocking; may be called from any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zep::platform {

struct HttpProxy {
    enum class Kind { None, Http, Socks4, Socks4a, Socks5 };
    Kind kind = Kind::None;
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    // HTTP proxies only: send the user and password with basic authentication.
    bool basicAuth = false;
};

struct HttpRequest {
    std::string url;
    // Empty for GET; otherwise a multipart form POST with these name/value fields.
    std::vector<std::pair<std::string, std::string>> formFields;
    std::string userAgent;
    HttpProxy proxy;
    long connectTimeoutMs = 3000;
    // A transfer that receives nothing for this long fails.
    long stallTimeoutMs = 30000;
    // A reply body larger than this fails.
    uint64_t maxBodyBytes = 32ull * 1024 * 1024;
    bool followRedirects = false;
};

struct HttpResponse {
    enum class Error { None, Resolve, Connect, Timeout, Proxy, Tls, HttpStatus, TooLarge, Other };
    Error error = Error::Other;
    long status = 0;
    std::string body;
    std::string contentDisposition;
    std::string message;  // for logs and tests; never shown as is to users

    bool ok() const { return error == Error::None; }
};

HttpResponse httpRequest(const HttpRequest& request);

}  // namespace zep::platform
