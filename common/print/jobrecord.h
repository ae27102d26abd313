#pragma once
// The print-job record of the print channel ("EO4D", signature 10 EE 03): a packed
// 42-byte header and the data behind it, all integers little-endian.
//
//   offset  size  field
//        0     3  signature 10 EE 03 (not checked: the host routed by it)
//        3     4  total size, int32 (the job's byte count; read with state 4)
//        7     4  (unused)
//       11    21  file name, ANSI, NUL-padded (may fill the field)
//       32     4  job state, int32
//       36     4  serial, int32 (for the log only)
//       40     2  data length, uint16
//       42     n  data (file bytes, or the paper description for state 4)
//
// The server is untrusted: a record is read only when its length is exactly the
// header plus the announced data length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::print {

inline constexpr std::size_t kJobHeaderSize = 42;
inline constexpr std::size_t kJobNameField = 21;

// The states a job moves through; every other value is mapped onto these.
enum class JobState : std::int32_t {
    FirstChunk = 0,   // a new file, more chunks follow
    MiddleChunk = 1,  // a continuation
    LastChunk = 2,    // the file is complete with this chunk
    OnlyChunk = 3,    // a new file that is complete with this chunk
    Paper = 4,        // the paper description of the coming file
    Compressing = 5,  // the server is still packing the job
};

// A state above 5 counts as the last chunk, a negative one as a middle chunk.
JobState jobStateOf(std::int32_t raw);

struct PrintJobRecord {
    std::int32_t totalSize = 0;
    std::string nameField;  // the name field up to its first NUL (ANSI bytes)
    std::int32_t rawState = 0;
    std::int32_t serial = 0;
    std::uint16_t dataLength = 0;
    std::string_view data;  // points into the decoded message
    JobState state() const { return jobStateOf(rawState); }
};

enum class RecordFault { None, Short, Mislengthed };

// Reads one decoded message. nullopt when it is shorter than the header (Short) or
// its length is not header + data length (Mislengthed); `fault` says which.
std::optional<PrintJobRecord> readPrintJobRecord(std::string_view decoded,
                                                 RecordFault* fault = nullptr);

// The record as the server side builds it (the simulator and tests). The name is cut
// to the field; data longer than 65535 bytes is cut too.
std::string writePrintJobRecord(std::int32_t totalSize, std::string_view name, std::int32_t state,
                                std::int32_t serial, std::string_view data);

// The message texts of one whole job as a server sends them: optionally state 5, then
// state 4 with the description and the total size, then the file in chunks of
// `chunk` bytes (1 to 65535): one chunk with state 3, or 0, 1..., 2. A job is at most
// INT32_MAX bytes (the total is 32-bit).
std::vector<std::string> printJobMessages(std::string_view bytes, std::string_view name,
                                          std::string_view description, std::int32_t serial,
                                          bool announceCompressing, std::size_t chunk = 60000);

// The file name a job may use: the name field's last path component (after the last
// "/" or "\"); nullopt when that is empty, "." or "..", so that every job file lands
// in the job folder itself.
std::optional<std::string> safeJobFileName(std::string_view nameField);

// The job argument of the print service: paper description, ";", path. A ";" in the
// description becomes "," so that the service's split at the first ";" stays right.
std::string jobArgument(std::string_view paper, std::string_view path);

// The n-th alternative name for a job file whose name is taken (n >= 1): "name-n"
// before the last extension ("report.pdf" -> "report-1.pdf", "data" -> "data-1").
std::string numberedJobFileName(std::string_view name, int n);

}  // namespace zep::print
