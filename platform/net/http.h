#pragma once
// HTTP requests on libcurl, as the gateway client, the web-launch fetch and the update
// downloader need them: GET or multipart POST, an explicit proxy (HTTP with optional
// basic authentication, SOCKS 4, 4A or 5) or a direct connection, a connect time-out,
// a stall time-out, an overall deadline and a cap on the reply size. "https" addresses are verified
// against the system's trust store.
//
// Every call configures its transfer afresh from the request: nothing carries over
// between requests. Blocking; may be called from any thread.

#include <cstdint>
#include <filesystem>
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
    // The whole request, from the connect to the last byte, ends with Error::Timeout
    // after this long however steadily the bytes come: a peer that trickles a reply
    // never holds a caller for longer. 0: no deadline. httpDownload does not use it (a
    // download shows its progress and can be cancelled).
    long totalTimeoutMs = 60000;
    // A reply body larger than this fails.
    uint64_t maxBodyBytes = 32ull * 1024 * 1024;
    bool followRedirects = false;
    // httpRequest only: asked whenever bytes arrive and about once a second while none
    // do; true ends the request with Error::Cancelled (a caller on another thread
    // stops a request it no longer waits for).
    std::function<bool()> cancelled;
};

struct HttpResponse {
    enum class Error {
        None,
        Resolve,
        Connect,
        Timeout,
        Proxy,
        Tls,
        HttpStatus,
        TooLarge,
        Other,
        Cancelled,  // the caller's progress or cancel function said stop
        File,       // downloads: the file could not be created or written
    };
    Error error = Error::Other;
    long status = 0;
    std::string body;
    std::string contentDisposition;
    // The address a redirection answer points to, made absolute against the request's
    // address; empty when the answer was not a redirection.
    std::string location;
    std::string message;  // for logs and tests; never shown as is to users

    bool ok() const { return error == Error::None; }
};

HttpResponse httpRequest(const HttpRequest& request);

// Downloads: the body goes to a file as it arrives instead of into memory.
//
// begin is called once, when the headers of the answer that carries the body are in
// and before any of it is written, with the status and headers so far and the announced
// size (-1 when the server gives none). progress is called whenever bytes have been
// written and about once a second while none arrive (also before begin), with the
// bytes written so far and the announced size; a complete transfer always reports its
// final count. Either returning false ends the transfer with Error::Cancelled. Both
// run on the calling thread.
using DownloadBeginFn = std::function<bool(const HttpResponse& head, int64_t total)>;
using DownloadProgressFn = std::function<bool(uint64_t received, int64_t total)>;

// GET request.url into file, which is created or emptied before the request is sent
// (a new file gets mode 0666 less the umask). What has arrived stays in the file when
// the transfer fails or is cancelled. A redirection answer (3xx) is not followed unless
// request.followRedirects says so: it ends the transfer with Error::HttpStatus, the
// status and location set, and nothing of its body written. maxBodyBytes caps the file
// (Error::TooLarge). The response's body stays empty.
HttpResponse httpDownload(const HttpRequest& request, const std::filesystem::path& file,
                          const DownloadProgressFn& progress, const DownloadBeginFn& begin = {});

}  // namespace zep::platform
