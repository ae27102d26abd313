#pragma once
// INI text with the profile semantics that every stored file and every gateway reply
// relies on:
//  - section and key names compare without regard to ASCII letter case;
//  - the first matching section, and within it the first matching key, wins;
//  - names and values are trimmed of blanks and tabs;
//  - reading a missing key gives the caller's default;
//  - writing updates the value in place, or appends the key to the end of its section,
//    or appends the section to the end of the text;
//  - comments, blank lines and lines that are not "key=value" are kept as they are.
//
// Texts are byte strings: the code page is the caller's business (files the programs
// write for themselves are UTF-8, peer texts are converted at the boundary).
//
// IniDoc holds a text in memory (gateway replies, launch profiles being built).
// IniFile is backed by a file and writes through: every change is on disk when the
// call returns, written to a temporary file and renamed over the old one, so that a
// failed write never leaves a truncated file behind. Reads see changes other
// processes made to the file since the last access.
//
// Neither class is thread-safe; each object belongs to the thread that made it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zep::ini {

// Read and write operations shared by the in-memory and the file-backed form.
class Ini {
  public:
    virtual ~Ini() = default;

    virtual bool hasSection(std::string_view section) const = 0;
    virtual bool hasKey(std::string_view section, std::string_view key) const = 0;
    // The value, or nullopt when the key is missing.
    virtual std::optional<std::string> find(std::string_view section,
                                            std::string_view key) const = 0;
    // Section names in file order (duplicates reported once, first spelling).
    virtual std::vector<std::string> sections() const = 0;
    // Key names of the first matching section, in file order.
    virtual std::vector<std::string> keys(std::string_view section) const = 0;
    // Key/value pairs of the first matching section, in file order.
    virtual std::vector<std::pair<std::string, std::string>> values(
        std::string_view section) const = 0;

    // Writers return false when the change could not be stored (IniFile only).
    virtual bool writeString(std::string_view section, std::string_view key,
                             std::string_view value) = 0;
    virtual bool deleteKey(std::string_view section, std::string_view key) = 0;
    virtual bool eraseSection(std::string_view section) = 0;

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def = {}) const;
    // Decimal with optional sign, or hexadecimal with "$" or "0x"; anything else,
    // and values outside 32 bits, give the default.
    int32_t readInt(std::string_view section, std::string_view key, int32_t def) const;
    // An integer value, true when not zero; a value that is not a number gives def.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    bool writeInt(std::string_view section, std::string_view key, int64_t value);
    // Writes "1" or "0".
    bool writeBool(std::string_view section, std::string_view key, bool value);
};

// Parses an integer as readInt does; nullopt when the text is not one.
std::optional<int32_t> parseInt(std::string_view text);

// A path from an INI value in local form: "\" becomes "/".
std::string localPath(std::string_view iniValue);

// Replaces the file's content as a whole: the bytes go to a new file of a unique name
// beside it (created exclusively, so never through a symlink or over another file, and
// given `mode` before the first byte), which is then renamed over the file. A failed
// write leaves the file as it was. False on any failure.
bool replaceFile(const std::filesystem::path& file, std::string_view bytes,
                 std::filesystem::perms mode);

enum class LineEnding { Lf, CrLf };

class IniDoc final : public Ini {
  public:
    IniDoc() = default;
    // Parses any text; never fails. A UTF-8 byte order mark is kept for writing back.
    explicit IniDoc(std::string_view text);
    // A copy builds its own index (the index points into the lines it was built on).
    IniDoc(const IniDoc& other);
    IniDoc& operator=(const IniDoc& other);
    IniDoc(IniDoc&&) noexcept = default;
    IniDoc& operator=(IniDoc&&) noexcept = default;

    // The text with the line ending of the original (LF for a new document).
    std::string text() const;
    LineEnding lineEnding() const { return lineEnding_; }
    void setLineEnding(LineEnding ending) { lineEnding_ = ending; }
    // Replaces the whole content by the given lines.
    void assignLines(std::vector<std::string> lines);
    void clear();

