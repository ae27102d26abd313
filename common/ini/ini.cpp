/*
 * Works in three layers. Free helpers parse numbers, convert paths and replace files through a
 * temporary file. IniDoc keeps the text as lines, so comments, layout, line ending, byte order
 * mark and final newline survive edits, and it answers lookups through a lazily built,
 * case-insensitive hash index. IniFile reloads its IniDoc when the file's stamp changes or may be
 * stale, and saves through replaceFile after each edit that changes the document. Ini's typed
 * readers and writers go through find and writeString.
 */
#include "common/ini/ini.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "common/text/text.h"

namespace zep::ini {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    return text::equalsNoCase(a, b);
}

// "[name]" (blanks allowed around it): the trimmed name, or nullopt for other lines.
std::optional<std::string_view> headerName(std::string_view line) {
    // The name runs to the first ']', and anything after it is ignored, so "[a] ; note" names a.
    // "[a" with no ']' is not a header.
    line = text::trimmedLine(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return text::trimmedLine(line.substr(1, close - 1));
}

bool isComment(std::string_view line) {
    line = text::trimmedLine(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// "key=value": trimmed key and value, or nullopt for other lines.
std::optional<std::pair<std::string_view, std::string_view>> keyValue(std::string_view line) {
    // Comments and headers are excluded first, so "[a=b]" is a header and "; k=v" a comment, not
    // key lines.
    if (isComment(line) || headerName(line)) {
        return std::nullopt;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the first '=' splits, so a value may contain '='. A line whose key trims to nothing is
    // not a key line.
    const std::string_view key = text::trimmedLine(line.substr(0, eq));
    if (key.empty()) {
        return std::nullopt;
    }
    return std::make_pair(key, text::trimmedLine(line.substr(eq + 1)));
}

// Names that would change the structure of the text when written are refused.
bool validName(std::string_view name) {
    // A CR or LF would turn one written line into several.
    return name.find_first_of("\r\n") == std::string_view::npos;
}

bool validSection(std::string_view name) {
    // A ']' would end the header early, and a later read would see a different name.
    return validName(name) && name.find(']') == std::string_view::npos;
}

bool validKey(std::string_view name) {
    // The key is checked as it will be written, trimmed. A leading '[', ';' or '#', or an '=',
    // would read back as a header, a comment or a different key.
    const std::string_view t = text::trimmedLine(name);
    return validName(name) && !t.empty() && t.find('=') == std::string_view::npos &&
           t.front() != '[' && t.front() != ';' && t.front() != '#';
}

}  // namespace

// ---------------------------------------------------------------------------------
// Shared helpers of the interface

std::optional<int32_t> parseInt(std::string_view text) {
    // Accepts an optional sign, then decimal, '$' hex or '0x' hex. "-$10" gives -16, and "0x"
    // alone is parsed as decimal and fails on the 'x'.
    text = text::trimmedLine(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t magnitude = 0;
    // For an unsigned target from_chars takes no sign, so a second sign or any trailing character
    // fails.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // Hexadecimal values cover the whole 32-bit pattern ("$FFFFFFFF" is -1).
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull) {
        return static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    }
    // Decimal values and negative hex must fit the signed range: -2147483648 through 2147483647,
    // so "-$FFFFFFFF" fails.
    const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (magnitude > limit) {
        return std::nullopt;
    }
    // The negation is done in 64 bits, so a magnitude of 0x80000000 becomes -2147483648 before
    // narrowing, without negating INT32_MIN in 32 bits.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
}

std::string localPath(std::string_view iniValue) {
    std::string out(iniValue);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool replaceFile(const std::filesystem::path& file, std::string_view bytes,
                 std::filesystem::perms mode) {
    namespace fs = std::filesystem;
    // A random suffix is drawn for each attempt, and up to eight names are tried.
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 8; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp-%016llx",
                      static_cast<unsigned long long>(random()));
        const fs::path temp = file.string() + suffix;
        // "x": the file is made by this call or the call fails (O_EXCL).
        std::FILE* out = std::fopen(temp.c_str(), "wbx");
        if (!out) {
            // Only a name clash retries with a new suffix. Any other open failure ends the call.
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        std::error_code ec;
        // The mode is set while the file is still empty.
        fs::permissions(temp, mode, fs::perm_options::replace, ec);
        bool ok = !ec && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // fflush and fclose run even after a failed write so the handle is always closed, and ok
        // keeps any earlier failure.
        ok = std::fflush(out) == 0 && ok;
        ok = std::fclose(out) == 0 && ok;
        if (ok) {
            // The target is touched only here, after every byte is written and the temp file
            // closed.
            fs::rename(temp, file, ec);
            ok = !ec;
        }
        if (!ok) {
            // The temp file is removed on any failure, so a failed call leaves no stray file
            // behind.
            fs::remove(temp, ec);
        }
        return ok;
    }
    return false;
}

std::string Ini::readString(std::string_view section, std::string_view key,
                            std::string_view def) const {
    auto value = find(section, key);
    // def applies only when the key is missing. An empty value is returned as it is.
    return value ? std::move(*value) : std::string(def);
}

int32_t Ini::readInt(std::string_view section, std::string_view key, int32_t def) const {
    const auto value = find(section, key);
    if (!value) {
        return def;
    }
    // A present value that does not parse also gives def.
    return parseInt(*value).value_or(def);
}

bool Ini::readBool(std::string_view section, std::string_view key, bool def) const {
    // "0" reads as false and any other number as true. Text that is no number gives def.
    return readInt(section, key, def ? 1 : 0) != 0;
}

bool Ini::writeInt(std::string_view section, std::string_view key, int64_t value) {
    return writeString(section, key, std::to_string(value));
}

bool Ini::writeBool(std::string_view section, std::string_view key, bool value) {
    return writeString(section, key, value ? "1" : "0");
}

// ---------------------------------------------------------------------------------
// IniDoc

IniDoc::IniDoc(std::string_view text) {
    // A UTF-8 byte order mark is removed and remembered, so text() writes it back.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        bom_ = true;
        text.remove_prefix(3);
    }
    // The text's line ending is the one most of its lines use. A CR is taken off the
    // line ends only in CR LF text, so that stray CRs survive a round trip.
    size_t crlf = 0;
    size_t lf = 0;
    // Counts the LF and CR LF line ends, and a tie goes to LF.
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        (i > 0 && text[i - 1] == '\r' ? crlf : lf)++;
    }
    lineEnding_ = crlf > lf ? LineEnding::CrLf : LineEnding::Lf;
    // Empty text counts as ending with a line end. "a\n" gives the single line "a" with
    // finalLineEnd_ set.
    finalLineEnd_ = text.empty() || text.back() == '\n';
    lines_.reserve(crlf + lf + 1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // Example: "a\r\nb\r" is CR LF text and gives the lines "a" and "b\r".
        if (!last && lineEnding_ == LineEnding::CrLf && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines_.emplace_back(line);
        start = end + 1;
    }
}

// index_ is not copied, so the copy builds its own index on its first lookup.
IniDoc::IniDoc(const IniDoc& other)
    : Ini(other),
      lines_(other.lines_),
      lineEnding_(other.lineEnding_),
      bom_(other.bom_),
      finalLineEnd_(other.finalLineEnd_) {}

IniDoc& IniDoc::operator=(const IniDoc& other) {
    if (this != &other) {
        lines_ = other.lines_;
        lineEnding_ = other.lineEnding_;
        bom_ = other.bom_;
        finalLineEnd_ = other.finalLineEnd_;
        // The copied lines replace the old ones, and changed() is called as after any edit.
        changed();
    }
    return *this;
}

std::string IniDoc::text() const {
    const std::string_view eol = lineEnding_ == LineEnding::CrLf ? "\r\n" : "\n";
    std::string out;
    // The exact size is summed first, so the string allocates once.
    size_t total = bom_ ? 3 : 0;
    for (const auto& line : lines_) {
        total += line.size() + eol.size();
    }
    out.reserve(total);
    if (bom_) {
        out += "\xEF\xBB\xBF";
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        // Every line but the last gets a line end, and the last gets one only when the text had
        // one.
        if (i + 1 < lines_.size() || finalLineEnd_) {
            out += eol;
        }
    }
    return out;
}

void IniDoc::assignLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    changed();
}

void IniDoc::clear() {
    lines_.clear();
    changed();
}

namespace {

// FNV-1a over the owner and the lower-cased bytes of the name.
size_t nameHash(uint32_t owner, std::string_view name) {
    // Mixing in owner keeps keys of different sections apart in one table. Section names use owner
    // 0.
    size_t hash = 14695981039346656037ull ^ owner;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(text::lowerAscii(c))) * 1099511628211ull;
    }
    return hash;
}

}  // namespace

