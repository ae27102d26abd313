/*
 * Pins the exact byte layouts of client and server shell records and the rules for decoding them.
 * Client records are 525 bytes with two text fields and server records 269 bytes with one. Each
 * text field is 256 bytes and keeps at most 255 of them plus a NUL. Both sizes and the signature
 * must match exactly before a record decodes. Rectangles travel as four int16 values packed into
 * the two int32 parameters.
 */
#include "common/channel/shell.h"

#include <gtest/gtest.h>

#include <string>

#include "common/channel/message.h"

namespace zep::channel {
namespace {

using namespace std::string_literals;

TEST(ShellClientMsg, ExactLayout) {
    TShellClientMsg msg;
    msg.EventId = event::StartApp;
    msg.Text1 = "APP0001";
    msg.Text2 = "C:\\doc.txt";
    msg.Param1 = 1;
    msg.Param2 = -2;
    const std::string record = EncodeShellClientMsg(msg);
    // Layout: signature, little-endian uint16 event id, two NUL-padded 256-byte text fields, then
    // Param1 and Param2 as little-endian int32, for 5 + 512 + 8 = 525 bytes.
    std::string expected = "\x5a\x2e\x07\x04\x00"s;
    expected += "APP0001" + std::string(256 - 7, '\0');
    expected += "C:\\doc.txt" + std::string(256 - 10, '\0');
    expected += "\x01\x00\x00\x00\xfe\xff\xff\xff"s;
    ASSERT_EQ(record.size(), kShellClientMsgSize);
    EXPECT_EQ(record, expected);

    const auto back = DecodeShellClientMsg(record);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->EventId, 4);
    EXPECT_EQ(back->Text1, "APP0001");
    EXPECT_EQ(back->Text2, "C:\\doc.txt");
    EXPECT_EQ(back->Param1, 1);
    EXPECT_EQ(back->Param2, -2);
}

TEST(ShellServerMsg, ExactLayout) {
    TShellServerMsg msg;
    msg.EventId = event::LogonOk;
    msg.Text = "ok";
    msg.Param1 = 0x01020304;
    msg.Param2 = 7;
    const std::string record = EncodeShellServerMsg(msg);
    // One 256-byte text field makes 5 + 256 + 8 = 269 bytes; the id 0x2000 appears low byte first.
    std::string expected = "\x5a\x2e\x07\x00\x20ok"s + std::string(254, '\0');
    expected += "\x04\x03\x02\x01\x07\x00\x00\x00"s;
    ASSERT_EQ(record.size(), kShellServerMsgSize);
    EXPECT_EQ(record, expected);

    // Decoding through the received-text path covers the text encoding as well as the record.
    const auto back = ParseShellServerText(ShellServerMsgText(msg));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->EventId, 0x2000);
    EXPECT_EQ(back->Text, "ok");
    EXPECT_EQ(back->Param1, 0x01020304);
    EXPECT_EQ(back->Param2, 7);
}

TEST(ShellMsg, TextsAreCutTo255Bytes) {
    TShellClientMsg msg;
    msg.Text1 = std::string(300, 'a');
    msg.Text2 = std::string(255, 'b');
    const std::string record = EncodeShellClientMsg(msg);
    ASSERT_EQ(record.size(), kShellClientMsgSize);
    // Byte 260 is the last of Text1's field and holds the NUL even for a longer input, while a
    // Text2 of exactly 255 bytes survives whole.
    EXPECT_EQ(record[5 + 255], '\0');
    const auto back = DecodeShellClientMsg(record);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Text1, std::string(255, 'a'));
    EXPECT_EQ(back->Text2, std::string(255, 'b'));
}

TEST(ShellMsg, OnlyExactSizesWithTheSignatureDecode) {
    const std::string server = EncodeShellServerMsg({});
    const std::string client = EncodeShellClientMsg({});
    EXPECT_TRUE(DecodeShellServerMsg(server).has_value());
    EXPECT_TRUE(DecodeShellClientMsg(client).has_value());
    EXPECT_FALSE(DecodeShellServerMsg(server.substr(0, 268)).has_value());
    EXPECT_FALSE(DecodeShellServerMsg(server + '\0').has_value());
    EXPECT_FALSE(DecodeShellServerMsg(client).has_value());
    EXPECT_FALSE(DecodeShellClientMsg(server).has_value());
    EXPECT_FALSE(DecodeShellClientMsg(client.substr(0, 524)).has_value());
    std::string wrongSignature = server;
    // Changing one signature byte is enough to reject a record of the right size.
    wrongSignature[2] = '\x08';
    EXPECT_FALSE(DecodeShellServerMsg(wrongSignature).has_value());
    // A text whose tag is another family's is not a shell event, whatever its length.
    EXPECT_FALSE(ParseShellServerText("P+4D" + EncodeMessage(server).substr(4)).has_value());
}

TEST(ShellMsg, PackedRectangles) {
    std::int32_t p1 = 0;
    std::int32_t p2 = 0;
    PackRect({-10, 20, 1920, -1}, p1, p2);
    // p1 holds left in its low half and top in its high half: -10 is 0xFFF6 and 20 is 0x0014. p2
    // holds right and bottom: 1920 is 0x0780 and -1 is 0xFFFF.
    EXPECT_EQ(static_cast<std::uint32_t>(p1), 0x0014FFF6u);
    EXPECT_EQ(static_cast<std::uint32_t>(p2), 0xFFFF0780u);
    const PackedRect rect = UnpackRect(p1, p2);
    EXPECT_EQ(rect.left, -10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 1920);
    EXPECT_EQ(rect.bottom, -1);

    // Work area of event 1024 as the client lays it out: four int16 from offset 517.
    TShellClientMsg msg;
    msg.EventId = event::WorkArea;
    PackRect({0, 0, 1280, 760}, msg.Param1, msg.Param2);
    const std::string record = EncodeShellClientMsg(msg);
    // Offset 517 is 5 + 512, where Param1 starts; 1280 is 0x0500 and 760 is 0x02F8, each written
    // low byte first.
    EXPECT_EQ(record.substr(517), "\x00\x00\x00\x00\x00\x05\xf8\x02"s);
}

}  // namespace
}  // namespace zep::channel
