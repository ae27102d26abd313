/*
 * Packs files and folders into a zip archive with libzip, and unpacks an archive under a
 * destination folder, reporting to an optional progress listener. Zip walks each given path
 * without following links, names entries relative to a root through entryName, and leaves the
 * actual writing to zip_close while a libzip callback reports progress. UnZip works in two passes.
 * The first checks every entry name with safeParts, drops link entries, and sums declared sizes
 * against the cap. The second creates folders without crossing a link and streams each file
 * through one buffer, counting the bytes written.
 */
#include "platform/files/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <memory>
#include <set>

namespace zep::platform::files {
namespace fs = std::filesystem;
namespace {

// zip_discard frees the archive without writing anything, so an early return or a throw leaves no
// new archive written.
struct ArchiveCloser {
    void operator()(zip_t* archive) const {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// zip_strerror needs an archive; without one the message is just the word archive.
std::string errorOf(zip_t* archive) {
    return archive ? zip_strerror(archive) : "archive";
}

// The entry name of `path` under `root`, '/' separated; its own name when outside.
std::string entryName(const fs::path& path, const fs::path& root) {
    // With root /b/src, /b/src/docs/a.txt gives docs/a.txt. /x/y.txt gives ../../x/y.txt, whose
    // first step is "..", so it falls back to y.txt.
    const fs::path relative = root.empty() ? fs::path() : path.lexically_relative(root);
    fs::path name = relative;
    if (relative.empty() || *relative.begin() == "..") {
        name = path.filename();
    }
    return name.generic_string();
}

// Whether an entry name stays inside the destination; the name's parts (backslashes
// count as separators, as an archive from Windows may use them).
bool safeParts(const std::string& name, std::vector<std::string>& parts) {
    // Refuses an empty name, a leading slash or backslash, and a colon at index 1 such as
    // C:\evil.txt. parts is only appended to, so the caller passes it empty.
    if (name.empty() || name.find('\0') != std::string::npos || name[0] == '/' || name[0] == '\\' ||
        (name.size() >= 2 && name[1] == ':')) {
        return false;
    }
    std::string part;
    auto flush = [&]() {
        // A ".." anywhere fails the name. Empty parts from doubled or trailing separators and "."
        // parts are dropped, so "a//./b/" gives a and b.
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (const char c : name) {
        if (c == '/' || c == '\\') {
            if (!flush()) {
                return false;
            }
        } else {
            part += c;
        }
    }
    return flush();
}

bool isLinkEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // When the attributes cannot be read, the entry counts as not a link.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    // For Unix-made entries the upper 16 bits of the external attributes hold the file mode, which
    // is tested for the link type.
    return system == ZIP_OPSYS_UNIX && S_ISLNK((attributes >> 16) & 0xFFFF);
}

// libzip reports done as a fraction from 0 to 1, so 0.42 becomes 42. state is the listener
// registered with the callback, and it may be null.
void progressCallback(zip_t*, double done, void* state) {
    auto* self = static_cast<IZipProgress*>(state);
    if (self != nullptr) {
        self->SetProgress(static_cast<int>(done * 100));
    }
}

}  // namespace

void TDoZip::progress(int percent) {
    if (progress_ != nullptr) {
        progress_->SetProgress(percent);
    }
}

bool TDoZip::Zip(const std::vector<fs::path>& paths, const fs::path& archivePath,
                 const fs::path& root) {
    // Returns before Start, so an empty list shows no window.
    if (paths.empty()) {
        return false;
    }
    if (progress_ != nullptr) {
        progress_->Start("Zip: " + archivePath.filename().string());
    }
    int error = 0;
    Archive archive(zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        progress(100);
        throw ZipError("cannot create the archive");
    }
    std::error_code ec;
    // Kept so the archive is not packed into itself when it lies inside a folder being packed.
    const fs::path self = fs::weakly_canonical(archivePath, ec);
    std::size_t files = 0;
    std::set<std::string> names;
    auto addFile = [&](const fs::path& file) {
        if (fs::weakly_canonical(file, ec) == self) {
            return;  // the archive itself
        }
        const std::string name = entryName(file, root);
        // The names set drops a second path that maps to the same entry name, so only the first is
        // stored.
        if (name.empty() || !names.insert(name).second) {
            return;
        }
        // The file is read only when zip_close writes the archive. If the add fails, the source is
        // still the caller's, so it is freed here.
        zip_source_t* source = zip_source_file(archive.get(), file.c_str(), 0, -1);
        if (source == nullptr) {
            throw ZipError(errorOf(archive.get()));
        }
        if (zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            throw ZipError(errorOf(archive.get()));
        }
        ++files;
    };
    auto addFolder = [&](const fs::path& folder) {
        const std::string name = entryName(folder, root);
        // Folder keys carry a trailing slash in the set, so a folder and a file of the same name
        // do not block each other.
        if (!name.empty() && names.insert(name + "/").second) {
            zip_dir_add(archive.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
        }
    };
    try {
        for (const fs::path& path : paths) {
            const auto status = fs::symlink_status(path, ec);
            // A given path that is a link, or that cannot be examined, is skipped without failing.
            if (ec || fs::is_symlink(status)) {
                continue;
            }
            if (fs::is_directory(status)) {
                addFolder(path);
                for (auto it = fs::recursive_directory_iterator(
                         path, fs::directory_options::skip_permission_denied, ec);
                     !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                    // symlink_status keeps a link from counting as a folder or a regular file, so
                    // links found inside folders are left out.
                    const auto entry = it->symlink_status(ec);
                    if (fs::is_directory(entry)) {
                        addFolder(it->path());
                    } else if (fs::is_regular_file(entry)) {
                        addFile(it->path());
                    }
                }
            } else if (fs::is_regular_file(status)) {
                addFile(path);
            }
        }
        // Leaving here lets the closer discard the archive, so no archive file is written.
        if (files == 0) {
            progress(100);
            return false;  // the archive is discarded
        }
        // Registered just before close because zip_close does all the reading and writing. The
        // 0.01 step calls back on about each percent.
        zip_register_progress_callback_with_state(archive.get(), 0.01, &progressCallback, nullptr,
                                                  progress_);
        // zip_close frees the archive only on success, so the handle is released only after that.
        // On failure the closer discards it.
        if (zip_close(archive.get()) != 0) {
            throw ZipError(errorOf(archive.get()));
        }
        (void)archive.release();
    } catch (...) {
        // The window is closed before the error goes on to the caller.
        progress(100);
        throw;
    }
    progress(100);
    return true;
}

bool TDoZip::UnZip(const fs::path& archivePath, const fs::path& destination) {
    if (progress_ != nullptr) {
        progress_->Start("UnZip: " + archivePath.filename().string());
    }
    // The destructor sends 100 on every exit after Start, including returns and throws.
    struct Done {
        TDoZip* self;
        ~Done() { self->progress(100); }
    } done{this};

    int error = 0;
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &error));
    if (!archive) {
        throw ZipError("cannot open the archive");
    }
    std::error_code ec;
    // canonical resolves links in the destination, so base is a real existing directory and the
    // later checks start from it.
    const fs::path base = fs::canonical(destination, ec);
    if (ec || !fs::is_directory(base)) {
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // An archive with more entries than kMaxUnpackEntries is refused before any name is read.
    if (count < 0 || static_cast<std::uint64_t>(count) > kMaxUnpackEntries) {
        return false;
    }
    // First every name and the declared total: a bad entry fails the archive before
    // anything is written.
    struct Entry {
        zip_uint64_t index;
        std::vector<std::string> parts;
        bool folder;
    };
    std::vector<Entry> entries;
    std::uint64_t declared = 0;
    // No file is written in this pass, so a bad name or an exceeded cap leaves the destination
    // untouched.
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            throw ZipError(errorOf(archive.get()));
        }
        Entry entry{i, {}, false};
        const std::string name = stat.name;
        if (!safeParts(name, entry.parts)) {
            return false;
        }
        // Link entries and names that reduce to nothing, such as "./", are skipped rather than
        // refused.
        if (isLinkEntry(archive.get(), i) || entry.parts.empty()) {
            continue;
        }
        entry.folder = name.back() == '/' || name.back() == '\\';
        // Only files add to the total. With a cap of 5000, two 3000-byte files reach 6000 at the
        // second entry and the archive is refused.
        if (!entry.folder && (stat.valid & ZIP_STAT_SIZE)) {
            declared += stat.size;
            if (declared > unpackCap_) {
                return false;
            }
        }
        entries.push_back(std::move(entry));
    }