// Linear probing returns the slot holding (owner, name) or the first empty slot, which callers
// fill to insert. value 0 marks an empty slot, so stored values are ids or line numbers plus one.
const IniDoc::Index::Slot& IniDoc::Index::slotFor(const std::vector<Slot>& slots, uint32_t owner,
                                                  std::string_view name) {
    // The table is never full (twice as many slots as lines): the probe ends.
    const size_t mask = slots.size() - 1;
    for (size_t at = nameHash(owner, name) & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.value == 0 || (slot.owner == owner && sameName(slot.name, name))) {
            return slot;
        }
    }
}

IniDoc::Index::Slot& IniDoc::Index::slotFor(std::vector<Slot>& slots, uint32_t owner,
                                            std::string_view name) {
    // The non-const overload reuses the const probe.
    return const_cast<Slot&>(slotFor(static_cast<const std::vector<Slot>&>(slots), owner, name));
}

const IniDoc::Index& IniDoc::index() const {
    if (index_) {
        return *index_;
    }
    auto built = std::make_shared<Index>();
    // Tables at most half full: every probe ends at an empty slot. Only lines that
    // start with "[" can be sections.
    size_t headers = 0;
    // Counting '[' lines gives an upper bound on the headers, used only to size the section table.
    for (const std::string& line : lines_) {
        const std::string_view trimmed = text::trimmedLine(line);
        headers += !trimmed.empty() && trimmed.front() == '[' ? 1 : 0;
    }
    const auto tableFor = [](size_t entries) {
        // The smallest power of two that is at least 8 and at least twice the entries: 5 entries
        // give 16 slots. slotFor's mask needs a power of two.
        size_t capacity = 8;
        while (capacity < 2 * entries) {
            capacity *= 2;
        }
        return capacity;
    };
    built->sectionSlots.resize(tableFor(headers));
    // Every key line is a line, so twice the line count keeps the key table at most half full.
    built->keySlots.resize(tableFor(lines_.size()));
    built->sections.reserve(headers);
    SectionIndex* current = nullptr;  // the section whose keys are indexed
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (const auto name = headerName(lines_[i])) {
            // A header closes the previous indexed section at this line.
            if (current) {
                current->end = i;
            }
            // A later section of the same name is never read: its keys are not indexed.
            current = nullptr;
            Index::Slot& slot = Index::slotFor(built->sectionSlots, 0, *name);
            // Ids are stored plus one so that 0 still marks an empty slot.
            if (slot.value == 0) {
                const auto id = static_cast<uint32_t>(built->sections.size());
                slot = {*name, 0, id + 1};
                built->sections.push_back({i, 0, id});
                built->order.emplace_back(*name);
                current = &built->sections.back();
            }
            continue;
        }
        if (current) {
            if (const auto kv = keyValue(lines_[i])) {
                Index::Slot& slot = Index::slotFor(built->keySlots, current->id + 1, kv->first);
                // Within a section the first line with a key wins, so later duplicates are never
                // read.
                if (slot.value == 0) {
                    slot = {kv->first, current->id + 1, static_cast<uint32_t>(i + 1)};
                }
            }
        }
    }
    // The last section runs to the end of the text.
    if (current) {
        current->end = lines_.size();
    }
    index_ = std::move(built);
    return *index_;
}

