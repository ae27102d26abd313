#pragma once
// The file operations the shared-directory protocol performs on this machine, as the
// protocol sees them: paths in Windows form ("C:\Docs\a.txt", "_mycomputer_") as UTF-8
// text. TTransData (transdata.h) converts them from and to the session's code page and
// calls these; the platform's TFileManageLocal does the work on the local drives.
//
// Failure vocabulary: an operation the file system refuses, or a path that leads out
// of every shared drive, gives its failure value (false, 0, an empty list) without
// side effects. An operation that cannot run at all (a file that cannot be opened for
// a size or a read, a file that cannot be opened or created for a write, an archive
// library error) throws TransError: that request gets no reply.
//
// Threads: one object, used from one thread at a time.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zep::dirlink {

// The pseudo-path of the drive list.
inline constexpr char kMyComputer[] = "_mycomputer_";
// The largest block of a read or a write.
inline constexpr std::int32_t kBlockSize = 16384;

// Drive kinds, in place of a drive entry's attributes.
inline constexpr std::int32_t kDriveRemovable = 0x1001;
inline constexpr std::int32_t kDriveFixed = 0x1002;
inline constexpr std::int32_t kDriveNetwork = 0x1003;
inline constexpr std::int32_t kDriveOptical = 0x1004;
inline constexpr std::int32_t kDriveRamDisk = 0x1005;

// File attributes of listing entries.
inline constexpr std::int32_t kAttrReadOnly = 0x01;
inline constexpr std::int32_t kAttrHidden = 0x02;
inline constexpr std::int32_t kAttrDirectory = 0x10;
inline constexpr std::int32_t kAttrArchive = 0x20;

class TransError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A Windows SYSTEMTIME: year, month, day of week, day, hour, minute, second, ms.
using SystemTime = std::array<std::uint16_t, 8>;

// One listing entry (TQVTFileInfo). For drives: Attributes holds the drive kind, Size
// the capacity in MiB and Time[0], Time[1] the high and low 16 bits of the free space
// in MiB (fixed drives; 0 otherwise).
struct TQVTFileInfo {
    std::string Path;
    std::string Name;
    std::string TypeName;
    std::int32_t Attributes = 0;
    std::int32_t Size = 0;
    SystemTime Time{};
    std::string Icon;  // an .ico file image, or empty
};

class TFileManageBase {
  public:
    virtual ~TFileManageBase() = default;

    // "_mycomputer_" for a drive root, an empty path or "_mycomputer_"'s own parent
    // is itself; "" for "".
    virtual std::string ParentFolder(const std::string& path) = 0;
    virtual bool CreateFolder(const std::string& path) = 0;
    // False (and the folder kept) when any entry inside could not be deleted.
    virtual bool DeleteFolderTree(const std::string& path) = 0;
    virtual bool FolderExists(const std::string& path) = 0;
    // Files below the folder, recursively, and their total size.
    virtual void CountFiles(const std::string& path, std::int32_t& count, std::int32_t& size) = 0;
    virtual bool DeleteFile(const std::string& path) = 0;
    virtual bool RenameFile(const std::string& oldPath, const std::string& newPath) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual std::int32_t FileSize(const std::string& path) = 0;
    // At most kBlockSize bytes from offset into `buffer` (replaced).
    virtual void ReadBlock(const std::string& path, std::int32_t offset, std::string& buffer) = 0;
    // Whether all of `data` (at most kBlockSize bytes) was written at offset.
    virtual bool WriteBlock(const std::string& path, std::int32_t offset,
                            const std::string& data) = 0;
    virtual bool OpenFile(const std::string& path) = 0;
    // Folders first; the drives for "_mycomputer_". The listed path becomes the
    // current folder.
    virtual std::vector<TQVTFileInfo> ListFolder(const std::string& path) = 0;
    // Packs the paths (relative to the current folder) into the archive.
    virtual bool Pack(const std::vector<std::string>& paths, const std::string& archive) = 0;
    virtual bool Unpack(const std::string& archive, const std::string& destination) = 0;

    const std::string& CurrentFolder() const { return currentFolder_; }
    void SetCurrentFolder(std::string path) { currentFolder_ = std::move(path); }

  private:
    std::string currentFolder_;
};

}  // namespace zep::dirlink
