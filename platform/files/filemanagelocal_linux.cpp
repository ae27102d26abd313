/*
 * Carries out the shared-directory operations with Linux system calls. Each public method first
 * passes its Windows path through confine, which maps it with the DriveMap, resolves it with
 * weakly_canonical and checks that it lies under the drive's canonical root. When confine gives
 * nothing, the method returns its failure value. Reads and writes then open the path with
 * O_NOFOLLOW and check the type of the opened descriptor. Listings fill TQVTFileInfo records
 * through DesktopFiles and clamp sizes to 32 bits. Pack and Unpack hand confined paths to zip_ and
 * rethrow ZipError as TransError.
 */
#include "platform/base/fd.h"
#include "platform/files/filemanagelocal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/shell/process.h"

namespace zep::platform::files {
namespace fs = std::filesystem;
using dirlink::TQVTFileInfo;
using dirlink::TransError;

namespace {

// Saturates rather than wraps: 3 GiB (3221225472) becomes 2147483647.
std::int32_t clampInt32(std::uint64_t value) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, INT32_MAX));
}

// Whether `path` is `root` or lies below it (both resolved).
bool inside(const fs::path& path, const fs::path& root) {
    // Paths are compared by whole components, so /srv/ab is not inside /srv/a even though the
    // strings share a prefix; a path shorter than the root fails the end check.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) {
            continue;  // a trailing separator
        }
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return true;
}

// A writable regular file named "a.txt" sets none of the three bits and gets kAttrArchive alone,
// while a writable ".cfg" gets only kAttrHidden.
std::int32_t attributesOf(const std::string& name, const struct stat& st) {
    std::int32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes |= dirlink::kAttrDirectory;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        attributes |= dirlink::kAttrReadOnly;
    }
    if (!name.empty() && name[0] == '.') {
        attributes |= dirlink::kAttrHidden;
    }
    return attributes == 0 ? dirlink::kAttrArchive : attributes;
}

// Opens a regular file for reading; throws when it cannot.
int openForReading(const fs::path& path) {
    // O_NOFOLLOW makes the open fail when the final component is a link, even one that appeared
    // after confine resolved the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw TransError("cannot open " + path.string());
    }
    struct stat st {};
    // The check is made on the opened descriptor, so it applies to the very file that was opened;
    // a directory or device is closed and refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw TransError("not a file: " + path.string());
    }
    return fd;
}

// Deletes a folder tree without following links; false when anything stayed.
bool deleteTree(const fs::path& folder) {
    std::error_code ec;
    bool all = true;
    // Each entry's kind comes from lstat, so links, including links to folders, are removed as
    // links and their targets are left alone.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The recursive call comes first, so it still runs after an earlier failure, and one
            // kept file marks the whole tree as incomplete.
            all = deleteTree(entry) && all;
        } else if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
            all = false;  // read-only: kept
        } else if (::unlink(entry.c_str()) != 0) {
            all = false;
        }
    }
    if (ec) {
        return false;
    }
    // rmdir fails when anything was kept, so a read-only file leaves its folder and every folder
    // above it in place; a listing error returns false without trying.
    return ::rmdir(folder.c_str()) == 0 && all;
}

void countTree(const fs::path& folder, std::uint64_t& count, std::uint64_t& size, int depth) {
    // Descent stops after 256 levels, and deeper files are not counted.
    if (depth > 256) {
        return;
    }
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        // Links are skipped, so neither files they lead to nor link loops are counted.
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            countTree(it->path(), count, size, depth + 1);
        } else {
            ++count;
            size += static_cast<std::uint64_t>(st.st_size);
        }
    }
}

}  // namespace

dirlink::SystemTime systemTimeUtc(std::int64_t seconds, std::int64_t nanoseconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // Outside the years 1601 to 30827 the result is an all-zero SYSTEMTIME; the check comes before
    // the narrowing casts, so the year fits 16 bits.
    if (::gmtime_r(&t, &utc) == nullptr || utc.tm_year + 1900 < 1601 ||
        utc.tm_year + 1900 > 30827) {
        return {};
    }
    // Months move from gmtime's 0-based count to 1-based, and the weekday keeps 0 as Sunday.
    // Nanoseconds become milliseconds clamped to 0..999, so 123456789 gives 123.
    return {static_cast<std::uint16_t>(utc.tm_year + 1900),
            static_cast<std::uint16_t>(utc.tm_mon + 1),
            static_cast<std::uint16_t>(utc.tm_wday),
            static_cast<std::uint16_t>(utc.tm_mday),
            static_cast<std::uint16_t>(utc.tm_hour),
            static_cast<std::uint16_t>(utc.tm_min),
            static_cast<std::uint16_t>(utc.tm_sec),
            static_cast<std::uint16_t>(std::clamp<std::int64_t>(nanoseconds / 1000000, 0, 999))};
}

