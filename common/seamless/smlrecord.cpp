/*
 * Packs and unpacks the seamless records with a byte reader and writer, little-endian throughout,
 * and moves the rectangles of a region data block. Decoding checks the three-byte signature first,
 * reads the fixed header, then requires the record length to equal the header plus the two
 * announced blob sizes before it takes the blobs. Encoding writes the same fields in the same
 * order, so a decoded update encodes back to the same icon, region and flags. The client command
 * is a fixed record with no blobs.
 */
#include "common/seamless/smlrecord.h"

#include <algorithm>

#include "common/bytes/record.h"

namespace zep::seamless {

namespace {

// A region data block starts with a 32-byte header whose rectangle count sits at byte 8; each
// rectangle after it is four 32-bit edges.
constexpr std::size_t kRgnHeader = 32;
constexpr std::size_t kRgnRect = 16;

// Compares the signature bytes in order and stops at the first mismatch; the final ok() turns a
// reader that ran out of bytes into a refusal as well.
bool hasSignature(bytes::RecordReader& reader) {
    for (std::uint8_t expected : kSmlSignature) {
        if (reader.u8() != expected) {
            return false;
        }
    }
    return reader.ok();
}

void writeSignature(bytes::RecordWriter& writer) {
    for (std::uint8_t b : kSmlSignature) {
        writer.u8(b);
    }
}

// The low 32 bits come first: words 0x00000100 then 0x00000000 give handle 0x100.
std::int64_t readI64(bytes::RecordReader& reader) {
    const std::uint64_t low = reader.u32();
    const std::uint64_t high = reader.u32();
    return static_cast<std::int64_t>(low | (high << 32));
}

void writeI64(bytes::RecordWriter& writer, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    writer.u32(static_cast<std::uint32_t>(bits));
    writer.u32(static_cast<std::uint32_t>(bits >> 32));
}

// Assembles the value byte by byte, so p need not be aligned: bytes 01 02 03 04 give 0x04030201.
std::uint32_t loadU32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<std::uint8_t>(p[i]);
    }
    return v;
}

void storeU32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<char>(v >> (8 * i));
    }
}

}  // namespace

std::optional<TSmlServerMsg> DecodeSmlServerMsg(std::string_view bytes) {
    // Checked before any read, so every header field read below stays inside the bytes.
    if (bytes.size() < kSmlHeaderSize) {
        return std::nullopt;
    }
    bytes::RecordReader reader(bytes);
    if (!hasSignature(reader)) {
        return std::nullopt;
    }
    TSmlServerMsg msg;
    msg.ServerHandle = readI64(reader);
    msg.Title = reader.text(kSmlTitleField);
    msg.Flags = reader.u16();
    msg.TopWindow = reader.u8();
    // Both blob sizes sit in the middle of the header, but their blobs come only after the edges,
    // so the sizes are held here until all 233 header bytes are consumed.
    const std::uint16_t iconSize = reader.u16();
    const std::uint32_t regionSize = reader.u32();
    msg.Style = reader.i32();
    msg.Left = reader.i16();
    msg.Top = reader.i16();
    msg.Right = reader.i16();
    msg.Bottom = reader.i16();
    // The sum cannot overflow in 64 bits; a length off by any amount is refused.
    if (!reader.ok() || static_cast<std::uint64_t>(bytes.size()) !=
                            kSmlHeaderSize + std::uint64_t{iconSize} + std::uint64_t{regionSize}) {
        return std::nullopt;
    }
    // With a 2-byte icon and a one-rectangle region (32 + 16 = 48 bytes), only a 283-byte record
    // passes; the icon is taken before the region.
    msg.Icon = std::string(reader.bytes(iconSize));
    msg.Region = std::string(reader.bytes(regionSize));
    if (!reader.ok()) {
        return std::nullopt;
    }
    return msg;
}

