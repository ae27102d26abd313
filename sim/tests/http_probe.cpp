#include "sim/tests/http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "common/text/text.h"

namespace zep::sim::testing {

// Walks the CRLF-separated lines of the stored block. The last line has no CRLF after it, because
// exchange stores the headers without the blank line that ends them, so a missing CRLF also ends
// the loop. The name is compared without regard to ASCII case, and only the blanks after the colon
// are trimmed. For example "content-length: 12" asked for as "Content-Length" gives "12"; lines
// without a colon are skipped.
std::string HttpReply::header(std::string_view name) const {
    size_t pos = 0;
    while (pos < headers.size()) {
        const size_t end = headers.find("\r\n", pos);
        const std::string_view line =
            std::string_view(headers).substr(pos, end == std::string::npos ? end : end - pos);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && text::equalsNoCase(line.substr(0, colon), name)) {
            return std::string(text::trimmedLeft(line.substr(colon + 1), " "));
        }
        if (end == std::string::npos) {
            break;
        }
        pos = end + 2;
    }
    return {};
}

HttpReply exchange(int port, std::string_view request) {
    HttpReply reply;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return reply;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return reply;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test
        // process. A short send is continued from the offset reached, and an error stops sending
        // while the code still reads whatever reply arrives.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    // Reads to the end of the connection, or to the end of a body of known length: a
    // server keeps a connection open after an error reply to a request that asked for
    // nothing else.
    std::string raw;
    char buffer[8192];
    ssize_t n = 0;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        raw.append(buffer, static_cast<size_t>(n));
        // The head is searched for again after every read, because the blank line may arrive split
        // across two reads.
        const size_t end = raw.find("\r\n\r\n");
        if (end == std::string::npos) {
            continue;
        }
        HttpReply head;
        head.headers = raw.substr(0, end);
        const std::string length = head.header("Content-Length");
        // With a Content-Length the read stops as soon as head and body are complete, for example
        // a head ending at offset 100 and length 5 needs 109 bytes. Without one it reads until the
        // server closes.
        if (!length.empty() && raw.size() >= end + 4 + std::stoul(length)) {
            break;
        }
    }
    close(fd);
    const size_t headEnd = raw.find("\r\n\r\n");
    // A reply that does not begin with "HTTP/1." or has no end of head counts as no reply, so
    // callers see status 0.
    if (raw.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) {
        return reply;
    }
    // Offset 9 skips "HTTP/1.x " and atoi reads the status digits that follow. The status line
    // itself is left out of headers.
    reply.status = std::atoi(raw.c_str() + 9);
    const size_t firstLineEnd = raw.find("\r\n");
    reply.headers = raw.substr(firstLineEnd + 2, headEnd - firstLineEnd - 2);
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

HttpReply get(int port, std::string_view target) {
    std::string request = "GET ";
    request += target;
    request += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nUser-Agent: VIVIzudor/2.1\r\nConnection: close\r\n\r\n";
    return exchange(port, request);
}

HttpReply postField(int port, std::string_view target, std::string_view field,
                    std::string_view value) {
    // The fixed boundary must not appear inside the field value, or the server would split the
    // body at that point.
    const std::string boundary = "----zepBoundary7d93a2";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                       std::string(field) + "\"\r\n\r\n" + std::string(value) + "\r\n--" +
                       boundary + "--\r\n";
    std::string request = "POST ";
    request += target;
    request += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=" + boundary +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return exchange(port, request);
}

}  // namespace zep::sim::testing
