/*
 * Turns print-channel message texts into job files. receive() cuts and size-checks the text,
 * decodes it and parses one record, and handle() routes the record by its state. State 5 only
 * reports, and state 4 stores the paper text and the size announcement. A first or only chunk
 * opens a file through startFile(), and each chunk's data waits in pending_ until flush() writes
 * it once kFlushThreshold bytes have gathered. complete() writes the rest, closes the file and
 * reports it, while endJob() discards the file, reports a failure and leaves the assembler ready
 * for the next first chunk.
 */
#include "common/print/assembler.h"

#include <algorithm>
#include <exception>

#include "common/codepage/codepage.h"
#include "common/encoding/channel_base64.h"

namespace zep::print {
namespace {

// The raw number, not the mapped JobState, so a log shows 99 or -7 exactly as it was sent.
std::string stateText(const PrintJobRecord& record) {
    return std::to_string(record.rawState);
}

}  // namespace

JobAssembler::JobAssembler(IJobFile& file, IJobEvents& events, int ansiCodePage, Trace trace)
    : file_(file), events_(events), codePage_(ansiCodePage), trace_(std::move(trace)) {}

JobAssembler::~JobAssembler() {
    // A file that never completed is of no use to anyone: it is not left behind.
    if (open_) {
        file_.discard();
    }
}

void JobAssembler::trace(const std::string& line) const {
    if (trace_) {
        trace_(line);
    }
}

void JobAssembler::receive(std::string_view text) noexcept {
    try {
        // Only the text before the first NUL is decoded, and the length limit below applies to
        // that part.
        const std::size_t nul = text.find('\0');
        if (nul != std::string_view::npos) {
            text = text.substr(0, nul);
        }
        if (text.size() > kMaxMessageText) {
            trace("[FOnRecvbuffer]message dropped, text of " + std::to_string(text.size()) +
                  " characters");
            return;
        }
        // `decoded` must outlive handle(), because the record's data is a view into it.
        const std::string decoded = encoding::ChannelBase64Decode(text);
        trace("[FOnRecvbuffer]step1");
        RecordFault fault = RecordFault::None;
        const std::optional<PrintJobRecord> record = readPrintJobRecord(decoded, &fault);
        if (!record) {
            if (fault == RecordFault::Mislengthed) {
                // Indexing is in range here: a message shorter than 42 bytes is reported as Short,
                // so a Mislengthed one has bytes 40 and 41, the little-endian data length the
                // server claimed.
                const unsigned length = static_cast<unsigned char>(decoded[40]) |
                                        (static_cast<unsigned char>(decoded[41]) << 8);
                trace("[FOnRecvbuffer]print file ERR ServerMsg.BufLen=" + std::to_string(length) +
                      ", NewStream.Size=" + std::to_string(decoded.size()));
            }
            return;
        }
        handle(*record);
    } catch (const std::exception& e) {
        trace(std::string("[FOnRecvbuffer]EXCEPTION:") + e.what());
        // An exception during a job ends that job, so its half-written file is discarded instead
        // of being left open.
        if (open_) {
            endJob(e.what());
        }
    } catch (...) {
        trace("[FOnRecvbuffer]EXCEPTION:");
        if (open_) {
            endJob("unknown error");
        }
    }
}

void JobAssembler::handle(const PrintJobRecord& record) {
    trace("[FOnRecvbuffer]print start serial=" + std::to_string(record.serial) +
          ", state=" + stateText(record));
    trace("[FOnRecvbuffer]step4: cfilename=" + codepage::decode(record.nameField, codePage_));

    const JobState state = record.state();
    switch (state) {
        case JobState::Compressing:
            events_.compressing();
            return;
        case JobState::Paper:
            paper_ = codepage::decode(record.data, codePage_);
            announced_ = std::max(record.totalSize, 0);
            // A negative total counts as no announcement, and received_ restarts here, so the
            // progress figure counts per job from its state 4.
            received_ = 0;
            events_.transferring(record.totalSize);
            trace("[FOnRecvbuffer]Received desc of paper:" + paper_);
            return;
        case JobState::FirstChunk:
        case JobState::OnlyChunk:
            trace("[FOnRecvbuffer]serial=" + std::to_string(record.serial) +
                  ", state=" + stateText(record));
            if (open_) {
                // The unfinished file is discarded and reported as failed before the new one
                // starts.
                endJob("a new file began before the previous one was complete");
            }
            if (!startFile(record)) {
                return;
            }
            break;
        case JobState::MiddleChunk:
        case JobState::LastChunk:
            if (!open_) {
                trace("[FOnRecvbuffer]chunk without a job dropped, state=" + stateText(record));
                return;
            }
            break;
    }
    trace("[FOnRecvbuffer]step5 strFilePath=" + path_ + ", state=" + stateText(record));

    // Checked before buffering: with an announced total of 4, chunks of 3 and then 2 bytes make 5,
    // so the job ends instead of growing.
    if (size_ + record.data.size() > limit_) {
        endJob("the job grew past " + std::to_string(limit_) + " bytes");
        return;
    }
    pending_.append(record.data);
    size_ += record.data.size();
    // A failed flush has already ended the job, so neither progress nor completion may follow.
    if (pending_.size() >= kFlushThreshold && !flush()) {
        return;
    }
    received_ += static_cast<std::int64_t>(record.data.size());
    events_.progress(received_);

    if (state == JobState::LastChunk || state == JobState::OnlyChunk) {
        complete();
    }
}

bool JobAssembler::startFile(const PrintJobRecord& record) {
    const std::optional<std::string> name =
        safeJobFileName(codepage::decode(record.nameField, codePage_));
    // The announced size belongs to the file that follows it, and to no later one.
    const std::uint64_t announced = static_cast<std::uint64_t>(announced_);
    announced_ = 0;
    if (!name) {
        trace("[FOnRecvbuffer]job file name refused: " + record.nameField);
        events_.failed("job file name refused");
        return false;
    }
    std::string path;
    std::string error;
    if (!file_.create(*name, path, error)) {
        trace("[FOnRecvbuffer]EXCEPTION:" + error);
        events_.failed(error);
        return false;
    }
    open_ = true;
    path_ = std::move(path);
    // No announcement (0) allows the full kMaxJobFileBytes, and a larger announcement is capped by
    // it.
    limit_ = announced > 0 ? std::min(announced, kMaxJobFileBytes) : kMaxJobFileBytes;
    size_ = 0;
    pending_.clear();
    // Room for a full threshold plus one maximum chunk of 65535 bytes: pending_ holds less than
    // the threshold before each append, so it never grows past this.
    pending_.reserve(kFlushThreshold + 0xFFFF);
    return true;
}

bool JobAssembler::flush() {
    trace("[FOnRecvbuffer]append " + std::to_string(pending_.size()) + " bytes to " + path_);
    std::string error;
    // On success pending_ is emptied, but size_ keeps counting these bytes because the limit
    // covers the whole file.
    if (!file_.append(pending_, error)) {
        endJob(error);
        return false;
    }
    pending_.clear();
    return true;
}

void JobAssembler::endJob(const std::string& why) {
    trace("[FOnRecvbuffer]job ended: " + why);
    file_.discard();
    open_ = false;
    pending_.clear();
    // Releases the buffer's reserved megabytes while no job is open; path_ and paper_ are kept.
    pending_.shrink_to_fit();
    size_ = 0;
    events_.failed(why);
}

void JobAssembler::complete() {
    if (!pending_.empty() && !flush()) {
        return;
    }
    std::string error;
    if (!file_.close(error)) {
        endJob(error);
        return;
    }
    open_ = false;
    pending_.clear();
    pending_.shrink_to_fit();
    // paper_ is whatever the latest state 4 set, and it is empty if no state 4 has arrived yet.
    events_.completed(path_, paper_);
}

}  // namespace zep::print
