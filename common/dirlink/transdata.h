#pragma once
// TTransData: one shared-directory request in, one reply out.
//
// DoProcessData takes the decoded bytes of a request frame and returns the bytes to
// send back:
//  - a frame with the request's header (Length replaced), the command's reply body and
//    the trailer;
//  - the request bytes unchanged when the frame is rejected: a wrong signature, Length
//    past the end of the bytes (or below 14), a wrong trailer, or a body that ends
//    before all fields of its command were read;
//  - for commands 0, 10, 11, 12 and above 18, a proper frame with the request body as
//    reply body.
// It throws TransError for fewer than 12 bytes and when the file manager throws: that
// request gets no reply at all.
//
// Texts: the peer's strings are in the session's code page; the file manager sees
// UTF-8. A path that does not survive the round trip (bytes -> UTF-8 -> bytes) is
// refused with the command's failure value without reaching the file manager, and a
// listed name that does not is left out of the listing: two local names can never
// reach the server as the same bytes.
//
// Bounds: a write block is at most 16384 bytes (a larger count is answered false
// without writing); a listing reply stops growing at kMaxListingReply bytes.
//
// Threads: one object per library, called on one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/dirlink/filemanage.h"

namespace zep::dirlink {

inline constexpr std::size_t kMaxListingReply = std::size_t{16} << 20;

class TTransData {
  public:
    // `files` must outlive this object.
    TTransData(TFileManageBase& files, int codePage);

    std::string DoProcessData(std::string_view request);

  private:
    // The reply body, or nullopt-like `false` result for a malformed body.
    bool runCommand(std::uint16_t command, std::string_view body, std::string& reply);
    bool toLocal(std::string_view peerText, std::string& utf8) const;
    bool toPeer(const std::string& utf8, std::string& peerText) const;

    TFileManageBase& files_;
    const int codePage_;
};

// The receive function's body (FOnRecvbuffer): only "CSMT" is read; the data, up to
// its first NUL, is Base64 text of one request; the reply goes out as two messages
// through `send`: first 4 bytes holding u (int32 little-endian), then the reply bytes
// with a 0 pad byte when their count is odd, 2u bytes in all. Nothing is sent for a
// request without reply. Never throws; `trace` gets the trace lines.
using SendBytes = std::function<void(std::string_view channel, std::string_view bytes)>;
void receiveRequest(TTransData& trans, std::u16string_view channel, std::string_view data,
                    const SendBytes& send, const std::function<void(std::string_view)>& trace);

}  // namespace zep::dirlink
