/*
 * Implements the per-deliverable debug log. start turns the switch value into atomic category
 * flags, using only the categories the deliverable's settings list, and remembers the file. write
 * stamps the text outside the lock, then under the mutex moves a full file aside to ".1" and
 * appends or rewrites according to the settings. Every file operation reports errors through error
 * codes or stream state, and write swallows the rest, so a failed write is simply lost. debugLog
 * hands out one function-static instance per deliverable.
 */
#include "common/log/UnitDebug.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/ini/commalist.h"

namespace zep::log {
namespace fs = std::filesystem;

namespace {

// enabled can only ever be true for categories listed here, since start looks at no others.
constexpr Category kClientCategories[] = {Category::Main, Category::Shell, Category::Sml,
                                          Category::Speed};
constexpr Category kLinkCategories[] = {Category::CCPrintMain};

// ZepDirLink answers to the same switch value as ZepPrintLink: both are switched
// together.
const DebugLogSettings kSettings[] = {
    {"ZepClient.log", "ZepClient", kClientCategories, WriteMethod::AppendLine, true},
    {"ZepDirLink.log", "ZepPrintLink", kLinkCategories, WriteMethod::RewriteFile, false},
    {"ZepPrintLinkDll.log", "ZepPrintLink", kLinkCategories, WriteMethod::RewriteFile, false},
};

// Only ASCII letters are folded; any other byte must match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r: the plain localtime shares one buffer with every other thread.
    if (!localtime_r(&now, &local)) {
        // On failure the zeroed tm still gives a well-formed stamp: year 0+1900, month 0+1 and day
        // 0 give "1900-01-00 00:00:00 ".
        local = std::tm{};
    }
    return formatLogStamp(local);
}

// Lines as a text editor sees them: CR LF, LF and CR each end a line, and a last line
// without an ending still counts.
std::vector<std::string> splitLines(const std::string& text) {
    // For "a\r\nb\rc\n\nd" the result is "a", "b", "c", "", "d". An ending at the very end adds no
    // empty line, and empty text gives no lines.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        // CR counts as part of CR LF only when LF follows directly, so CR CR LF ends two lines.
        pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

void appendLine(const fs::path& file, const std::string& line) {
    // The file is opened for each line; when it cannot be opened the line is dropped.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (out) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.flush();
    }
}

// The whole file, or nullopt when it exists but cannot be read.
std::optional<std::string> readExisting(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // The type is tested before ec, so a missing file counts as empty and the first write creates
    // it.
    if (status.type() == fs::file_type::not_found) {
        return std::string();
    }
    if (ec || status.type() != fs::file_type::regular) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() marks a real read error; reaching the end of the file only sets eof and fail.
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

void rewriteFile(const fs::path& file, const std::string& line) {
    // A file that cannot be read is left alone rather than replaced by the new line.
    const std::optional<std::string> old = readExisting(file);
    if (!old) {
        return;
    }
    // Every earlier line is saved again with CR LF. For old text "unix\nlast" and a new line "S
    // new\r\n", the file becomes "unix\r\nlast\r\nS new\r\n".
    std::string all;
    all.reserve(old->size() + line.size() + 2);
    for (const std::string& existing : splitLines(*old)) {
        all += existing;
        all += "\r\n";
    }
    all += line;
    // The file is truncated only after it has been read, and only if it opens.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(all.data(), static_cast<std::streamsize>(all.size()));
        out.flush();
    }
}

}  // namespace

const DebugLogSettings& debugLogSettings(Deliverable deliverable) {
    // The table is indexed by the enum's value, so its rows must stay in the order of Deliverable.
    return kSettings[static_cast<size_t>(deliverable)];
}

std::string_view categoryName(Category category) {
    switch (category) {
        case Category::Main:
            return "Main";
        case Category::Shell:
            return "Shell";
        case Category::Sml:
            return "Sml";
        case Category::Speed:
            return "Speed";
        case Category::CCPrintMain:
            return "CCPrintMain";
    }
    // A value outside the enum gives an empty name, which no non-empty item matches.
    return {};
}

