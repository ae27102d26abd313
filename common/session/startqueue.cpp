/*
 * Keeps start requests as "appId=document" lines in a first-in, first-out deque.
 * FlushStartRequests empties the deque front to back and splits each line at its first "=", so
 * "A=x=y" gives the id A and the document x=y. Every flushed request gets param1 0 when first is
 * set and 1 otherwise.
 */
#include "common/session/startqueue.h"

namespace zep::session {

void StartQueue::QueueStartRequest(std::string_view appId, std::string_view document) {
    std::string line(appId);
    line += '=';
    line += document;
    lines_.push_back(std::move(line));
}

std::vector<StartRequest> StartQueue::FlushStartRequests(bool first) {
    std::vector<StartRequest> out;
    out.reserve(lines_.size());
    while (!lines_.empty()) {
        const std::string& line = lines_.front();
        StartRequest request;
        if (const size_t eq = line.find('='); eq != std::string::npos) {
            request.appId = line.substr(0, eq);
            request.document = line.substr(eq + 1);
        } else {
            request.appId = line;
        }
        request.param1 = first ? 0 : 1;
        out.push_back(std::move(request));
        lines_.pop_front();
    }
    return out;
}

}  // namespace zep::session
