#include "platform/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace zep::platform {
namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    bool tooLarge = false;
};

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

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    constexpr std::string_view name = "content-disposition:";
    if (line.size() > name.size()) {
        std::string head(line.substr(0, name.size()));
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (head == name) {
            std::string_view value = line.substr(name.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
                value.remove_suffix(1);
            }
            t->response->contentDisposition = std::string(value);
        }
    }
    return n;
}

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

}  // namespace

HttpResponse httpRequest(const HttpRequest& request) {
    initCurlOnce();
    HttpResponse response;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.message = "curl_easy_init failed";
        return response;
    }
    CURL* h = curl.get();
    Transfer transfer{&request, &response, false};
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    // A stall: less than one byte per second for the whole stall time.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, request.stallTimeoutMs / 1000));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    if (!request.userAgent.empty()) {
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    // No proxy from the environment sneaks in: the caller decides.
    std::string proxyUrl;
    if (request.proxy.kind == HttpProxy::Kind::None) {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    } else {
        curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.host.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(request.proxy.port));
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, proxyType(request.proxy.kind));
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        const bool socks = request.proxy.kind != HttpProxy::Kind::Http;
        if (socks || request.proxy.basicAuth) {
            // curl sends proxy credentials only once a user name is set: an HTTP proxy
            // password without a user name still authenticates, as ":password".
            if (!request.proxy.user.empty() || !socks) {
                curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
            }
            if (!request.proxy.password.empty() &&
                (!socks || request.proxy.kind == HttpProxy::Kind::Socks5)) {
                curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
            }
            if (!socks) {
                curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            }
        }
    }

    curl_mime* mime = nullptr;
    if (!request.formFields.empty()) {
        mime = curl_mime_init(h);
        for (const auto& [name, value] : request.formFields) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    }

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (mime) {
        curl_mime_free(mime);
    }
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.error = HttpResponse::Error::TooLarge;
        response.body.clear();
        response.message = "reply larger than allowed";
        return response;
    }
    response.error = classify(code);
    if (code != CURLE_OK) {
        response.message = errorText[0] ? errorText : curl_easy_strerror(code);
        response.body.clear();
    }
    return response;
}

}  // namespace zep::platform