    bool hasSection(std::string_view section) const override;
    bool hasKey(std::string_view section, std::string_view key) const override;
    std::optional<std::string> find(std::string_view section, std::string_view key) const override;
    std::vector<std::string> sections() const override;
    std::vector<std::string> keys(std::string_view section) const override;
    std::vector<std::pair<std::string, std::string>> values(
        std::string_view section) const override;
    bool writeString(std::string_view section, std::string_view key,
                     std::string_view value) override;
    bool deleteKey(std::string_view section, std::string_view key) override;
    bool eraseSection(std::string_view section) override;

  private:
    // Where a section lies and where its keys are, by trimmed name (ASCII letters
    // without regard to case, as the file's readers compare them). Names are views into
    // lines_ and both look-up tables are flat (open addressing), so that building the
    // index copies no text and makes a handful of allocations whatever the text holds.
    // Only the first section and the first key of a name are indexed, as only they are
    // read.
    struct SectionIndex {
        size_t header = 0;
        size_t end = 0;   // one past its last line
        uint32_t id = 0;  // its place in Index::sections
    };
    struct Index {
        struct Slot {
            std::string_view name;
            uint32_t owner = 0;  // the section of a key, plus one; 0 for a section
            uint32_t value = 0;  // key line or section place, plus one; 0: empty slot
        };
        std::vector<SectionIndex> sections;  // text order
        std::vector<std::string> order;      // section names in text order, first spelling
        std::vector<Slot> sectionSlots;
        std::vector<Slot> keySlots;

        // The slot of the name (empty when it is not there).
        static Slot& slotFor(std::vector<Slot>& slots, uint32_t owner, std::string_view name);
        static const Slot& slotFor(const std::vector<Slot>& slots, uint32_t owner,
                                   std::string_view name);
        // The line of the key in the section, or nullopt.
        std::optional<size_t> keyLine(const SectionIndex& section, std::string_view key) const;
    };
    // Built on the first read after a change, in one pass over the text, so that a
    // reader asking for many sections and keys (a catalogue reply) never rescans it.
    const Index& index() const;
    const SectionIndex* findSection(std::string_view section) const;
    void changed() { index_.reset(); }

    std::vector<std::string> lines_;
    mutable std::shared_ptr<const Index> index_;
    LineEnding lineEnding_ = LineEnding::Lf;
    bool bom_ = false;
    // An untouched text without a line end after its last line writes back without one.
    bool finalLineEnd_ = true;
};

class IniFile final : public Ini {
  public:
    // A missing or unreadable file reads as empty. New files are created with the
    // given permission bits (0600 for files that hold secrets).
    explicit IniFile(std::filesystem::path file,
                     std::filesystem::perms createMode = std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);

    const std::filesystem::path& path() const { return path_; }
    bool exists() const;
    // Line ending for a file that does not exist yet (existing files keep theirs).
    void setNewFileLineEnding(LineEnding ending) { newEnding_ = ending; }

    bool hasSection(std::string_view section) const override;
    bool hasKey(std::string_view section, std::string_view key) const override;
    std::optional<std::string> find(std::string_view section, std::string_view key) const override;
    std::vector<std::string> sections() const override;
    std::vector<std::string> keys(std::string_view section) const override;
    std::vector<std::pair<std::string, std::string>> values(
        std::string_view section) const override;
    bool writeString(std::string_view section, std::string_view key,
                     std::string_view value) override;
    bool deleteKey(std::string_view section, std::string_view key) override;
    bool eraseSection(std::string_view section) override;

    // Replaces the whole file by the given lines (written at once).
    bool assignLines(std::vector<std::string> lines);

  private:
    struct Stamp {
        bool exists = false;
        uintmax_t size = 0;
        std::filesystem::file_time_type mtime{};
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;
    // Re-reads the file when it changed on disk since the last load or save. Size and
    // time cannot tell a change made within the file system's timestamp granularity
    // of the last load (another writer's same-sized value a moment later): while the
    // loaded time is that recent, the file is read again.
    void refresh() const;
    bool stampIsRacy() const;
    bool save();

    std::filesystem::path path_;
    std::filesystem::perms createMode_;
    LineEnding newEnding_ = LineEnding::Lf;
    mutable IniDoc doc_;
    mutable Stamp loaded_;
    mutable std::filesystem::file_time_type loadedAt_{};  // when loaded_ was taken
    mutable bool everLoaded_ = false;
};

}  // namespace zep::ini