std::string EncodeSmlServerMsg(const TSmlServerMsg& msg) {
    // The sizes go into 16- and 32-bit fields. A larger blob would be announced with a truncated
    // size and then fail the decoder's exact-length check, so it is refused here.
    if (msg.Icon.size() > 0xFFFF || msg.Region.size() > 0xFFFFFFFFu) {
        return {};
    }
    bytes::RecordWriter writer;
    writeSignature(writer);
    writeI64(writer, msg.ServerHandle);
    writer.text(msg.Title, kSmlTitleField);
    writer.u16(msg.Flags);
    writer.u8(msg.TopWindow);
    writer.u16(static_cast<std::uint16_t>(msg.Icon.size()));
    writer.u32(static_cast<std::uint32_t>(msg.Region.size()));
    writer.i32(msg.Style);
    writer.i16(msg.Left);
    writer.i16(msg.Top);
    writer.i16(msg.Right);
    writer.i16(msg.Bottom);
    writer.bytes(msg.Icon);
    writer.bytes(msg.Region);
    return writer.take();
}

// 3 signature bytes, 8 handle bytes, 2 command bytes and two 4-byte parameters make the 21 bytes
// that DecodeSmlClientMsg requires.
std::string EncodeSmlClientMsg(const TSmlClientMsg& msg) {
    bytes::RecordWriter writer;
    writeSignature(writer);
    writeI64(writer, msg.ServerHandle);
    writer.u16(msg.Command);
    writer.i32(msg.Param1);
    writer.i32(msg.Param2);
    return writer.take();
}

std::optional<TSmlClientMsg> DecodeSmlClientMsg(std::string_view bytes) {
    if (bytes.size() != kSmlClientMsgSize) {
        return std::nullopt;
    }
    bytes::RecordReader reader(bytes);
    if (!hasSignature(reader)) {
        return std::nullopt;
    }
    TSmlClientMsg msg;
    msg.ServerHandle = readI64(reader);
    msg.Command = reader.u16();
    msg.Param1 = reader.i32();
    msg.Param2 = reader.i32();
    if (!reader.ok()) {
        return std::nullopt;
    }
    return msg;
}

// Each coordinate is cut to 16 bits, so negatives keep their low half: (640, 799) packs to
// 0x031F0280, and x = -1 fills the low half with 0xFFFF.
std::int32_t PackPoint(int x, int y) {
    const std::uint32_t low = static_cast<std::uint16_t>(x);
    const std::uint32_t high = static_cast<std::uint16_t>(y);
    return static_cast<std::int32_t>(low | (high << 16));
}

TSmlClientMsg WorkAreaCommand(std::int64_t serverHandle, int left, int top, int right, int bottom) {
    return TSmlClientMsg{serverHandle, kCmdWorkArea, PackPoint(left, top),
                         PackPoint(right, bottom)};
}

std::string TranslateRgnData(std::string_view block, std::int32_t dx, std::int32_t dy) {
    std::string out(block);
    if (out.size() < kRgnHeader) {
        return out;
    }
    // A 48-byte block holds one rectangle, so a count field of 1000 still moves only that one, and
    // a count of 0 moves none even when rectangles are present.
    const std::size_t held = (out.size() - kRgnHeader) / kRgnRect;
    const std::size_t count = std::min<std::size_t>(loadU32(out.data() + 8), held);
    for (std::size_t i = 0; i < count; ++i) {
        char* rect = out.data() + kRgnHeader + i * kRgnRect;
        // Wrap-around is what the 32-bit edges of the block would do; the region
        // reader cuts edges far outside any screen.
        const std::int32_t offsets[4] = {dx, dy, dx, dy};
        // The edges are left, top, right, bottom, so dx goes to the first and third and dy to the
        // second and fourth; the sum is done unsigned, where wrap-around is defined.
        for (int e = 0; e < 4; ++e) {
            const auto v = static_cast<std::uint32_t>(loadU32(rect + 4 * e));
            storeU32(rect + 4 * e, v + static_cast<std::uint32_t>(offsets[e]));
        }
    }
    return out;
}

}  // namespace zep::seamless
