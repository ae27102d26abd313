/*
 * Runs blocking libcurl transfers. httpRequest keeps the reply in memory; httpDownload streams it
 * to a file descriptor. Each call makes a fresh easy handle, applies the shared settings in
 * configure, then installs callbacks whose user pointer is a per-call Transfer or Download record
 * on the stack, alive for the length of curl_easy_perform. The callbacks record in flags why they
 * stopped a transfer (too large, cancelled, redirected, a file error). Once perform returns, those
 * flags take precedence over curl's own code when the Error is chosen.
 */
#include "platform/net/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "common/text/text.h"
#include "platform/net/headerline.h"

namespace zep::platform {
namespace {

void initCurlOnce() {
    static std::once_flag once;
    // curl_global_init is not thread-safe; call_once runs it once per process, even when first
    // callers race.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    bool tooLarge = false;
};

// Returning fewer bytes than given makes curl abort with a write error. The flag is what tells
// TooLarge apart from other write errors. With a cap of 10, 8 bytes held and a 4-byte chunk, 12 >
// 10 stops the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->response->body.size() + n > t->request->maxBodyBytes) {
        t->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    t->response->body.append(data, n);
    return n;
}

int onRequestProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    // Only installed when cancelled is set. A nonzero return aborts the transfer with
    // CURLE_ABORTED_BY_CALLBACK.
    return t->request->cancelled() ? 1 : 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    constexpr std::string_view name = "content-disposition:";
    // The line needs at least one byte after the colon, and CR LF is trimmed explicitly. A later
    // content-disposition line replaces an earlier one.
    if (line.size() > name.size() && text::startsWithNoCase(line, name)) {
        t->response->contentDisposition = std::string(
            text::trimmedRight(text::trimmedLeft(line.substr(name.size()), text::kBlanks), "\r\n"));
    }
    return n;
}

// Codes not listed become Other. TooLarge and Cancelled are decided by the callers before this is
// reached.
HttpResponse::Error classify(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return HttpResponse::Error::None;
        case CURLE_COULDNT_RESOLVE_HOST:
            return HttpResponse::Error::Resolve;
        case CURLE_COULDNT_CONNECT:
            return HttpResponse::Error::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpResponse::Error::Timeout;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return HttpResponse::Error::Proxy;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return HttpResponse::Error::Tls;
        case CURLE_HTTP_RETURNED_ERROR:
            return HttpResponse::Error::HttpStatus;
        default:
            return HttpResponse::Error::Other;
    }
}

// configure only calls this for a kind other than None, so the final return is a fallback.
long proxyType(HttpProxy::Kind kind) {
    switch (kind) {
        case HttpProxy::Kind::Http:
            return CURLPROXY_HTTP;
        case HttpProxy::Kind::Socks4:
            return CURLPROXY_SOCKS4;
        case HttpProxy::Kind::Socks4a:
            return CURLPROXY_SOCKS4A;
        case HttpProxy::Kind::Socks5:
            return CURLPROXY_SOCKS5;
        case HttpProxy::Kind::None:
            break;
    }
    return CURLPROXY_HTTP;
}

// What every transfer of ours shares: address, protocols, redirections, time-outs,
// TLS checks, the reply cap, the user agent and the proxy.
void configure(CURL* h, const HttpRequest& request, char* errorText) {
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for its time-outs, which calls from several threads need.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirections are restricted to the same two protocols as the first request.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Statuses of 400 and above end the transfer as CURLE_HTTP_RETURNED_ERROR, which classify
    // turns into HttpStatus.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    // A stall: less than one byte per second for the whole stall time.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl counts whole seconds: 30000 ms becomes 30, and anything under 1000 would become 0, so
    // it is raised to 1.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, request.stallTimeoutMs / 1000));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A cap beyond curl_off_t's range is not passed to curl; the body callbacks still apply it.
    if (request.maxBodyBytes <= static_cast<uint64_t>(std::numeric_limits<curl_off_t>::max())) {
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.maxBodyBytes));
    }
    if (!request.userAgent.empty()) {
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    }

    // No proxy from the environment sneaks in: the caller decides.
    if (request.proxy.kind == HttpProxy::Kind::None) {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        // An empty proxy together with "*" for no-proxy keeps the environment's proxy variables
        // out.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    } else {
        curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.host.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(request.proxy.port));
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, proxyType(request.proxy.kind));
        // An empty no-proxy list keeps the environment from exempting any host from this proxy.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        const bool socks = request.proxy.kind != HttpProxy::Kind::Http;
        if (socks || request.proxy.basicAuth) {
            // curl sends proxy credentials only once a user name is set: an HTTP proxy
            // password without a user name still authenticates, as ":password".
            if (!request.proxy.user.empty() || !socks) {
                curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
            }
            // Passwords go only to HTTP and SOCKS 5 proxies: a SOCKS 4A proxy with user "bob" and
            // password "x" receives only "bob".
            if (!request.proxy.password.empty() &&
                (!socks || request.proxy.kind == HttpProxy::Kind::Socks5)) {
                curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
            }
            if (!socks) {
                curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            }
        }
    }
}

