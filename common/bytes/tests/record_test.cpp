#include "common/bytes/record.h"

#include <gtest/gtest.h>

#include <string>

namespace zep::bytes {
namespace {

using namespace std::string_literals;

TEST(RecordWriter, LittleEndianIntegersAndTextFields) {
    RecordWriter writer;
    writer.u8(0xAB);
    writer.u16(0x1234);
    writer.i16(-2);
    writer.u32(0x89ABCDEF);
    writer.i32(-1);
    writer.text("abc", 5);
    writer.text("toolong", 4);  // cut so that a NUL still ends the field
    writer.text("", 2);
    EXPECT_EQ(writer.record(),
              "\xAB\x34\x12\xFE\xFF\xEF\xCD\xAB\x89\xFF\xFF\xFF\xFF"
              "abc\0\0"
              "too\0"
              "\0\0"s);
}

TEST(RecordReader, ReadsTheWriterLayoutBack) {
    const std::string bytes =
        "\xAB\x34\x12\xFE\xFF\xEF\xCD\xAB\x89\xFF\xFF\xFF\xFF"
        "ab\0c\0"
        "full"s;
    RecordReader reader(bytes);
    EXPECT_EQ(reader.u8(), 0xAB);
    EXPECT_EQ(reader.u16(), 0x1234);
    EXPECT_EQ(reader.i16(), -2);
    EXPECT_EQ(reader.u32(), 0x89ABCDEFu);
    EXPECT_EQ(reader.i32(), -1);
    EXPECT_EQ(reader.text(5), "ab");    // the text ends at the first NUL of its field
    EXPECT_EQ(reader.text(4), "full");  // a field without NUL is all text
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(RecordReader, ShortInputFailsAndStaysFailed) {
    const std::string bytes = "\x01\x02\x03"s;
    RecordReader reader(bytes);
    EXPECT_EQ(reader.u16(), 0x0201);
    EXPECT_EQ(reader.u16(), 0);  // one byte left: nothing is read
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.offset(), 2u);
    EXPECT_EQ(reader.u8(), 0);  // still failed, although a byte is left
    EXPECT_EQ(reader.text(1), "");

    RecordReader huge(bytes);
    EXPECT_TRUE(huge.bytes(static_cast<std::size_t>(-1)).empty());
    EXPECT_FALSE(huge.ok());
}

}  // namespace
}  // namespace zep::bytes