    // Creates the folders of `parts` (all but the last unless `all`) below base, never
    // through a link; the folder, or empty when the way is blocked.
    auto makeFolders = [&](const std::vector<std::string>& parts, bool all) -> fs::path {
        // parts is never empty here, since the first pass drops such entries. For docs, deep,
        // b.bin with all false, base/docs and base/docs/deep are made.
        fs::path at = base;
        const std::size_t n = all ? parts.size() : parts.size() - 1;
        for (std::size_t i = 0; i < n; ++i) {
            at /= parts[i];
            const auto status = fs::symlink_status(at, ec);
            if (fs::is_directory(status)) {
                continue;
            }
            // Anything other than a real folder at a step blocks the way, including a link, since
            // symlink_status does not follow it. The entry is then skipped, not failed.
            if (fs::exists(status) || !fs::create_directory(at, ec) || ec) {
                return {};
            }
        }
        return at;
    };

    std::uint64_t written = 0;
    std::size_t extracted = 0;
    std::vector<char> buffer(64 * 1024);
    for (const Entry& entry : entries) {
        if (entry.folder) {
            (void)makeFolders(entry.parts, true);
            continue;
        }
        const fs::path folder = makeFolders(entry.parts, false);
        if (folder.empty()) {
            continue;
        }
        const fs::path target = folder / entry.parts.back();
        std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(archive.get(), entry.index, 0));
        if (!in) {
            throw ZipError(errorOf(archive.get()));
        }
        // O_NOFOLLOW makes the open fail when a link stands at target, so nothing is written
        // through it. The mode is still narrowed by the umask.
        const int fd =
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            continue;  // a folder or a link stands there: left alone
        }
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
            if (n < 0) {
                ::close(fd);
                throw ZipError("archive entry cannot be read");
            }
            if (n == 0) {
                break;
            }
            // written is counted over all entries, so the cap also stops an archive whose actual
            // data exceeds its declared sizes.
            written += static_cast<std::uint64_t>(n);
            if (written > unpackCap_) {
                ok = false;
                break;
            }
            const char* p = buffer.data();
            zip_int64_t left = n;
            // Loops on short writes until the whole chunk is written. A zero or failed write ends
            // the entry as failed.
            while (left > 0) {
                const ssize_t w = ::write(fd, p, static_cast<std::size_t>(left));
                if (w <= 0) {
                    ok = false;
                    break;
                }
                p += w;
                left -= w;
            }
            if (!ok) {
                break;
            }
            if (declared > 0) {
                // Held at 99, so only Done sends 100. For example, 50000 written of 100000
                // declared gives 50.
                progress(static_cast<int>(std::min<std::uint64_t>(99, written * 100 / declared)));
            }
        }
        ::close(fd);
        if (!ok) {
            // Only the partial file is removed. Files extracted before it stay.
            fs::remove(target, ec);
            return false;
        }
        ++extracted;
    }
    // An archive holding only folders, or only skipped entries, returns false.
    return extracted > 0;
}

}  // namespace zep::platform::files
