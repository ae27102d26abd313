#pragma once
// Bounds-checked cursors over packed little-endian records.
//
// Records come from the other end of a network connection: every read checks the
// length first, and a read past the end fails without touching memory outside the
// bytes. A reader that failed once stays failed, so a decoder may read a whole layout
// and check ok() at the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zep::bytes {

class RecordReader {
  public:
    explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::int16_t i16();
    std::uint32_t u32();
    std::int32_t i32();
    // The next n bytes as they are (empty when fewer are left).
    std::string_view bytes(std::size_t n);
    // A text field of fieldSize bytes: the text ends at the first NUL within the field,
    // or fills it when there is none.
    std::string text(std::size_t fieldSize);
    void skip(std::size_t n) { (void)bytes(n); }

    bool ok() const { return ok_; }
    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return bytes_.size() - offset_; }

  private:
    bool take(std::size_t n);

    std::string_view bytes_;
    std::size_t offset_ = 0;
    bool ok_ = true;
};

class RecordWriter {
  public:
    void u8(std::uint8_t value) { record_.push_back(static_cast<char>(value)); }
    void u16(std::uint16_t value);
    void i16(std::int16_t value) { u16(static_cast<std::uint16_t>(value)); }
    void u32(std::uint32_t value);
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void bytes(std::string_view value) { record_.append(value); }
    // A text field of fieldSize bytes: at most fieldSize - 1 bytes of the text, then
    // zeros to the end of the field, so the text is always NUL-terminated.
    void text(std::string_view value, std::size_t fieldSize);
    void zeros(std::size_t n) { record_.append(n, '\0'); }

    std::size_t size() const { return record_.size(); }
    const std::string& record() const { return record_; }
    std::string take() { return std::move(record_); }

  private:
    std::string record_;
};

}  // namespace zep::bytes
