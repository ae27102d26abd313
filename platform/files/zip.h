#pragma once
// TDoZip: zip archives for the shared-directory transfer (libzip).
//
// Packing stores files and folders relative to a root folder, recursing into folders,
// hidden files included, symbolic links not followed (a link is left out). Unpacking
// is confined to its destination:
//  - every entry name is checked before anything is written: an absolute name, a drive
//    letter, a ".." step or a NUL fails the whole archive, so a hostile archive writes
//    nothing at all;
//  - symbolic-link entries are skipped; files are created without following a link
//    that already stands at their place;
//  - the extracted total is capped (declared sizes and the bytes actually written), so
//    an archive that expands beyond the cap stops there and fails.
//
// Progress goes to an IZipProgress (the progress window), called on the caller's
// thread while the work runs. Errors of the archive library throw ZipError.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zep::platform::files {

class ZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class IZipProgress {
  public:
    virtual ~IZipProgress() = default;
    // Sets the label and the caption, and shows the window.
    virtual void Start(const std::string& tip) = 0;
    // 0 to 100; at 100 the window closes.
    virtual void SetProgress(int percent) = 0;
};

inline constexpr std::uint64_t kDefaultUnpackCap = std::uint64_t{4} << 30;
inline constexpr std::size_t kMaxUnpackEntries = 100000;

class TDoZip {
  public:
    // `progress` may be null.
    explicit TDoZip(IZipProgress* progress, std::uint64_t unpackCap = kDefaultUnpackCap)
        : progress_(progress), unpackCap_(unpackCap) {}

    // Packs `paths` (files, or folders packed with their contents) into `archive`,
    // names relative to `root` (a path outside it is stored by its own name). False
    // for an empty list, and when no file was packed.
    bool Zip(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& archive,
             const std::filesystem::path& root);
    // True when at least one file was extracted; false for a refused archive.
    bool UnZip(const std::filesystem::path& archive, const std::filesystem::path& destination);

  private:
    void progress(int percent);

    IZipProgress* progress_;
    std::uint64_t unpackCap_;
};

}  // namespace zep::platform::files
