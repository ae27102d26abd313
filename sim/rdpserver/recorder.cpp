#include "sim/rdpserver/recorder.h"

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
    result += channel::WithoutLineBreaks(text);
    return result;
}

void ChannelRecorder::record(std::string_view channel, std::string_view text) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    const std::string text_line = line(ms, channel, text) + '\n';
    std::lock_guard lock(mutex_);
    if (out_.is_open()) {
        out_.write(text_line.data(), static_cast<std::streamsize>(text_line.size()));
        out_.flush();
    }
}

}  // namespace zep::sim::rdp
