// Re-protection of the secrets stored in the data folder's INI files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include "common/text/hex.h"
#include "platform/secrets/secrets.h"

namespace zep::platform {

namespace {

namespace fs = std::filesystem;

// 1 MiB; larger files are skipped, as they cannot be ours.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;
// Directories at depth 4 are visited but not entered, so files at most five levels below the
// folder are read.
constexpr int kMaxDepth = 4;
// The smallest blob: header, nonce and tag around no cipher text.
constexpr size_t kMinBlobDigits = 2 * 38;

// Case-insensitive, so "Farm.INI" matches as well.
bool isIni(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".ini";
}

// O_NOFOLLOW refuses a symbolic link as the last component. Only regular files owned by the
// effective user and no larger than 1 MiB are read, and mode is set only for those. A short read
// keeps what was read.
std::optional<std::string> readSmallFile(const fs::path& file, mode_t& mode) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        static_cast<std::uintmax_t>(st.st_size) <= kMaxFileSize) {
        mode = st.st_mode & 07777;
        std::string data(static_cast<size_t>(st.st_size), '\0');
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            // A read interrupted by a signal is retried; end of file or an error stops the loop.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        data.resize(done);
        text = std::move(data);
    }
    ::close(fd);
    return text;
}

// The whole new text under a private name in the same folder, with the file's mode
// from the start, flushed, then renamed over the old one.
bool replaceFile(const fs::path& file, std::string_view text, mode_t mode) {
    // 8 random bytes give a 16-digit hex suffix. O_EXCL makes a name clash fail instead of reusing
    // an existing file.
    std::array<unsigned char, 8> salt{};
    RAND_bytes(salt.data(), salt.size());
    const fs::path temp =
        file.string() + ".rekey-" +
        text::HexEncodeLower(std::string_view(reinterpret_cast<const char*>(salt.data()), 8));
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    while (ok && !text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            text.remove_prefix(static_cast<size_t>(n));
        }
    }
    // Flushed before the rename, so the name never points to a file whose data was not written.
    ok = ok && ::fsync(fd) == 0;
    // The descriptor is closed even after an earlier failure.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    // On failure only the temporary file is removed, and the original stays as it was.
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

// Each "name=value" line whose value is the hex text of a blob that `convert`
// replaces. Line ends and everything else stay byte for byte.
void rewriteText(std::string& text, const BlobConverter& convert, bool& changed) {
    // Works line by line; the value is what follows the first '=' on the line, with blanks trimmed
    // on both sides and a trailing CR dropped.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const size_t eq = text.find('=', pos);
        if (eq != std::string::npos && eq < end) {
            size_t first = eq + 1;
            size_t last = end;
            while (first < last && (text[first] == ' ' || text[first] == '\t')) {
                ++first;
            }
            while (last > first &&
                   (text[last - 1] == '\r' || text[last - 1] == ' ' || text[last - 1] == '\t')) {
                --last;
            }
            const std::string_view value(text.data() + first, last - first);
            // 76 digits (38 bytes) is the shortest blob, so shorter values are not decoded.
            if (value.size() >= kMinBlobDigits) {
                if (const auto blob = text::HexDecodeExact(value)) {
                    if (const auto replaced = convert(*blob)) {
                        const std::string hex = text::HexEncode(*replaced);
                        text.replace(first, last - first, hex);
                        // Shifts end by the change in length. For example, a 76-digit value
                        // replaced by 80 digits moves end forward by 4, so the next line starts in
                        // the right place.
                        end = end - (last - first) + hex.size();
                        changed = true;
                    }
                }
            }
        }
        pos = end + 1;
    }
}

}  // namespace

// Returns true when there is no folder to walk. It returns false when iteration fails or any
// rewrite fails, and the walk continues past a file that failed.
bool reprotectIniFiles(const fs::path& folder, const BlobConverter& convert) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, ec))) {
        return true;  // nothing stored
    }
    bool ok = true;
    // No options, so symbolic links to directories are not followed.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) {
        return false;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            return false;
        }
        if (it.depth() >= kMaxDepth) {
            it.disable_recursion_pending();
        }
        const fs::file_status st = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(st) || !isIni(it->path())) {
            continue;
        }
        mode_t mode = 0600;
        auto text = readSmallFile(it->path(), mode);
        if (!text) {
            continue;  // not ours or too large: it holds no secret of ours
        }
        bool changed = false;
        rewriteText(*text, convert, changed);
        // A file is written back only when one of its values was replaced.
        if (changed && !replaceFile(it->path(), *text, mode)) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace zep::platform
