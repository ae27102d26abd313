/*
 * Reads and writes the 42-byte print-job record and builds the message sequence a server would
 * send. It also holds helpers that turn a record's name into a job file name and format the print
 * service argument. readPrintJobRecord accepts a message only when its length equals the header
 * plus the announced data length. writePrintJobRecord and printJobMessages produce exactly such
 * messages, which the tests feed to the assembler.
 */
#include "common/print/jobrecord.h"

#include <algorithm>

#include "common/bytes/record.h"
#include "common/encoding/channel_base64.h"

namespace zep::print {

JobState jobStateOf(std::int32_t raw) {
    // Out-of-range values never fail: 6 or 99 end a file, and -7 continues one.
    if (raw > static_cast<std::int32_t>(JobState::Compressing)) {
        return JobState::LastChunk;
    }
    if (raw < 0) {
        return JobState::MiddleChunk;
    }
    return static_cast<JobState>(raw);
}

std::optional<PrintJobRecord> readPrintJobRecord(std::string_view decoded, RecordFault* fault) {
    const auto failWith = [fault](RecordFault why) -> std::optional<PrintJobRecord> {
        if (fault != nullptr) {
            *fault = why;
        }
        return std::nullopt;
    };
    // Checked first, so the reader below always has a whole header to parse.
    if (decoded.size() < kJobHeaderSize) {
        return failWith(RecordFault::Short);
    }
    bytes::RecordReader reader(decoded);
    PrintJobRecord record;
    reader.skip(3);
    record.totalSize = reader.i32();
    reader.skip(4);
    record.nameField = reader.text(kJobNameField);
    record.rawState = reader.i32();
    record.serial = reader.i32();
    record.dataLength = reader.u16();
    // A message one byte longer or shorter than 42 + dataLength is refused instead of being read
    // in part; the lengths must match exactly.
    if (!reader.ok() || reader.remaining() != record.dataLength) {
        if (fault != nullptr) {
            *fault = RecordFault::Mislengthed;
        }
        // The header is still worth a log line; the caller gets it through `fault` only.
        return std::nullopt;
    }
    // A view into `decoded`, valid only while the caller keeps that buffer.
    record.data = reader.bytes(record.dataLength);
    if (fault != nullptr) {
        *fault = RecordFault::None;
    }
    return record;
}

std::string writePrintJobRecord(std::int32_t totalSize, std::string_view name, std::int32_t state,
                                std::int32_t serial, std::string_view data) {
    // Cut so that the size fits the 16-bit length field written below.
    data = data.substr(0, 0xFFFF);
    bytes::RecordWriter writer;
    writer.u8(0x10);
    writer.u8(0xEE);
    writer.u8(0x03);
    writer.i32(totalSize);
    writer.zeros(4);
    // The field may be filled to its last byte (no NUL), as the server does.
    const std::string_view cut = name.substr(0, kJobNameField);
    writer.bytes(cut);
    // Pads the name field to exactly 21 bytes, so the state lands at offset 32.
    writer.zeros(kJobNameField - cut.size());
    writer.i32(state);
    writer.i32(serial);
    writer.u16(static_cast<std::uint16_t>(data.size()));
    writer.bytes(data);
    return writer.take();
}

std::vector<std::string> printJobMessages(std::string_view bytes, std::string_view name,
                                          std::string_view description, std::int32_t serial,
                                          bool announceCompressing, std::size_t chunk) {
    // A chunk of 0 would never advance the loop below, and the upper bound keeps each chunk within
    // one record.
    chunk = std::clamp<std::size_t>(chunk, 1, 0xFFFF);
    const auto message = [&](std::int32_t total, std::int32_t state, std::string_view data) {
        return encoding::ChannelBase64Encode(writePrintJobRecord(total, name, state, serial, data));
    };
    std::vector<std::string> messages;
    if (announceCompressing) {
        messages.push_back(message(0, 5, {}));
    }
    messages.push_back(message(static_cast<std::int32_t>(bytes.size()), 4, description));
    // Also taken for an empty file, which becomes one state 3 record with no data.
    if (bytes.size() <= chunk) {
        messages.push_back(message(0, 3, bytes));
        return messages;
    }
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        // With 150000 bytes and a chunk of 60000: at 0 the state is 0, at 60000 it is 1, and at
        // 120000 (120000 + 60000 >= 150000) it is 2.
        const std::int32_t state = at == 0 ? 0 : (at + chunk >= bytes.size() ? 2 : 1);
        messages.push_back(message(0, state, bytes.substr(at, chunk)));
    }
    return messages;
}

std::optional<std::string> safeJobFileName(std::string_view nameField) {
    const std::size_t cut = nameField.find('\0');
    if (cut != std::string_view::npos) {
        nameField = nameField.substr(0, cut);
    }
    // Only the last component counts: C:\x\a.pdf gives a.pdf, and dir/.. gives .., which is then
    // refused.
    const std::size_t slash = nameField.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        nameField = nameField.substr(slash + 1);
    }
    if (nameField.empty() || nameField == "." || nameField == "..") {
        return std::nullopt;
    }
    return std::string(nameField);
}

std::string jobArgument(std::string_view paper, std::string_view path) {
    std::string argument(paper);
    // "A4;1" with "/jobs/one.pdf" becomes "A4,1;/jobs/one.pdf".
    std::replace(argument.begin(), argument.end(), ';', ',');
    argument += ';';
    argument += path;
    return argument;
}

std::string numberedJobFileName(std::string_view name, int n) {
    const std::string suffix = "-" + std::to_string(n);
    // The last dot is used: "a.tar.gz" with n = 2 gives "a.tar-2.gz".
    const std::size_t dot = name.rfind('.');
    // A leading dot ("".hidden") is no extension.
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(name) + suffix;
    }
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

}  // namespace zep::print