std::optional<size_t> IniDoc::Index::keyLine(const SectionIndex& section,
                                             std::string_view key) const {
    const Slot& slot = slotFor(keySlots, section.id + 1, key);
    if (slot.value == 0) {
        return std::nullopt;
    }
    return slot.value - 1;
}

const IniDoc::SectionIndex* IniDoc::findSection(std::string_view section) const {
    const Index& all = index();
    // Names are trimmed and compared without case, so " Main " finds [main].
    const Index::Slot& slot = Index::slotFor(all.sectionSlots, 0, text::trimmedLine(section));
    return slot.value == 0 ? nullptr : &all.sections[slot.value - 1];
}

bool IniDoc::hasSection(std::string_view section) const {
    return findSection(section) != nullptr;
}

bool IniDoc::hasKey(std::string_view section, std::string_view key) const {
    const SectionIndex* s = findSection(section);
    return s && index().keyLine(*s, text::trimmedLine(key)).has_value();
}

std::optional<std::string> IniDoc::find(std::string_view section, std::string_view key) const {
    const SectionIndex* s = findSection(section);
    if (!s) {
        return std::nullopt;
    }
    const auto line = index().keyLine(*s, text::trimmedLine(key));
    if (!line) {
        return std::nullopt;
    }
    // The index records only lines that keyValue accepted, so this lookup yields a pair.
    return std::string(keyValue(lines_[*line])->second);
}

