/*
 * Writes one timestamped line per client channel message to a shared file. record() measures the
 * milliseconds since the recorder's start, line() formats the entry, and the mutex keeps the
 * writes of all connection threads apart. Until open() succeeds, record() writes nothing.
 */
#include "sim/rdpserver/recorder.h"

#include <algorithm>

#include "common/channel/message.h"

namespace zep::sim::rdp {

bool ChannelRecorder::open(const std::filesystem::path& file, std::string& error) {
    std::lock_guard lock(mutex_);
    out_.open(file, std::ios::binary | std::ios::trunc);
    if (!out_) {
        error = "cannot write the record file " + file.string();
        return false;
    }
    return true;
}

std::string ChannelRecorder::line(std::int64_t milliseconds, std::string_view channel,
                                  std::string_view text) {
    std::string result = std::to_string(milliseconds);
    result += '\t';
    result += channel;
    result += '\t';
    // Binary messages (the shared-directory replies) are written as hex, so that one
    // message stays one line and every byte can be checked.
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n';
    });
    if (printable) {
        result += channel::WithoutLineBreaks(text);
        return result;
    }
    static const char digits[] = "0123456789abcdef";
    result += "hex:";
    // Each byte becomes two lowercase hex digits, high nibble first; the bytes 0x01 0xAB give
    // "hex:01ab".
    for (const char c : text) {
        result += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        result += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return result;
}

void ChannelRecorder::record(std::string_view channel, std::string_view text) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    // The line is built before the lock is taken, so only the write and flush run under the mutex.
    const std::string text_line = line(ms, channel, text) + '\n';
    std::lock_guard lock(mutex_);
    if (out_.is_open()) {
        out_.write(text_line.data(), static_cast<std::streamsize>(text_line.size()));
        out_.flush();
    }
}

}  // namespace zep::sim::rdp