TFileManageLocal::TFileManageLocal(DriveMap drives, IZipProgress* progress, std::uint64_t unpackCap)
    : drives_(std::move(drives)), zip_(progress, unpackCap) {}

std::optional<fs::path> TFileManageLocal::confine(const std::string& windowsPath) const {
    // A path without a drive letter and colon, such as "Docs\a.txt", is refused before the map is
    // asked.
    if (windowsPath.size() < 2 || windowsPath[1] != ':') {
        return std::nullopt;
    }
    const Drive* drive = drives_.drive(windowsPath[0]);
    const fs::path local = drives_.toLocal(windowsPath);
    if (drive == nullptr || local.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    // The root is resolved the same way as the path, so both sides of the inside check compare
    // alike; a root that no longer exists refuses every path on its drive.
    const fs::path root = fs::canonical(drive->root, ec);
    if (ec) {
        return std::nullopt;
    }
    // weakly_canonical resolves links in the part that exists and normalises the rest by text, so
    // a file or folder that does not exist yet can still be confined for CreateFolder, WriteBlock
    // or a rename target.
    const fs::path resolved = fs::weakly_canonical(local, ec);
    if (ec || !inside(resolved, root)) {
        return std::nullopt;
    }
    return resolved;
}

bool TFileManageLocal::isDriveRoot(const fs::path& local) const {
    std::error_code ec;
    for (const Drive& drive : drives_.drives()) {
        // The error code is not checked: a root that cannot be resolved gives an empty path, which
        // never equals a confined path.
        if (fs::canonical(drive.root, ec) == local) {
            return true;
        }
    }
    return false;
}

std::string TFileManageLocal::ParentFolder(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    if (path == dirlink::kMyComputer) {
        return dirlink::kMyComputer;
    }
    const auto local = confine(path);
    std::error_code ec;
    // Files, paths that cannot be confined and drive roots all lead up to My Computer.
    if (!local || !fs::is_directory(*local, ec) || isDriveRoot(*local)) {
        return dirlink::kMyComputer;
    }
    // The local parent is mapped back to Windows form; an empty answer from the map also falls
    // back to My Computer.
    const std::string parent = drives_.toRemote(local->parent_path());
    return parent.empty() ? std::string(dirlink::kMyComputer) : parent;
}

bool TFileManageLocal::CreateFolder(const std::string& path) {
    const auto local = confine(path);
    // Only the last component is created: mkdir fails when the parent is missing or the name
    // exists, and the process umask narrows 0777.
    return local && ::mkdir(local->c_str(), 0777) == 0;
}

bool TFileManageLocal::DeleteFolderTree(const std::string& path) {
    const auto local = confine(path);
    // A drive root is never deleted, even though confine accepts it.
    if (!local || isDriveRoot(*local)) {
        return false;
    }
    struct stat st {};
    // A path that is not a folder gives false here rather than being removed.
    if (::lstat(local->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return deleteTree(*local);
}

bool TFileManageLocal::FolderExists(const std::string& path) {
    if (path == dirlink::kMyComputer) {
        return true;
    }
    const auto local = confine(path);
    std::error_code ec;
    return local && fs::is_directory(*local, ec);
}

void TFileManageLocal::CountFiles(const std::string& path, std::int32_t& count,
                                  std::int32_t& size) {
    // The outputs are zeroed first, so a path that cannot be confined reports no files and no
    // bytes.
    count = 0;
    size = 0;
    const auto local = confine(path);
    if (!local) {
        return;
    }
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    countTree(*local, files, bytes, 0);
    count = clampInt32(files);
    size = clampInt32(bytes);
}

bool TFileManageLocal::DeleteFile(const std::string& path) {
    const auto local = confine(path);
    struct stat st {};
    // Folders are refused, and so are read-only files, meaning those whose owner write bit is
    // cleared.
    if (!local || ::lstat(local->c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
        (st.st_mode & S_IWUSR) == 0) {
        return false;
    }
    return ::unlink(local->c_str()) == 0;
}

bool TFileManageLocal::RenameFile(const std::string& oldPath, const std::string& newPath) {
    const auto from = confine(oldPath);
    const auto to = confine(newPath);
    // Both ends must be confined, and a drive root cannot be moved.
    if (!from || !to || isDriveRoot(*from)) {
        return false;
    }
    // An existing target is not replaced.
    return ::renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE) == 0;
}

bool TFileManageLocal::FileExists(const std::string& path) {
    const auto local = confine(path);
    std::error_code ec;
    return local && fs::is_regular_file(*local, ec);
}

std::int32_t TFileManageLocal::FileSize(const std::string& path) {
    const auto local = confine(path);
    if (!local) {
        return 0;
    }
    // A path that cannot be confined gives 0, but a confined path that is missing or not a regular
    // file throws TransError from openForReading.
    const Fd fd(openForReading(*local));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        throw TransError("cannot read the size");
    }
    return clampInt32(static_cast<std::uint64_t>(st.st_size));
}

void TFileManageLocal::ReadBlock(const std::string& path, std::int32_t offset,
                                 std::string& buffer) {
    buffer.clear();
    const auto local = confine(path);
    if (!local || offset < 0) {
        return;
    }
    const Fd fd(openForReading(*local));
    // At most kBlockSize bytes are read from offset. The loop runs because pread may return fewer
    // bytes than asked. End of file or an error stops it, and the buffer is cut to what arrived,
    // so an offset past the end gives an empty buffer.
    buffer.resize(dirlink::kBlockSize);
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::pread(fd.get(), buffer.data() + got, buffer.size() - got,
                                  static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    buffer.resize(got);
}

bool TFileManageLocal::WriteBlock(const std::string& path, std::int32_t offset,
                                  const std::string& data) {
    const auto local = confine(path);
    if (!local || offset < 0 || data.size() > static_cast<std::size_t>(dirlink::kBlockSize)) {
        return false;
    }
    // O_CREAT without O_TRUNC creates a missing file but keeps existing bytes outside the written
    // range, so blocks can arrive in any order. A failed open throws, while a non-regular file
    // found after opening returns false.
    const int raw = ::open(local->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0) {
        throw TransError("cannot open or create " + local->string());
    }
    const Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    std::size_t done = 0;
    // pwrite may write less than asked, so the loop goes on from where it stopped; a zero or
    // negative return fails the block, possibly after part of it was written.
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd.get(), data.data() + done, data.size() - done,
                                   static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TFileManageLocal::OpenFile(const std::string& path) {
    const auto local = confine(path);
    struct stat st {};
    // stat follows links, and an execute bit for owner, group or others refuses the file before
    // its type is looked at.
    if (!local || ::stat(local->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return false;
    }
    // A file without execute bits is still refused when its detected type is, or inherits from, a
    // program type.
    if (desktop_.isProgramType(desktop_.mimeType(*local))) {
        return false;
    }
    return static_cast<bool>(shell::openWithDesktop(local->string()));
}

std::vector<TQVTFileInfo> TFileManageLocal::listDrives() {
    std::vector<TQVTFileInfo> list;
    for (const Drive& drive : drives_.drives()) {
        TQVTFileInfo info;
        // A drive's path is its letter, a colon and a backslash, for example "C:\".
        info.Path = std::string{drive.letter, ':', '\\'};
        std::string icon = "drive-harddisk";
        switch (drive.type) {
            case DriveType::Fixed:
                info.Attributes = dirlink::kDriveFixed;
                break;
            case DriveType::Removable:
                info.Attributes = dirlink::kDriveRemovable;
                icon = "drive-removable-media";
                break;
            case DriveType::Network:
                info.Attributes = dirlink::kDriveNetwork;
                icon = "folder-remote";
                break;
            case DriveType::Optical:
                info.Attributes = dirlink::kDriveOptical;
                icon = "drive-optical";
                break;
            case DriveType::RamDisk:
                // This continue applies to the for loop, so RAM disks get no entry at all.
                continue;  // never listed
        }
        std::string label = drive.root.filename().string();
        // A root such as "/" has no file name, so the whole root path becomes the label.
        if (label.empty()) {
            label = drive.root.string();
        }
        info.Name = label + " (" + drive.letter + ":)";
        info.TypeName = desktop_.typeName("inode/mount-point");
        struct statvfs vfs {};
        if (drive.type == DriveType::Fixed && ::statvfs(drive.root.c_str(), &vfs) == 0) {
            // f_frsize is the unit for the block counts, with f_bsize used only when it is zero.
            // Sizes are in MiB: a 100 GiB drive shifted right by 20 gives 102400.
            const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
            info.Size = clampInt32(vfs.f_blocks * unit >> 20);
            const auto freeMiB = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(vfs.f_bavail * unit >> 20, UINT32_MAX));
            // Free MiB travels in the first two Time fields, high half first: 100000 MiB (0x186A0)
            // gives Time[0] = 1 and Time[1] = 0x86A0.
            info.Time[0] = static_cast<std::uint16_t>(freeMiB >> 16);
            info.Time[1] = static_cast<std::uint16_t>(freeMiB & 0xFFFF);
        }
        info.Icon = desktop_.iconNamed(icon);
        list.push_back(std::move(info));
    }
    return list;
}

std::vector<TQVTFileInfo> TFileManageLocal::ListFolder(const std::string& path) {
    if (path == dirlink::kMyComputer) {
        SetCurrentFolder(path);
        return listDrives();
    }
    const auto local = confine(path);
    std::error_code ec;
    if (!local || !fs::is_directory(*local, ec)) {
        return {};
    }
    // The current folder is set only once the path is known to be a listable folder, so a failed
    // listing keeps the previous one.
    SetCurrentFolder(path);
    // confine succeeded, so the drive exists; link targets below are checked against its canonical
    // root.
    const fs::path root = fs::canonical(drives_.drive(path[0])->root, ec);
    // Exactly one backslash ends up between folder and entry, so "C:\Docs" and "C:\Docs\" both
    // give "C:\Docs\a.txt".
    std::string prefix = path;
    if (prefix.back() != '\\') {
        prefix += '\\';
    }
    std::vector<TQVTFileInfo> folders;
    std::vector<TQVTFileInfo> others;
    for (fs::directory_iterator it(*local, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find('\\') != std::string::npos) {
            continue;  // the server would read a separator
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) {
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link is listed as what it points to, when that stays in the drive.
            std::error_code linkError;
            // canonical resolves the whole chain of links, so a dangling link is dropped. The stat
            // then overwrites st, so the entry's attributes, size and time describe the target.
            const fs::path target = fs::canonical(it->path(), linkError);
            if (linkError || !inside(target, root) || ::stat(target.c_str(), &st) != 0) {
                continue;
            }
        }
        TQVTFileInfo info;
        info.Path = prefix + name;
        info.Name = name;
        info.Attributes = attributesOf(name, st);
        info.Size = S_ISDIR(st.st_mode) ? 0 : clampInt32(static_cast<std::uint64_t>(st.st_size));
        info.Time = systemTimeUtc(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        const std::string mime =
            S_ISDIR(st.st_mode) ? std::string("inode/directory") : desktop_.mimeType(it->path());
        info.TypeName = desktop_.typeName(mime);
        info.Icon = desktop_.iconForType(mime);
        (S_ISDIR(st.st_mode) ? folders : others).push_back(std::move(info));
    }
    // Folders come first, then everything else; each group keeps the order of the directory
    // iterator and is not sorted.
    for (TQVTFileInfo& info : others) {
        folders.push_back(std::move(info));
    }
    return folders;
}

bool TFileManageLocal::Pack(const std::vector<std::string>& paths, const std::string& archive) {
    const auto target = confine(archive);
    if (!target || paths.empty()) {
        return false;
    }
    std::vector<fs::path> locals;
    for (const std::string& path : paths) {
        const auto local = confine(path);
        if (!local) {
            return false;  // one path out of the drives refuses the whole request
        }
        locals.push_back(*local);
    }
    fs::path root;
    // The current folder goes to Zip as the root when it can be confined; otherwise an empty path
    // is passed.
    if (const auto current = confine(CurrentFolder())) {
        root = *current;
    }
    try {
        return zip_.Zip(locals, *target, root);
    } catch (const ZipError& error) {
        throw TransError(error.what());
    }
}

bool TFileManageLocal::Unpack(const std::string& archive, const std::string& destination) {
    const auto source = confine(archive);
    const auto target = confine(destination);
    if (!source || !target) {
        return false;
    }
    try {
        return zip_.UnZip(*source, *target);
    } catch (const ZipError& error) {
        throw TransError(error.what());
    }
}

}  // namespace zep::platform::files