std::vector<std::string> IniDoc::sections() const {
    // Section names in order of first appearance, each name once.
    return index().order;
}

std::vector<std::string> IniDoc::keys(std::string_view section) const {
    std::vector<std::string> out;
    for (auto& [key, value] : values(section)) {
        out.push_back(std::move(key));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> IniDoc::values(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    const SectionIndex* s = findSection(section);
    if (!s) {
        return out;
    }
    // Every key line of the first section of that name, duplicate keys included, in text order.
    for (size_t i = s->header + 1; i < s->end; ++i) {
        if (const auto kv = keyValue(lines_[i])) {
            out.emplace_back(std::string(kv->first), std::string(kv->second));
        }
    }
    return out;
}

bool IniDoc::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // A refused name leaves the text unchanged and returns false.
    if (!validSection(section) || !validKey(key) || !validName(value)) {
        return false;
    }
    // Written as the trimmed key, '=' and the value, with no blanks around '='.
    std::string line(text::trimmedLine(key));
    line.append(1, '=').append(value);
    // An edited text always ends with a line end.
    finalLineEnd_ = true;
    const SectionIndex* found = findSection(section);
    if (!found) {
        // A new section goes to the end of the text, after a blank line when the text
        // does not already end with one.
        if (!lines_.empty() && !text::trimmedLine(lines_.back()).empty()) {
            lines_.emplace_back();
        }
        std::string headerLine(1, '[');
        headerLine.append(text::trimmedLine(section)).push_back(']');
        lines_.push_back(std::move(headerLine));
        lines_.push_back(line);
        changed();
        return true;
    }
    const size_t header = found->header;
    const size_t end = found->end;
    if (const auto existing = index().keyLine(*found, text::trimmedLine(key))) {
        // The first line of that key is replaced in place, so its position and the lines around it
        // stay.
        lines_[*existing] = line;
        changed();
        return true;
    }
    // Appended after the last non-blank line of the section, so that the blank line
    // separating it from the next section stays where it was.
    size_t insertAt = end;
    // Example: [a], x=1, a blank line, [b]. end is the [b] line, and insertAt backs up over the
    // blank line to just after x=1.
    while (insertAt > header + 1 && text::trimmedLine(lines_[insertAt - 1]).empty()) {
        --insertAt;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
    changed();
    return true;
}

bool IniDoc::deleteKey(std::string_view section, std::string_view key) {
    const SectionIndex* found = findSection(section);
    if (!found) {
        // A missing section or key counts as success, since the key is absent either way.
        return true;
    }
    if (const auto line = index().keyLine(*found, text::trimmedLine(key))) {
        finalLineEnd_ = true;
        // Only the first line with that key is removed, and later duplicates remain.
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*line));
        changed();
    }
    return true;
}

bool IniDoc::eraseSection(std::string_view section) {
    // Every section of that name goes, so that a later read cannot find a duplicate.
    const std::string_view wanted = text::trimmedLine(section);
    std::vector<std::string> kept;
    kept.reserve(lines_.size());
    bool erasing = false;
    bool erased = false;
    for (auto& line : lines_) {
        if (const auto name = headerName(line)) {
            // Each header turns erasing on or off, so lines before the first header always stay
            // and each matching section runs up to the next header.
            erasing = sameName(*name, wanted);
            erased = erased || erasing;
        }
        if (!erasing) {
            kept.push_back(std::move(line));
        }
    }
    lines_ = std::move(kept);
    if (erased) {
        finalLineEnd_ = true;
    }
    // changed() is called even when nothing matched.
    changed();
    return true;
}

// ---------------------------------------------------------------------------------
// IniFile

IniFile::IniFile(std::filesystem::path file, std::filesystem::perms createMode)
    : path_(std::move(file)), createMode_(createMode) {}

bool IniFile::exists() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(path_, ec);
}

