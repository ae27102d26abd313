/*
 * Reads and writes little-endian integers and fixed-size text fields over a byte string. Each
 * reader getter first asks take whether n bytes remain; on failure take clears ok_, the getter
 * returns zero or empty, and the offset does not move. Because take checks ok_ first, every later
 * read fails too. The writer only appends to its string.
 */
#include "common/bytes/record.h"

#include <algorithm>

namespace zep::bytes {

bool RecordReader::take(std::size_t n) {
    // Compares n with remaining() rather than offset_ + n with the size, so a huge n such as
    // size_t(-1) cannot wrap round and pass.
    if (!ok_ || n > remaining()) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint8_t RecordReader::u8() {
    if (!take(1)) {
        return 0;
    }
    return static_cast<std::uint8_t>(bytes_[offset_++]);
}

std::uint16_t RecordReader::u16() {
    if (!take(2)) {
        return 0;
    }
    const auto b0 = static_cast<std::uint8_t>(bytes_[offset_]);
    const auto b1 = static_cast<std::uint8_t>(bytes_[offset_ + 1]);
    offset_ += 2;
    // Bytes 34 12 give 0x34 | 0x1200 = 0x1234.
    return static_cast<std::uint16_t>(b0 | (b1 << 8));
}

std::int16_t RecordReader::i16() {
    return static_cast<std::int16_t>(u16());
}

std::uint32_t RecordReader::u32() {
    if (!take(4)) {
        return 0;
    }
    std::uint32_t value = 0;
    // Builds from the highest byte down: bytes EF CD AB 89 give 0x89ABCDEF.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes_[offset_ + i]);
    }
    offset_ += 4;
    return value;
}

std::int32_t RecordReader::i32() {
    // Reinterprets the bits, so FF FF FF FF reads as -1.
    return static_cast<std::int32_t>(u32());
}

std::string_view RecordReader::bytes(std::size_t n) {
    if (!take(n)) {
        return {};
    }
    const std::string_view part = bytes_.substr(offset_, n);
    offset_ += n;
    return part;
}

std::string RecordReader::text(std::size_t fieldSize) {
    const std::string_view field = bytes(fieldSize);
    // With no NUL, find gives npos and substr keeps the whole field; a failed read gives an empty
    // view and so an empty string.
    return std::string(field.substr(0, field.find('\0')));
}

void RecordWriter::u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value & 0xFF));
    u8(static_cast<std::uint8_t>(value >> 8));
}

void RecordWriter::u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        u8(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

void RecordWriter::text(std::string_view value, std::size_t fieldSize) {
    // Without this, fieldSize - 1 below would wrap round to the largest size_t.
    if (fieldSize == 0) {
        return;
    }
    // The text stops at its own first NUL and at fieldSize - 1 bytes, leaving at least one zero:
    // "toolong" in a 4-byte field writes "too" and one zero.
    const std::string_view kept = value.substr(0, value.find('\0')).substr(0, fieldSize - 1);
    record_.append(kept);
    zeros(fieldSize - kept.size());
}

}  // namespace zep::bytes