// Download state for one transfer. reported is the count passed at the last progress call, total
// is -1 until a length is known, and rawLocation is the Location header as it came.
struct Download {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    const DownloadProgressFn* progress = nullptr;
    const DownloadBeginFn* begin = nullptr;
    int fd = -1;
    uint64_t written = 0;
    uint64_t reported = 0;
    int64_t total = -1;
    std::string rawLocation;
    bool cancelled = false;
    bool redirected = false;
    bool tooLarge = false;
    int fileErrno = 0;
};

size_t onDownloadHeader(char* data, size_t size, size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    // A status line starts a new answer, so header values from an interim answer or an earlier hop
    // are dropped.
    if (line.substr(0, 5) == "HTTP/") {
        // Each answer (an interim one, each hop of a followed redirection) starts afresh.
        d->response->contentDisposition.clear();
        d->rawLocation.clear();
        return n;
    }
    // Any line other than the blank one that ends the headers is stored or skipped here.
    if (line != "\r\n" && line != "\n") {
        if (auto value = headerValue(line, "content-disposition:")) {
            d->response->contentDisposition = std::move(*value);
        } else if (auto location = headerValue(line, "location:")) {
            d->rawLocation = std::move(*location);
        }
        return n;
    }
    // The end of one answer's headers.
    long status = 0;
    curl_easy_getinfo(d->handle, CURLINFO_RESPONSE_CODE, &status);
    d->response->status = status;
    // 1xx answers pass and the next answer follows. 4xx and 5xx are left to FAILONERROR.
    if (status < 200 || status >= 400) {
        return n;  // interim answers pass; errors are failed by curl itself
    }
    if (status >= 300) {
        // A redirection is followed only if it has a Location. A 3xx without one ends as
        // redirected even when following is on.
        if (d->request->followRedirects && !d->rawLocation.empty()) {
            return n;
        }
        d->redirected = true;
        // A zero return aborts with a write error; the flag is what records that this was a
        // redirection.
        return 0;  // ends the transfer before its body reaches the file
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(d->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        // total stays -1 when the server announces no length.
        d->total = static_cast<int64_t>(length);
    }
    // Reached only for a 2xx answer, once its headers are complete, so begin sees the final status
    // before any body byte is written.
    if (*d->begin && !(*d->begin)(*d->response, d->total)) {
        d->cancelled = true;
        return 0;
    }
    return n;
}

size_t onDownloadBody(char* data, size_t size, size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    const size_t n = size * count;
    // The cap is checked before writing. Short writes are looped to the end, and EINTR is retried.
    if (d->written + n > d->request->maxBodyBytes) {
        d->tooLarge = true;
        return 0;
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(d->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno is kept here because later calls can overwrite it; the zero return aborts the
            // transfer.
            d->fileErrno = errno;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    d->written += n;
    return n;
}

int onDownloadProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* d = static_cast<Download*>(user);
    // Records what the caller has been told, so that after perform the final count is sent only if
    // bytes came after the last call.
    d->reported = d->written;
    if (*d->progress && !(*d->progress)(d->written, d->total)) {
        d->cancelled = true;
        return 1;
    }
    return 0;
}

// A Location header as an absolute address, resolved against the request's address.
std::string absoluteLocation(CURL* h, const std::string& base, const std::string& location) {
    char* redirect = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
        return redirect;
    }
    if (location.empty()) {
        return {};
    }
    std::string result = location;
    if (CURLU* url = curl_url()) {
        char* full = nullptr;
        if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
            curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
            curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK) {
            result = full;
            curl_free(full);
        }
        curl_url_cleanup(url);
    }
    return result;
}

}  // namespace

