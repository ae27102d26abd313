#pragma once
// The diagnostic log of the session side (ZepClient, ZepDirLink, ZepPrintLink).
//
// Each deliverable writes plain lines, "yyyy-mm-dd hh:nn:ss " in local time, the text
// and CR LF, to its own file. Which lines are written is decided by categories that a
// debug switch value turns on at start: "all" (any case) turns on every category of
// the deliverable; otherwise the value is a comma list (commas or blanks separate
// items, quotes hold either) of category names compared without regard to case, and
// unknown names are ignored. write() does not look at the categories: callers test
// theirs first, except for caught exceptions, which are always reported.
//
// A file that has reached the size limit (kDefaultLogLimit) is renamed to the same
// name with ".1" appended (replacing an older one) before the next line, which starts
// a new file: the log never holds more than twice the limit on disk. Callers never
// write passwords or what the user types.
//
// A write that fails (full disk, unwritable folder, no path at all) is dropped
// silently. The log is called from exception handlers and channel receive paths,
// where an error of its own would turn a harmless diagnostic into a crash.
//
// Every write takes a lock, so lines from several threads never interleave; the
// channel libraries' receive paths are not bound to one thread. The process-wide log
// of a deliverable is debugLog(deliverable); the libraries share the process with
// ZepClient and each keeps its own file and categories.
//
// Where the switch value and the file come from is the platform's business
// (platform/base/debugswitches.h); this unit gets both handed in.

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace zep::log {

inline constexpr std::uintmax_t kDefaultLogLimit = 8u << 20;

enum class Deliverable { ZepClient, ZepDirLink, ZepPrintLink };

enum class Category { Main, Shell, Sml, Speed, CCPrintMain };
inline constexpr size_t kCategoryCount = 5;

enum class WriteMethod {
    // Open for appending (created when missing), write the line, close.
    AppendLine,
    // Read the whole file as lines (when it exists), add the line, save all lines.
    RewriteFile,
};

// What distinguishes the deliverables' logs.
struct DebugLogSettings {
    const char* logFileName;      // file name in the log folder
    const char* switchValueName;  // name of the debug switch value
    std::span<const Category> categories;
    WriteMethod writeMethod;
    bool deleteAtStart;  // each run starts with a new file
};

const DebugLogSettings& debugLogSettings(Deliverable deliverable);

// The name a switch value uses for a category ("Main", "CCPrintMain", ...).
std::string_view categoryName(Category category);

// "yyyy-mm-dd hh:nn:ss " for a broken-down local time.
std::string formatLogStamp(const std::tm& local);

class DebugLog {
  public:
    explicit DebugLog(Deliverable deliverable);
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Start-up: sets the categories from the switch value, remembers the file and, for
    // ZepClient, deletes the previous run's file. May be called again (tests).
    void start(std::filesystem::path logFile, std::string_view switchValue);

    // True when the category was switched on at start; categories of other
    // deliverables are never on.
    bool enabled(Category category) const;

    // Writes one line with the current local time. Never throws.
    void write(std::string_view text) noexcept;

    // Bytes a file may reach before it is set aside (tests use small limits).
    void setSizeLimit(std::uintmax_t bytes) { sizeLimit_.store(bytes); }

    Deliverable deliverable() const { return deliverable_; }
    std::filesystem::path logFile() const;

  private:
    void writeLocked(const std::string& line);

    const Deliverable deliverable_;
    std::array<std::atomic<bool>, kCategoryCount> flags_{};
    mutable std::mutex mutex_;  // guards file_ and the file itself
    std::filesystem::path file_;
    std::atomic<std::uintmax_t> sizeLimit_{kDefaultLogLimit};
};

// The process-wide log of a deliverable, all categories off and no file until it is
// started (see zep::platform::initDebugLog).
DebugLog& debugLog(Deliverable deliverable);

}  // namespace zep::log