// tm_year counts from 1900 and tm_mon from 0, so a year field of 124 with month 0 prints
// "2024-01".
std::string formatLogStamp(const std::tm& local) {
    char buffer[96];
    const int n =
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

DebugLog::DebugLog(Deliverable deliverable) : deliverable_(deliverable) {}

void DebugLog::start(fs::path logFile, std::string_view switchValue) {
    const DebugLogSettings& settings = debugLogSettings(deliverable_);
    // The flags are worked out before the lock is taken and then stored as a whole set, so a
    // second start replaces the earlier set rather than adding to it.
    std::array<bool, kCategoryCount> on{};
    if (equalsIgnoreCase(switchValue, "all")) {
        for (const Category category : settings.categories) {
            on[static_cast<size_t>(category)] = true;
        }
    } else {
        for (const std::string& item : ini::splitCommaList(switchValue)) {
            for (const Category category : settings.categories) {
                if (equalsIgnoreCase(item, categoryName(category))) {
                    on[static_cast<size_t>(category)] = true;
                }
            }
        }
    }

    const std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kCategoryCount; ++i) {
        // enabled reads the flags without the mutex; relaxed order is enough because each flag
        // stands alone.
        flags_[i].store(on[i], std::memory_order_relaxed);
    }
    file_ = std::move(logFile);
    if (settings.deleteAtStart && !file_.empty()) {
        std::error_code ec;
        // Only a regular file is removed; a folder at the log path is left in place.
        if (fs::is_regular_file(file_, ec)) {
            fs::remove(file_, ec);
        }
    }
}

bool DebugLog::enabled(Category category) const {
    return flags_[static_cast<size_t>(category)].load(std::memory_order_relaxed);
}

fs::path DebugLog::logFile() const {
    const std::lock_guard lock(mutex_);
    return file_;
}

// The stamp and line are built before the lock, which keeps the time spent holding it short. The
// catch takes allocation and filesystem exceptions alike.
void DebugLog::write(std::string_view text) noexcept {
    try {
        std::string line = localStamp();
        line += text;
        line += "\r\n";
        const std::lock_guard lock(mutex_);
        writeLocked(line);
    } catch (...) {
        // A diagnostic line is never worth the caller's failure.
    }
}

void DebugLog::writeLocked(const std::string& line) {
    if (file_.empty()) {
        return;
    }
    std::error_code ec;
    // A missing file sets ec, so there is nothing to set aside. When the rename fails, the line
    // goes to the same file.
    const std::uintmax_t size = fs::file_size(file_, ec);
    // With a limit of 1000 and 61-byte lines, the 17th line brings the file to 1037 bytes, and the
    // 18th write renames it first. rename replaces an older ".1", and the next write starts a new
    // file; rewriteFile then reads it as missing.
    if (!ec && size >= sizeLimit_.load()) {
        fs::rename(file_, fs::path(file_.string() + ".1"), ec);
    }
    if (debugLogSettings(deliverable_).writeMethod == WriteMethod::AppendLine) {
        appendLine(file_, line);
    } else {
        rewriteFile(file_, line);
    }
}

// The three statics are made on the first call, whichever deliverable it asks for, and C++ makes
// that first construction thread-safe. Any value outside the enum yields the print link's log.
DebugLog& debugLog(Deliverable deliverable) {
    static DebugLog client(Deliverable::ZepClient);
    static DebugLog dirLink(Deliverable::ZepDirLink);
    static DebugLog printLink(Deliverable::ZepPrintLink);
    switch (deliverable) {
        case Deliverable::ZepClient:
            return client;
        case Deliverable::ZepDirLink:
            return dirLink;
        case Deliverable::ZepPrintLink:
            break;
    }
    return printLink;
}

}  // namespace zep::log
