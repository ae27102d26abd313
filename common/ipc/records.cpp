/*
 * Encodes and decodes the records declared in records.h with the byte RecordWriter and
 * RecordReader. Each encoder appends its fields in layout order and returns the finished string.
 * Each decoder reads them back in the same order, checking the record's size first or the reader's
 * state after. Short strings and 64-bit figures go through the local helpers, so a text field of
 * capacity n always takes n+1 bytes. The speed window block is written into the caller's span
 * rather than returned.
 */
#include "common/ipc/records.h"

#include <algorithm>
#include <cstdio>

#include "common/bytes/record.h"

namespace zep::ipc {
namespace {

using bytes::RecordReader;
using bytes::RecordWriter;

constexpr std::size_t kShortText = 255;

// A short string of `capacity` characters: a length byte and a field of `capacity`.
void writeShort(RecordWriter& out, std::string_view text, std::size_t capacity) {
    // Longer text is cut: "sid000012345678" at capacity 11 writes length 11 and "sid00001234". The
    // zeros pad the field so that the next field starts at a fixed offset.
    const std::size_t length = std::min(text.size(), capacity);
    out.u8(static_cast<std::uint8_t>(length));
    out.bytes(text.substr(0, length));
    out.zeros(capacity - length);
}

std::string readShort(RecordReader& in, std::size_t capacity) {
    // A length byte above the field, such as 200 in an 11-byte field, is cut to 11. The whole
    // field is consumed either way, so the next read stays aligned.
    const std::size_t length = std::min<std::size_t>(in.u8(), capacity);
    return std::string(in.bytes(capacity).substr(0, length));
}

void writeI64(RecordWriter& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    // Low word first makes the int64 little-endian over its 8 bytes, so -2 writes FE followed by
    // seven FF.
    out.u32(static_cast<std::uint32_t>(bits));
    out.u32(static_cast<std::uint32_t>(bits >> 32));
}

std::int64_t readI64(RecordReader& in) {
    const std::uint64_t low = in.u32();
    const std::uint64_t high = in.u32();
    return static_cast<std::int64_t>(low | (high << 32));
}

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<SpeedWindowBlock> readSpeedWindowBlock(std::span<const std::uint8_t> block) {
    RecordReader in(asText(block));
    SpeedWindowBlock value;
    value.window = in.u32();
    value.openers = in.i32();
    // Both reads must succeed, so a block under 8 bytes gives nothing.
    if (!in.ok()) {
        return std::nullopt;
    }
    return value;
}

bool writeSpeedWindowBlock(std::span<std::uint8_t> block, const SpeedWindowBlock& value) {
    if (block.size() < kSpeedWindowBlockSize) {
        return false;
    }
    RecordWriter out;
    out.u32(value.window);
    out.i32(value.openers);
    // Only the 8 written bytes are copied, and bytes past the layout keep their values.
    std::copy(out.record().begin(), out.record().end(), block.begin());
    return true;
}

std::string encodeTrafficReport(const TrafficReport& report) {
    RecordWriter out;
    out.u32(report.window);
    // Capacities 40, 11, 40 and 40 give fields of 41, 12, 41 and 41 bytes. With the 4-byte id and
    // six 8-byte figures that makes 187, kTrafficReportSize.
    writeShort(out, report.serverSession, 40);
    writeShort(out, report.sessionId, 11);
    writeShort(out, report.serverName, 40);
    writeShort(out, report.appName, 40);
    for (const std::int64_t figure :
         {report.sentLastSecond, report.receivedLastSecond, report.averageSendRate,
          report.averageReceiveRate, report.totalSent, report.totalReceived}) {
        writeI64(out, figure);
    }
    return out.take();
}

std::optional<TrafficReport> decodeTrafficReport(std::string_view record) {
    // The size is checked before any read, so a payload of any other length is refused whole.
    if (record.size() != kTrafficReportSize) {
        return std::nullopt;
    }
    RecordReader in(record);
    TrafficReport report;
    report.window = in.u32();
    report.serverSession = readShort(in, 40);
    report.sessionId = readShort(in, 11);
    report.serverName = readShort(in, 40);
    report.appName = readShort(in, 40);
    for (std::int64_t* figure :
         {&report.sentLastSecond, &report.receivedLastSecond, &report.averageSendRate,
          &report.averageReceiveRate, &report.totalSent, &report.totalReceived}) {
        *figure = readI64(in);
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return report;
}

std::string encodeHandOver(const HandOver& handOver) {
    RecordWriter out;
    writeShort(out, handOver.appId, kShortText);
    writeShort(out, handOver.document, kShortText);
    // The trailing int32 repeats the cut length of the id, not of the document: a 300-character id
    // writes 255.
    out.i32(static_cast<std::int32_t>(std::min(handOver.appId.size(), kShortText)));
    return out.take();
}

HandOver decodeHandOver(std::string_view record) {
    // Cut to 516 bytes and zero-padded, so a short payload reads its missing fields as zeros and
    // the reader never runs past the end.
    std::string padded(record.substr(0, kHandOverSize));
    padded.resize(kHandOverSize, '\0');
    RecordReader in(padded);
    HandOver handOver;
    handOver.appId = readShort(in, kShortText);
    handOver.document = readShort(in, kShortText);
    return handOver;
}

std::string encodeProbe(std::string_view appId) {
    RecordWriter out;
    writeShort(out, appId, kShortText);
    out.i32(static_cast<std::int32_t>(std::min(appId.size(), kShortText)));
    return out.take();
}

std::optional<std::string> decodeProbe(std::string_view record) {
    if (record.size() != kProbeSize) {
        return std::nullopt;
    }
    RecordReader in(record);
    return readShort(in, kShortText);
}

std::string encodePrintJob(std::string_view argument) {
    std::string record(argument);
    record.push_back('\0');
    return record;
}

std::string decodePrintJob(std::string_view record) {
    return std::string(record.substr(0, record.find('\0')));
}

std::int64_t sessionNumberOf(std::string_view sessionId) {
    // Takes up to 8 characters after the first three, so "sid000012345" reads "00001234" (1234)
    // and "sid99" reads 99. The prefix itself is not checked.
    const std::string_view digits = sessionId.substr(std::min<std::size_t>(3, sessionId.size()), 8);
    if (digits.empty()) {
        return 0;
    }
    std::int64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string sessionIdOf(std::int64_t number) {
    char text[32];
    // %08lld pads to eight digits but never cuts, so 123456789 gives "sid123456789".
    std::snprintf(text, sizeof text, "sid%08lld", static_cast<long long>(number));
    return text;
}

}  // namespace zep::ipc
