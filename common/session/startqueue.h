#pragma once
// Start requests waiting for the remote shell (FStartRequests): the launch profile's
// application and those of later launches that join this session. Each is sent as
// shell event 4 once the shell runs.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zep::session {

// One shell event 4: Text1 the application id, Text2 the document as the server sees
// it (or empty), Param1 0 on the first start, 1 when re-sent after a reconnection.
struct StartRequest {
    std::string appId;
    std::string document;
    int32_t param1 = 0;
    bool operator==(const StartRequest&) const = default;
};

class StartQueue {
  public:
    // Appends the line appId + "=" + document.
    void QueueStartRequest(std::string_view appId, std::string_view document);
    // Removes every line, front to back: the application id is the text before the
    // first "=", the document the text after it.
    std::vector<StartRequest> FlushStartRequests(bool first);

    const std::deque<std::string>& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }
    size_t size() const { return lines_.size(); }

  private:
    std::deque<std::string> lines_;
};

}  // namespace zep::session
