/*
 * Parses and builds the frames of the shared-directory protocol. readFrame checks the signature,
 * the Length bounds and the trailer, and returns views into the caller's bytes. writeFrame keeps
 * bytes 0–3 and 8–11 of a given 12-byte header, puts in a new Length, then appends the body and
 * the trailer. requestFrame builds a fresh header and passes it through writeFrame. The two string
 * methods read and write the u32-count-prefixed body strings.
 */
#include "common/dirlink/frame.h"

#include <limits>

namespace zep::dirlink {

std::optional<FrameView> readFrame(std::string_view bytes) {
    bytes::RecordReader reader(bytes);
    const std::uint16_t signature = reader.u16();
    reader.skip(2);  // family, reserved
    const std::uint32_t length = reader.u32();
    const std::uint16_t command = reader.u16();
    reader.skip(2);
    if (!reader.ok() || signature != kFrameSignature) {
        return std::nullopt;
    }
    // Rejecting Length below 14 keeps `length - 2` and `length - kFrameOverhead` from wrapping.
    // For example, Length 13 is refused before the trailer is read.
    if (length < kFrameOverhead || length > bytes.size()) {
        return std::nullopt;
    }
    // The trailer is taken at Length - 2 and not at the end of `bytes`, so bytes after Length play
    // no part.
    bytes::RecordReader trailer(bytes.substr(length - 2, 2));
    if (trailer.u16() != kFrameTrailer) {
        return std::nullopt;
    }
    return FrameView{bytes.substr(0, kFrameHeaderSize), command,
                     bytes.substr(kFrameHeaderSize, length - kFrameOverhead)};
}

std::optional<std::string> writeFrame(std::string_view header, std::string_view body) {
    if (header.size() != kFrameHeaderSize ||
        body.size() > std::numeric_limits<std::uint32_t>::max() - kFrameOverhead) {
        return std::nullopt;
    }
    bytes::RecordWriter writer;
    writer.bytes(header.substr(0, 4));
    // The size check above keeps body.size() + 14 within uint32, so this cast does not truncate.
    writer.u32(static_cast<std::uint32_t>(body.size() + kFrameOverhead));
    writer.bytes(header.substr(8, 4));
    writer.bytes(body);
    writer.u16(kFrameTrailer);
    return writer.take();
}

std::string requestFrame(std::uint16_t command, std::string_view body) {
    bytes::RecordWriter header;
    header.u16(kFrameSignature);
    header.u8(0x04);
    header.u8(0);
    header.u32(0);
    header.u16(command);
    header.u16(0);
    // The six writes above make 2+1+1+4+2+2 = 12 bytes, the size writeFrame requires; its Length
    // of 0 is replaced there.
    return *writeFrame(header.record(), body);
}

std::string_view BodyReader::string() {
    const std::uint32_t count = reader_.u32();
    if (!reader_.ok()) {
        return {};
    }
    // For example, a count of 0xFFFFFFFF with 2 bytes left fails the reader here instead of asking
    // for the bytes.
    if (count > reader_.remaining()) {
        reader_.skip(reader_.remaining() + 1);  // fails the reader
        return {};
    }
    return reader_.bytes(count);
}

void BodyWriter::string(std::string_view value) {
    writer_.u32(static_cast<std::uint32_t>(value.size()));
    writer_.bytes(value);
}

}  // namespace zep::dirlink