HttpResponse httpRequest(const HttpRequest& request) {
    initCurlOnce();
    HttpResponse response;
    // The handle is cleaned up on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.message = "curl_easy_init failed";
        return response;
    }
    CURL* h = curl.get();
    Transfer transfer{&request, &response, false};
    char errorText[CURL_ERROR_SIZE] = {};

    configure(h, request, errorText);
    // 0 means no deadline to curl, and a negative value is clamped to 0.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(0L, request.totalTimeoutMs));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // onRequestProgress calls cancelled unconditionally, so it is installed only when that
    // function is set.
    if (request.cancelled) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onRequestProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    curl_mime* mime = nullptr;
    if (!request.formFields.empty()) {
        mime = curl_mime_init(h);
        for (const auto& [name, value] : request.formFields) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, name.c_str());
            // The value goes in with its size, so embedded NUL bytes stay in.
            curl_mime_data(part, value.data(), value.size());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    }

    const CURLcode code = curl_easy_perform(h);
    // The status is read even on failure, so a 404 still reports 404.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    // The form is freed only after perform, which reads from it.
    if (mime) {
        curl_mime_free(mime);
    }
    // Checked first: an abort from onBody shows up as a write error that classify would call
    // Other.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.error = HttpResponse::Error::TooLarge;
        response.body.clear();
        response.message = "reply larger than allowed";
        return response;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        response.error = HttpResponse::Error::Cancelled;
        response.body.clear();
        response.message = "cancelled";
        return response;
    }
    response.error = classify(code);
    if (code != CURLE_OK) {
        // curl's error buffer is more specific than the generic text for the code, so it wins when
        // filled.
        response.message = errorText[0] ? errorText : curl_easy_strerror(code);
        response.body.clear();
    }
    return response;
}

HttpResponse httpDownload(const HttpRequest& request, const std::filesystem::path& file,
                          const DownloadProgressFn& progress, const DownloadBeginFn& begin) {
    initCurlOnce();
    HttpResponse response;
    // The file is opened before any network traffic, emptied by O_TRUNC and kept from child
    // programs by O_CLOEXEC.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        response.error = HttpResponse::Error::File;
        response.message = file.string() + ": " + std::strerror(errno);
        return response;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        ::close(fd);
        response.message = "curl_easy_init failed";
        return response;
    }
    CURL* h = curl.get();
    Download d;
    d.handle = h;
    d.request = &request;
    d.response = &response;
    d.progress = &progress;
    d.begin = &begin;
    d.fd = fd;
    char errorText[CURL_ERROR_SIZE] = {};

    configure(h, request, errorText);
    // The answer of a proxy to CONNECT is not the server's answer.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onDownloadBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onDownloadHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onDownloadProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &d);
    // Progress reports are always on for downloads, so cancellation and the stall report work even
    // when no bytes arrive.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    // Only after a success: bytes written since the last progress call are still reported.
    if (code == CURLE_OK && progress && d.reported != d.written) {
        progress(d.written, d.total);  // the caller always learns the final count
    }
    const int closed = ::close(fd);
    // A failure of close counts only when nothing else failed first, since buffered write errors
    // can surface there.
    if (closed != 0 && d.fileErrno == 0 && code == CURLE_OK) {
        d.fileErrno = errno;
    }

    // Every callback that returns 0 yields the same write error, so the flags decide, in this
    // order: file error, cancelled, redirected, too large, then curl's own code.
    if (d.fileErrno != 0) {
        response.error = HttpResponse::Error::File;
        response.message = file.string() + ": " + std::strerror(d.fileErrno);
    } else if (d.cancelled) {
        response.error = HttpResponse::Error::Cancelled;
        response.message = "cancelled";
    } else if (d.redirected) {
        response.error = HttpResponse::Error::HttpStatus;
        // location is filled only for an unfollowed redirection; for every other outcome it stays
        // empty.
        response.location = absoluteLocation(h, request.url, d.rawLocation);
        response.message = "redirection (" + std::to_string(response.status) + ")";
    } else if (d.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.error = HttpResponse::Error::TooLarge;
        response.message = "reply larger than allowed";
    } else {
        response.error = classify(code);
        if (code != CURLE_OK) {
            response.message = errorText[0] ? errorText : curl_easy_strerror(code);
        }
    }
    return response;
}

}  // namespace zep::platform
