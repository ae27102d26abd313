// The records between the user's processes: every field at its offset, texts cut to
// their fields, and readers that refuse or pad what does not fit the layout.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/ipc/records.h"

namespace zep::ipc {
namespace {

std::uint8_t byteAt(const std::string& record, std::size_t offset) {
    return static_cast<std::uint8_t>(record.at(offset));
}

TrafficReport sampleReport() {
    TrafficReport r;
    r.window = 0x01020304;
    r.serverSession = "17";
    r.sessionId = "sid00001234";
    r.serverName = "farm-a";
    r.appName = "Writer";
    r.sentLastSecond = 0x0102030405060708;
    r.receivedLastSecond = -2;
    r.averageSendRate = 3;
    r.averageReceiveRate = 4;
    r.totalSent = 5;
    r.totalReceived = 0x7F00000000000006;
    return r;
}

TEST(IpcRecords, TrafficReportPlacesEveryFieldAtItsOffset) {
    const std::string record = encodeTrafficReport(sampleReport());
    ASSERT_EQ(record.size(), kTrafficReportSize);
    const struct {
        std::size_t offset;
        std::uint8_t value;
    } fields[] = {
        {0, 0x04},   {3, 0x01},                 // window id, little-endian
        {4, 2},      {5, '1'},    {6, '7'},     // server session, length byte first
        {45, 11},    {46, 's'},   {56, '4'},    // SessionID fills its field
        {57, 6},     {58, 'f'},   {98, 6},      // Server_Name, App_name
        {99, 'W'},   {139, 0x08}, {146, 0x01},  // sent in the last second
        {147, 0xFE}, {154, 0xFF},               // received: -2
        {155, 3},    {163, 4},    {171, 5},     // averages, total sent
        {179, 0x06}, {186, 0x7F},               // total received
    };
    for (const auto& f : fields) {
        EXPECT_EQ(byteAt(record, f.offset), f.value) << "offset " << f.offset;
    }
    const auto back = decodeTrafficReport(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->window, 0x01020304u);
    EXPECT_EQ(back->sessionId, "sid00001234");
    EXPECT_EQ(back->appName, "Writer");
    EXPECT_EQ(back->receivedLastSecond, -2);
    EXPECT_EQ(back->totalReceived, 0x7F00000000000006);
}

TEST(IpcRecords, TrafficReportTextsAreCutAndReadersRefuseOtherSizes) {
    TrafficReport r = sampleReport();
    r.sessionId = "sid000012345678";
    r.serverName = std::string(50, 'n');
    const std::string record = encodeTrafficReport(r);
    ASSERT_EQ(record.size(), kTrafficReportSize);
    const auto back = decodeTrafficReport(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sessionId, "sid00001234");
    EXPECT_EQ(back->serverName, std::string(40, 'n'));
    EXPECT_EQ(back->appName, "Writer");  // the next field is untouched

    // A length byte beyond its field reads as much as the field holds.
    std::string forged = record;
    forged[45] = static_cast<char>(200);
    EXPECT_EQ(decodeTrafficReport(forged)->sessionId, "sid00001234");

    for (const std::size_t size :
         {std::size_t{0}, kTrafficReportSize - 1, kTrafficReportSize + 1}) {
        EXPECT_FALSE(decodeTrafficReport(std::string(size, '\x05'))) << size;
    }
}

TEST(IpcRecords, HandOverIsPaddedWhenShortAndCutWhenLong) {
    const std::string record = encodeHandOver({"App 1", "C:\\doc.txt"});
    ASSERT_EQ(record.size(), kHandOverSize);
    EXPECT_EQ(byteAt(record, 0), 5);
    EXPECT_EQ(byteAt(record, 256), 10);
    EXPECT_EQ(byteAt(record, 257), 'C');
    EXPECT_EQ(byteAt(record, 512), 5);  // the id's length again, as int32

    const struct {
        std::string bytes;
        std::string appId;
        std::string document;
    } cases[] = {
        {record, "App 1", "C:\\doc.txt"},
        {record + "trailing bytes", "App 1", "C:\\doc.txt"},
        {record.substr(0, 256), "App 1", ""},                   // the document did not come
        {record.substr(0, 3), std::string("Ap\0\0\0", 5), ""},  // the rest reads as zeros
        {"", "", ""},
        // Length bytes are taken as they stand: the document's is the 257th 'x' (120),
        // and what the sender did not send reads as zeros.
        {std::string(1, '\xFF') + std::string(300, 'x'), std::string(255, 'x'),
         std::string(44, 'x') + std::string(76, '\0')},
        {std::string(1, '\xFF') + std::string(600, 'x'), std::string(255, 'x'),
         std::string(120, 'x')},
    };
    for (const auto& c : cases) {
        const HandOver h = decodeHandOver(c.bytes);
        EXPECT_EQ(h.appId, c.appId) << c.bytes.size();
        EXPECT_EQ(h.document, c.document) << c.bytes.size();
    }

    const HandOver longer = decodeHandOver(encodeHandOver({std::string(300, 'a'), "d"}));
    EXPECT_EQ(longer.appId, std::string(255, 'a'));
    EXPECT_EQ(longer.document, "d");
}

TEST(IpcRecords, ProbeAndPrintJobRecords) {
    const std::string probe = encodeProbe("App 1");
    ASSERT_EQ(probe.size(), kProbeSize);
    EXPECT_EQ(byteAt(probe, 0), 5);
    EXPECT_EQ(byteAt(probe, 256), 5);
    EXPECT_EQ(decodeProbe(probe), "App 1");
    EXPECT_FALSE(decodeProbe(probe.substr(1)));
    EXPECT_FALSE(decodeProbe(probe + "x"));
    // A session client's hand-over is no probe.
    EXPECT_FALSE(decodeProbe(encodeHandOver({"App 1", ""})));

    EXPECT_EQ(encodePrintJob("A4;/tmp/job 1"), std::string("A4;/tmp/job 1\0", 14));
    EXPECT_EQ(decodePrintJob(std::string("A4;/tmp/j\0garbage", 17)), "A4;/tmp/j");
    EXPECT_EQ(decodePrintJob("no terminator"), "no terminator");
}

TEST(IpcRecords, SessionNumbersOfTheEndNotice) {
    const struct {
        std::string_view id;
        std::int64_t number;
    } cases[] = {
        {"sid00001234", 1234},
        {"SID00000000", 0},
        {"sid000012345", 1234},
        {"sid99", 99},
        {"sid0000x234", 0},
        {"sid", 0},
        {"", 0},
        {"sid-0000001", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sessionNumberOf(c.id), c.number) << c.id;
    }
    EXPECT_EQ(sessionIdOf(1234), "sid00001234");
    EXPECT_EQ(sessionIdOf(123456789), "sid123456789");
    EXPECT_EQ(sessionNumberOf(sessionIdOf(87654321)), 87654321);
}

TEST(IpcRecords, SpeedWindowBlockIsReadAndWrittenInPlace) {
    std::array<std::uint8_t, 12> block{};
    block.fill(0xAA);
    ASSERT_TRUE(writeSpeedWindowBlock(block, {0x11223344, 2}));
    EXPECT_EQ(block[0], 0x44);
    EXPECT_EQ(block[3], 0x11);
    EXPECT_EQ(block[4], 2);
    EXPECT_EQ(block[8], 0xAA);  // nothing past the layout
    const auto read = readSpeedWindowBlock(block);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->window, 0x11223344u);
    EXPECT_EQ(read->openers, 2);

    std::array<std::uint8_t, 7> small{};
    EXPECT_FALSE(writeSpeedWindowBlock(small, {1, 1}));
    EXPECT_FALSE(readSpeedWindowBlock(small));
    EXPECT_EQ(small, (std::array<std::uint8_t, 7>{}));
}

}  // namespace
}  // namespace zep::ipc
