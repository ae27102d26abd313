/*
 * Runs the Gateway behind a cpp-httplib server on 127.0.0.1. One handler serves every GET and POST
 * path: it logs the raw target through RequestLog, copies the request into a GatewayRequest, and
 * copies the GatewayResponse back. Callers bind(), then run() on its own thread, then
 * waitUntilServing(), and finally stop(). RequestLog serialises writes from the server's threads
 * with its mutex.
 */
#include "sim/gateway/http_server.h"

#include <thread>

#include <httplib.h>

namespace zep::sim {

RequestLog::~RequestLog() {
    if (file_) {
        std::fclose(file_);
    }
}

bool RequestLog::open(const std::filesystem::path& file) {
    // Opens for binary append, so earlier lines are kept and no newline translation happens. On
    // failure file_ stays null and write() does nothing.
    file_ = std::fopen(file.c_str(), "ab");
    return file_ != nullptr;
}

void RequestLog::write(std::string_view target) {
    std::lock_guard lock(mutex_);
    if (!file_) {
        return;
    }
    std::fwrite(target.data(), 1, target.size(), file_);
    std::fputc('\n', file_);
    // Flushed per line, so the entry is written out before the handler goes on to answer.
    std::fflush(file_);
}

GatewayServer::GatewayServer(const Gateway& gateway, RequestLog& log)
    : gateway_(gateway), log_(log), server_(std::make_unique<httplib::Server>()) {
    const auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        // Logged before the gateway runs, so requests that fail also get a line.
        log_.write(in.target);
        GatewayRequest request;
        request.method = in.method;
        request.target = in.target;
        request.host = in.get_header_value("Host");
        request.remoteAddr = in.remote_addr;
        request.localPort = in.local_port;
        // Multipart parts become form fields first, then URL-encoded body fields, each kind in its
        // received order.
        for (const auto& [name, part] : in.files) {
            request.form.emplace_back(name, part.content);
        }
        // rfind at position 0 is a prefix test, so a type with parameters such as "; charset="
        // after it also matches.
        if (in.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) ==
            0) {
            for (const auto& [name, value] : Query(in.body).all()) {
                request.form.emplace_back(name, value);
            }
        }
        const GatewayResponse response = gateway_.handle(request);
        out.status = response.status;
        for (const auto& [name, value] : response.headers) {
            out.set_header(name, value);
        }
        out.set_content(response.body, response.contentType);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& out, std::exception_ptr) {
            out.status = 500;
            out.set_content("internal error\n", "text/plain");
        });
    // 4 << 20 is 4194304 bytes, a 4 MiB cap on request bodies.
    server_->set_payload_max_length(4 << 20);
}

GatewayServer::~GatewayServer() = default;

int GatewayServer::bind(int port) {
    if (port == 0) {
        // Port 0 lets the system choose a free port, and the chosen port (or -1) is returned.
        return server_->bind_to_any_port("127.0.0.1");
    }
    return server_->bind_to_port("127.0.0.1", port) ? port : -1;
}

void GatewayServer::run() {
    // Blocks until stop().
    server_->listen_after_bind();
}

void GatewayServer::waitUntilServing() {
    // stop() before the accept loop runs would be lost, and the loop would then run
    // forever: READY is printed only once the loop is up.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
}

void GatewayServer::stop() {
    server_->stop();
}

}  // namespace zep::sim
