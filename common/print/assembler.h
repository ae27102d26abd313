#pragma once
// Reassembly of print jobs from the print channel's messages, the heart of the print
// link: the states of a job, the pending buffer written in large appends, and the
// limits that keep a hostile server from filling the disk.
//
// A server sends per job: optionally state 5 (compressing), then state 4 (paper
// description and total size), then either one chunk with state 3, or a chunk with
// state 0, any number with state 1 and a last one with state 2. Chunk data gathers in
// memory and is appended to the job file once kFlushThreshold bytes are pending, and
// once more with the last chunk; the file is complete and closed before the job is
// handed on (IJobEvents::completed).
//
// Files go through IJobFile (the library creates them safely in the job folder; tests
// record the appends). Threads: not locked; the caller serialises receive().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/print/jobrecord.h"

namespace zep::print {

// Bytes pending in memory before they are appended to the job file.
inline constexpr std::size_t kFlushThreshold = 3145728;
// No job file grows past this, whatever the server announces.
inline constexpr std::uint64_t kMaxJobFileBytes = std::uint64_t{1} << 30;
// The longest message text read: a whole record (42 + 65535 bytes) in the channel's
// Base64 line layout is below 90,000 characters.
inline constexpr std::size_t kMaxMessageText = 128 * 1024;

// The one job file being written.
class IJobFile {
  public:
    virtual ~IJobFile() = default;
    // Creates a new file for the (safe) name in the job folder, never replacing an
    // existing one; `path` is where it went. False with `error` when it cannot be made.
    virtual bool create(const std::string& name, std::string& path, std::string& error) = 0;
    // Appends to the created file.
    virtual bool append(std::string_view bytes, std::string& error) = 0;
    // Closes the file, which stays.
    virtual bool close(std::string& error) = 0;
    // Closes and deletes the file (a job that ended before it was complete).
    virtual void discard() = 0;
};

// What the reassembly reports (the progress window and the print service).
class IJobEvents {
  public:
    virtual ~IJobEvents() = default;
    virtual void compressing() = 0;
    virtual void transferring(std::int32_t total) = 0;
    virtual void progress(std::int64_t received) = 0;
    // A complete, closed job file; `paper` is the paper description (UTF-8).
    virtual void completed(const std::string& path, const std::string& paper) = 0;
    // A job ended without a file (it could not be written, or broke a limit).
    virtual void failed(const std::string& why) = 0;
};

class JobAssembler {
  public:
    using Trace = std::function<void(const std::string& line)>;

    // `ansiCodePage` converts the name field and the paper description to UTF-8;
    // `trace` gets the debug lines (null: none).
    JobAssembler(IJobFile& file, IJobEvents& events, int ansiCodePage, Trace trace = {});
    ~JobAssembler();
    JobAssembler(const JobAssembler&) = delete;
    JobAssembler& operator=(const JobAssembler&) = delete;

    // One message text of the print family (Base64 of one record). Malformed messages
    // are dropped; nothing throws out of it.
    void receive(std::string_view text) noexcept;

    bool jobOpen() const { return open_; }
    std::size_t pendingBytes() const { return pending_.size(); }

  private:
    void handle(const PrintJobRecord& record);
    bool startFile(const PrintJobRecord& record);
    bool flush();
    void endJob(const std::string& why);
    void complete();
    void trace(const std::string& line) const;

    IJobFile& file_;
    IJobEvents& events_;
    const int codePage_;
    Trace trace_;

    std::string paper_;           // last paper description (UTF-8)
    std::int32_t announced_ = 0;  // total of the last state 4 (0: none since a file)
    std::int64_t received_ = 0;   // data bytes since the last state 4
    bool open_ = false;           // a job file is being written
    std::string path_;            // its path
    std::uint64_t limit_ = 0;     // how large it may grow
    std::uint64_t size_ = 0;      // its bytes, written and pending
    std::string pending_;         // not yet appended
};

}  // namespace zep::print
