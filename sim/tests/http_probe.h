#pragma once
// A plain HTTP/1.1 client over a loopback socket that sends exactly the bytes it is
// given, so that tests control every byte of the request target (the usual client
// libraries re-encode it) and see every byte of the reply.

#include <string>
#include <string_view>

namespace zep::sim::testing {

struct HttpReply {
    int status = 0;  // 0: no reply (connection failed or closed early)
    std::string headers;
    std::string body;

    // The first header of that name (ASCII case-insensitive), empty when absent.
    std::string header(std::string_view name) const;
};

// Sends the request bytes as they are and reads the reply up to the end of the
// connection.
HttpReply exchange(int port, std::string_view request);

// "GET target", with Host and "Connection: close".
HttpReply get(int port, std::string_view target);

// POST with one multipart form field.
HttpReply postField(int port, std::string_view target, std::string_view field,
                    std::string_view value);

}  // namespace zep::sim::testing
