#include "common/print/jobrecord.h"

#include <algorithm>

#include "common/bytes/record.h"

namespace zep::print {

JobState jobStateOf(std::int32_t raw) {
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
    if (!reader.ok() || reader.remaining() != record.dataLength) {
        if (fault != nullptr) {
            *fault = RecordFault::Mislengthed;
        }
        // The header is still worth a log line; the caller gets it through `fault` only.
        return std::nullopt;
    }
    record.data = reader.bytes(record.dataLength);
    if (fault != nullptr) {
        *fault = RecordFault::None;
    }
    return record;
}

std::string writePrintJobRecord(std::int32_t totalSize, std::string_view name, std::int32_t state,
                                std::int32_t serial, std::string_view data) {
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
    writer.zeros(kJobNameField - cut.size());
    writer.i32(state);
    writer.i32(serial);
    writer.u16(static_cast<std::uint16_t>(data.size()));
    writer.bytes(data);
    return writer.take();
}

std::optional<std::string> safeJobFileName(std::string_view nameField) {
    const std::size_t cut = nameField.find('\0');
    if (cut != std::string_view::npos) {
        nameField = nameField.substr(0, cut);
    }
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
    std::replace(argument.begin(), argument.end(), ';', ',');
    argument += ';';
    argument += path;
    return argument;
}

std::string numberedJobFileName(std::string_view name, int n) {
    const std::string suffix = "-" + std::to_string(n);
    const std::size_t dot = name.rfind('.');
    // A leading dot ("".hidden") is no extension.
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(name) + suffix;
    }
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

}  // namespace zep::print
