#pragma once
// Frames of the shared-directory protocol on "CSMT", requests and replies alike:
//
//   offset 0   u16  signature 0xEE3F (bytes 3F EE)
//          2   u8   family (0x04 in requests), echoed
//          3   u8   reserved, echoed
//          4   u32  Length of the whole frame (header, body and trailer)
//          8   u16  command, echoed
//         10   u16  reserved, echoed
//         12        body, Length - 14 bytes
//   Length - 2 u16  trailer 0x0F0F
//
// Body values: int32/uint32 little-endian, booleans one byte, strings a uint32 byte
// count and that many single-byte characters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes/record.h"

namespace zep::dirlink {

inline constexpr std::uint16_t kFrameSignature = 0xEE3F;
inline constexpr std::uint16_t kFrameTrailer = 0x0F0F;
inline constexpr std::size_t kFrameHeaderSize = 12;
inline constexpr std::size_t kFrameOverhead = 14;  // header and trailer

// A frame found at the start of some bytes.
struct FrameView {
    std::string_view header;  // the 12 header bytes
    std::uint16_t command = 0;
    std::string_view body;
};

// The frame at the start of `bytes`, or nullopt when the signature is wrong, the bytes
// are shorter than the header or than Length, Length is below 14, or the trailer is
// not 0x0F0F. Bytes after Length are not part of the frame.
std::optional<FrameView> readFrame(std::string_view bytes);

// The header bytes with Length set for `body`, the body and the trailer. nullopt when
// the frame would not fit Length.
std::optional<std::string> writeFrame(std::string_view header, std::string_view body);

// A request frame (tests, the simulator's file manager): signature, family 0x04,
// reserved 0, Length, command, reserved 0, body, trailer.
std::string requestFrame(std::uint16_t command, std::string_view body);

// Reads body values; a read past the end fails the reader, which stays failed.
class BodyReader {
  public:
    explicit BodyReader(std::string_view body) : reader_(body) {}
    std::int32_t i32() { return reader_.i32(); }
    std::uint32_t u32() { return reader_.u32(); }
    std::uint16_t u16() { return reader_.u16(); }
    bool boolean() { return reader_.u8() != 0; }
    // A string: its byte count is checked against what is left before anything is
    // taken, so a hostile count never allocates more than the body holds.
    std::string_view string();
    std::string_view bytes(std::size_t n) { return reader_.bytes(n); }
    bool ok() const { return reader_.ok(); }
    std::size_t remaining() const { return reader_.remaining(); }

  private:
    bytes::RecordReader reader_;
};

class BodyWriter {
  public:
    void i32(std::int32_t value) { writer_.i32(value); }
    void u32(std::uint32_t value) { writer_.u32(value); }
    void u16(std::uint16_t value) { writer_.u16(value); }
    void boolean(bool value) { writer_.u8(value ? 1 : 0); }
    void string(std::string_view value);
    void bytes(std::string_view value) { writer_.bytes(value); }
    std::size_t size() const { return writer_.size(); }
    std::string take() { return writer_.take(); }

  private:
    bytes::RecordWriter writer_;
};

}  // namespace zep::dirlink
