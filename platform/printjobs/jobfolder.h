#pragma once
// The folder print jobs are written into, and the job files in it: one place that the
// session client (which prepares the folder) and the print link (which writes the
// files) share, so both always agree on where jobs go.
//
// The folder is "$TMPDIR/vpdf" when TMPDIR names a folder, else "/tmp/vpdf-<uid>" (the
// shared /tmp holds every user's jobs apart). Only its last level is created, mode
// 0700; a symlink or another user's folder of that name is refused, since anyone could
// have made it first in a shared folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/print/assembler.h"

namespace zep::platform::printjobs {

// Where the folder is, whether or not it exists.
std::filesystem::path jobFolderPath();

// The folder, created when missing and checked; empty when it is refused or cannot be
// made (then nothing may be written there).
std::filesystem::path jobFolder();

// A job file in jobFolder(). A new file never replaces an existing one (another job of
// this user may still be printing from it): a taken name gets a numbered suffix. Files
// are opened without following symlinks and with mode 0600. Not thread-safe; one job
// at a time.
class JobFile : public print::IJobFile {
  public:
    JobFile() = default;
    ~JobFile() override;
    JobFile(const JobFile&) = delete;
    JobFile& operator=(const JobFile&) = delete;

    bool create(const std::string& name, std::string& path, std::string& error) override;
    bool append(std::string_view bytes, std::string& error) override;
    bool close(std::string& error) override;
    void discard() override;

  private:
    int fd_ = -1;
    std::filesystem::path path_;  // the created file, until it is closed or discarded
};

}  // namespace zep::platform::printjobs