IniFile::Stamp IniFile::stamp() const {
    Stamp s;
    std::error_code ec;
    const auto status = std::filesystem::status(path_, ec);
    // A missing file, or a path that is not a regular file, gives a stamp whose exists is false.
    if (ec || !std::filesystem::is_regular_file(status)) {
        return s;
    }
    s.exists = true;
    s.size = std::filesystem::file_size(path_, ec);
    s.mtime = std::filesystem::last_write_time(path_, ec);
    return s;
}

bool IniFile::stampIsRacy() const {
    // Coarse file-system clocks (a kernel tick, or two seconds on FAT) and the clock
    // read here may differ by that much: a stamp taken within it proves nothing.
    constexpr auto kGranularity = std::chrono::seconds(2);
    // Example: an mtime one second before the load time lies within the two seconds, so the stamp
    // is racy and the next read reloads.
    return loaded_.exists && loaded_.mtime + kGranularity >= loadedAt_;
}

void IniFile::refresh() const {
    const Stamp now = stamp();
    // Reloads on first use, whenever the stamp differs, and on every call while the last stamp is
    // racy.
    if (everLoaded_ && now == loaded_ && !stampIsRacy()) {
        return;
    }
    everLoaded_ = true;
    loaded_ = now;
    // loadedAt_ is read from the same clock as the file times, so stampIsRacy compares like with
    // like.
    loadedAt_ = std::filesystem::file_time_type::clock::now();
    if (!now.exists) {
        // A missing file reads as an empty document, which will be written with newEnding_.
        doc_ = IniDoc();
        doc_.setLineEnding(newEnding_);
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    doc_ = IniDoc(text.str());
    // Empty text has no line ending of its own, so newEnding_ applies.
    if (doc_.text().empty()) {
        doc_.setLineEnding(newEnding_);
    }
}

bool IniFile::save() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool existed = fs::is_regular_file(path_, ec);
    // An existing file keeps its permissions, and a new one gets createMode_.
    const fs::perms mode = existed ? fs::status(path_, ec).permissions() : createMode_;
    if (!path_.parent_path().empty()) {
        // Errors here are not checked at this point; they show up as a failing replaceFile.
        fs::create_directories(path_.parent_path(), ec);
    }
    // The new file gets its final mode before any byte is written, so that a secret
    // never sits in a file others may read.
    if (!replaceFile(path_, doc_.text(), mode)) {
        // The document goes back to what the file holds.
        everLoaded_ = false;
        // Clearing everLoaded_ makes refresh reread the file even though its stamp has not
        // changed, which drops the unsaved edit.
        refresh();
        return false;
    }
    // The stamp after saving becomes the loaded one, so the next call does not reload this write
    // unless the stamp is racy.
    loaded_ = stamp();
    loadedAt_ = std::filesystem::file_time_type::clock::now();
    everLoaded_ = true;
    return true;
}

bool IniFile::hasSection(std::string_view section) const {
    refresh();
    return doc_.hasSection(section);
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    refresh();
    return doc_.hasKey(section, key);
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
    refresh();
    return doc_.find(section, key);
}

std::vector<std::string> IniFile::sections() const {
    refresh();
    return doc_.sections();
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    refresh();
    return doc_.keys(section);
}

std::vector<std::pair<std::string, std::string>> IniFile::values(std::string_view section) const {
    refresh();
    return doc_.values(section);
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    refresh();
    // An equal value in an existing file needs no save. When the file is missing it is written, so
    // that it comes to exist.
    if (doc_.find(section, key) == std::optional<std::string>(std::string(value)) &&
        loaded_.exists) {
        return true;
    }
    // The document changes only for valid names, and save runs only then.
    return doc_.writeString(section, key, value) && save();
}

bool IniFile::deleteKey(std::string_view section, std::string_view key) {
    refresh();
    // With nothing to delete, nothing is saved.
    if (!doc_.hasKey(section, key)) {
        return true;
    }
    return doc_.deleteKey(section, key) && save();
}

bool IniFile::eraseSection(std::string_view section) {
    refresh();
    if (!doc_.hasSection(section)) {
        return true;
    }
    return doc_.eraseSection(section) && save();
}

bool IniFile::assignLines(std::vector<std::string> lines) {
    refresh();
    // The whole text is replaced and saved, even when it is unchanged.
    doc_.assignLines(std::move(lines));
    return save();
}

}  // namespace zep::ini
