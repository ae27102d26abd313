#pragma once
// TFileManageLocal: the shared-directory operations on this machine's shared drives.
//
// Paths arrive in Windows form ("C:\Docs\a.txt") and are mapped through the DriveMap
// ("C:\Docs\a.txt" is Docs/a.txt in the folder shared as C). Every path is confined
// before the file system sees it: ".." is resolved inside the drive, then symbolic
// links are resolved, and the result must still lie inside the drive's folder;
// anything else gets the operation's failure value without a single file-system call
// on it. Listings leave out entries whose links lead out of the drive.
//
// "Read-only" is the owner's write permission: such a file is neither deleted alone
// nor by a folder-tree delete (which then keeps the folder and answers false).
//
// Opening a file (command 15) opens documents only: anything with an execute bit, or
// of a program type (DesktopFiles::isProgramType), is refused.
//
// Threads: the host's GUI thread when there is one (icons, the progress window);
// otherwise any single thread.

#include <filesystem>
#include <optional>
#include <string>

#include "common/dirlink/filemanage.h"
#include "platform/base/drivemap.h"
#include "platform/files/desktopfiles.h"
#include "platform/files/zip.h"

namespace zep::platform::files {

class TFileManageLocal : public dirlink::TFileManageBase {
  public:
    // `progress` (the packer's window) may be null.
    TFileManageLocal(DriveMap drives, IZipProgress* progress,
                     std::uint64_t unpackCap = kDefaultUnpackCap);

    std::string ParentFolder(const std::string& path) override;
    bool CreateFolder(const std::string& path) override;
    bool DeleteFolderTree(const std::string& path) override;
    bool FolderExists(const std::string& path) override;
    void CountFiles(const std::string& path, std::int32_t& count, std::int32_t& size) override;
    bool DeleteFile(const std::string& path) override;
    bool RenameFile(const std::string& oldPath, const std::string& newPath) override;
    bool FileExists(const std::string& path) override;
    std::int32_t FileSize(const std::string& path) override;
    void ReadBlock(const std::string& path, std::int32_t offset, std::string& buffer) override;
    bool WriteBlock(const std::string& path, std::int32_t offset, const std::string& data) override;
    bool OpenFile(const std::string& path) override;
    std::vector<dirlink::TQVTFileInfo> ListFolder(const std::string& path) override;
    bool Pack(const std::vector<std::string>& paths, const std::string& archive) override;
    bool Unpack(const std::string& archive, const std::string& destination) override;

    // The confined local path of a Windows path (links resolved), or nullopt. Exposed
    // for tests.
    std::optional<std::filesystem::path> confine(const std::string& windowsPath) const;

  private:
    std::vector<dirlink::TQVTFileInfo> listDrives();
    // Whether a resolved local path is the root of its drive.
    bool isDriveRoot(const std::filesystem::path& local) const;

    DriveMap drives_;
    DesktopFiles desktop_;
    TDoZip zip_;
};

// A file time as a Windows SYSTEMTIME in UTC.
dirlink::SystemTime systemTimeUtc(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace zep::platform::files
