#pragma once
// The print link: receives the print channel's messages, writes each job's file into
// the job folder and starts the print service ZepPrintHost with it when it is
// complete.
//
// Threads: OnRecvbuffer may be called from any thread; one lock serialises every
// message, the file writes and the start of the print service included, so messages
// are handled strictly in arrival order. The progress view is called under that lock,
// from the thread the message came on (the host's UI thread).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "common/log/UnitDebug.h"
#include "common/print/assembler.h"
#include "platform/printjobs/jobfolder.h"

namespace zep::printlink {

// What the user sees of a transfer (TfrmProgress); absent without a screen.
class IProgressView {
  public:
    virtual ~IProgressView() = default;
    // total -1: the server is compressing (indeterminate display).
    virtual void Start(std::int64_t total) = 0;
    virtual void Progress(std::int64_t received) = 0;
    virtual void Finished() = 0;
    // The job ended without a file; `why` is for the log, the view shows its own text.
    virtual void Failed(const std::string& why) = 0;
};

class TPrintLink : private print::IJobEvents {
  public:
    // `programFolder` holds ZepPrintHost; `progress` may be null.
    TPrintLink(std::filesystem::path programFolder, int ansiCodePage, log::DebugLog& log,
               IProgressView* progress);
    ~TPrintLink() override;

    // The receive function's body: `channel` in UTF-16, `data` the message text as the
    // channel delivered it. Only "CSML" is read. Never throws.
    void OnRecvbuffer(std::u16string_view channel, std::string_view data) noexcept;

  private:
    void compressing() override;
    void transferring(std::int32_t total) override;
    void progress(std::int64_t received) override;
    void completed(const std::string& path, const std::string& paper) override;
    void failed(const std::string& why) override;
    void trace(const std::string& line) const;

    const std::filesystem::path programFolder_;
    log::DebugLog& log_;
    IProgressView* const progress_;
    std::mutex mutex_;
    platform::printjobs::JobFile file_;
    print::JobAssembler assembler_;
};

}  // namespace zep::printlink
