#pragma once
// Drive letters for the server's view of this machine.
//
// The server and the shared-directory protocol speak of drives: the local drive list
// ("C1D2Z5", letter and type digit), paths such as "C:\Docs\a.txt" or
// "\\tsclient\C\Docs\a.txt", and the "_mycomputer_" listing. Here:
//  - C is the folder the user shares (ZepClient.ini [Local Property] SharedFolder,
//    by default the XDG Documents folder), a fixed drive: the server sees the user's
//    documents, not their keys. It is never the home folder itself (nor a folder
//    above it), and never a folder that holds, or lies inside, our configuration, our
//    data or the user's keys; such a setting gives no C;
//  - mounted removable media (type 4) and optical media (2) only when the user allows
//    them (MapRemovable=1), network filesystems (5) only with MapNetwork=1; they take
//    D, E, ... in the order of their mount points, so letters stay put while the set
//    of mounts does not change; at most up to Z;
//  - everything else (the system's own disks, RAM disks, tmpfs, kernel filesystems,
//    virtual machine shares) is not listed; nor is a mount that holds drive C's folder;
//  - a launch may add one more folder (the folder of a document it opens) as the next
//    free letter, under the same rule as C.
// The same letters are the drives the remote session redirects.
//
// Paths map both ways only inside a drive's folder: ".." never leads out of it, and a
// local path outside every drive's folder has no remote form. Symbolic links inside
// a drive's folder are the user's own and are not followed here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::platform {

// Drive type digits of the local drive list.
enum class DriveType : int {
    Fixed = 1,
    Optical = 2,
    RamDisk = 3,  // never listed here
    Removable = 4,
    Network = 5,
};

struct Drive {
    char letter;  // 'C' to 'Z'
    DriveType type;
    std::filesystem::path root;
};

// One line of /proc/self/mountinfo: the fields a drive is chosen by.
struct MountEntry {
    uint32_t major = 0;  // device numbers of the filesystem
    uint32_t minor = 0;
    std::filesystem::path mountPoint;
    std::string fsType;
    std::string source;  // "/dev/sdb1", "server:/export", "//host/share", ...
    bool operator==(const MountEntry&) const = default;
};

// The lines of a mountinfo text, in order, with octal escapes ("\040") undone.
// Malformed lines are left out.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// Whether the block device a mount lives on is removable media.
using RemovableProbe = std::function<bool(const MountEntry&)>;

// The type of drive a mount becomes, or nullopt when it is not listed (the home rule
// aside).
std::optional<DriveType> driveTypeOf(const MountEntry& mount, const RemovableProbe& isRemovable);

// What the user shares, and what is never shared.
struct DriveOptions {
    std::filesystem::path sharedFolder;  // drive C; empty: none
    bool mapRemovable = false;           // removable and optical media
    bool mapNetwork = false;             // network filesystems
    // Never shared: this folder and every folder above it.
    std::filesystem::path home;
    // Never shared: these folders, folders inside them and folders above them.
    std::vector<std::filesystem::path> keepPrivate;
};

// Whether a folder may be shared under the options' rule (links resolved as far as
// they exist). A relative or empty path may not.
bool mayShareFolder(const std::filesystem::path& folder, const DriveOptions& options);

// The user's options: ZepClient.ini [Local Property] SharedFolder (default the XDG
// Documents folder; none when the folder does not exist), MapRemovable and MapNetwork (default 0, 1
// allows); home from $HOME (or the password database); kept private: our configuration and data
// folders, the user's ~/.ssh, ~/.gnupg, keyrings and autostart folder.
DriveOptions userDriveOptions();

// $XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
std::filesystem::path documentsFolder(const std::filesystem::path& home);

class DriveMap {
  public:
    // C for the shared folder when it may be shared, then the listed mounts
    // of the mountinfo text that the options allow. When several mounts share a mount
    // point, the last one is the visible one.
    DriveMap(const DriveOptions& options, std::string_view mountInfo,
             const RemovableProbe& isRemovable);

    // This machine now: userDriveOptions(), /proc/self/mountinfo and the "removable"
    // flags of the block devices in sysfs.
    static DriveMap current();

    // Shares a folder for this launch: nothing to do when it lies inside a drive
    // already; otherwise it becomes the first free letter after C. False when the
    // folder may not be shared, does not exist, or no letter is left.
    bool addLaunchFolder(const std::filesystem::path& folder);

    const std::vector<Drive>& drives() const { return drives_; }
    // The drive of a letter in either case, or null.
    const Drive* drive(char letter) const;

    // "C1D4E5": letters with their type digits, at most 50 characters.
    std::string localDriveList() const;

    // The local path of "X:\dir\file", "X:/dir/file", "X:" or "\\tsclient\X\dir\file"
    // (letters and "tsclient" in either case). Empty for another form, an unknown
    // letter, or ".." leading out of the drive's folder.
    std::filesystem::path toLocal(std::string_view windowsPath) const;

    // "X:\dir\file" for a local path inside a drive's folder (the innermost drive
    // when their folders nest); a relative path counts from the current folder.
    // Empty when the path lies outside every drive, or when a name in it holds a
    // backslash, which the server would take for a separator.
    std::string toRemote(const std::filesystem::path& localPath) const;

    // toRemote() in the form the session's own drive redirection gives it:
    // "\\tsclient\X\dir\file". Empty where toRemote() is.
    std::string toTsclient(const std::filesystem::path& localPath) const;

  private:
    DriveOptions options_;
    std::vector<Drive> drives_;
};

}  // namespace zep::platform
