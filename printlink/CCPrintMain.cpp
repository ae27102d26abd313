/*
 * Connects the print channel to the job assembler and the progress view. OnRecvbuffer takes the
 * lock and passes only CSML messages to the assembler, which was built around file_. The job
 * events the assembler raises come back to this object, which forwards them to the optional
 * progress view and, on completion, starts ZepPrintHost detached.
 */
#include "printlink/CCPrintMain.h"

#include "platform/shell/process.h"

namespace zep::printlink {

// file_ is declared before assembler_, so it is already constructed when assembler_ takes a
// reference to it; reordering these members would break that.
TPrintLink::TPrintLink(std::filesystem::path programFolder, int ansiCodePage, log::DebugLog& log,
                       IProgressView* progress)
    : programFolder_(std::move(programFolder)),
      log_(log),
      progress_(progress),
      assembler_(file_, *this, ansiCodePage, [this](const std::string& line) { trace(line); }) {}

TPrintLink::~TPrintLink() = default;

void TPrintLink::trace(const std::string& line) const {
    if (log_.enabled(log::Category::CCPrintMain)) {
        log_.write(line);
    }
}

void TPrintLink::OnRecvbuffer(std::u16string_view channel, std::string_view data) noexcept {
    try {
        const std::lock_guard lock(mutex_);
        // Traced before the channel check, so messages of every channel appear in the log.
        trace("[FOnRecvbuffer]...");
        if (channel != u"CSML") {
            return;
        }
        assembler_.receive(data);
    } catch (...) {
        // Nothing reaches the host; the assembler has logged what it could.
    }
}

void TPrintLink::compressing() {
    if (progress_ != nullptr) {
        progress_->Start(-1);
    }
}

void TPrintLink::transferring(std::int32_t total) {
    if (progress_ != nullptr) {
        progress_->Start(total);
    }
}

void TPrintLink::progress(std::int64_t received) {
    if (progress_ != nullptr) {
        progress_->Progress(received);
    }
}

void TPrintLink::completed(const std::string& path, const std::string& paper) {
    const std::string argument = print::jobArgument(paper, path);
    const platform::shell::StartResult started =
        platform::shell::startDetached({(programFolder_ / "ZepPrintHost").string(), argument});
    trace("[FOnRecvbuffer]Call ZepPrintHost" + argument);
    // Finished is still reported below even when the print service did not start.
    if (!started) {
        // The job file stays; the user can still print it by hand.
        log_.write("[FOnRecvbuffer]EXCEPTION:" + started.error);
    }
    if (progress_ != nullptr) {
        progress_->Finished();
    }
}

void TPrintLink::failed(const std::string& why) {
    // Written even when the CCPrintMain category is disabled, unlike trace.
    log_.write("[FOnRecvbuffer]EXCEPTION:" + why);
    if (progress_ != nullptr) {
        progress_->Failed(why);
    }
}

}  // namespace zep::printlink
