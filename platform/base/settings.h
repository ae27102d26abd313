#pragma once
// The local settings files "ZepClient.ini" and "Offset.ini".
//
// They ship in the program folder, which a system install keeps read-only, so each
// is read in two layers: the program folder's file, then the file of the same name
// in "$XDG_CONFIG_HOME/zep", whose keys win. Changes are written to the program
// folder when it is writable (a portable or per-user install), else to the user's
// folder. ZEP_SETTINGS_DIR, when set, replaces both folders by one (tests, portable
// installs). Every program goes through SettingsFile, so they all agree.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ini/ini.h"

namespace zep::platform {

inline constexpr std::string_view kClientSettings = "ZepClient.ini";
inline constexpr std::string_view kOffsetSettings = "Offset.ini";

// The files of one settings file's layers. Either may be empty (no such layer);
// target is where changes go, and is one of the two.
struct SettingsPlaces {
    std::filesystem::path program;  // read first
    std::filesystem::path user;     // read last: its keys win
    std::filesystem::path target;
    bool operator==(const SettingsPlaces&) const = default;
};

// The layering rule on its own. settingsDir is ZEP_SETTINGS_DIR (empty when unset);
// with it, the file in that folder is the only layer, and the target.
SettingsPlaces settingsPlaces(std::string_view fileName, const std::filesystem::path& programDir,
                              const std::filesystem::path& userDir,
                              const std::filesystem::path& settingsDir, bool programDirWritable);

// The places for this process: its program folder, configDir() and ZEP_SETTINGS_DIR.
SettingsPlaces settingsPlaces(std::string_view fileName);

// Whether new files can be made in the folder. A folder with no write permission bit
// at all counts as read-only even for root, who could write it anyway: whoever made
// it so meant the install to stay as it is.
bool folderWritable(const std::filesystem::path& dir);

// One layered settings file. Reads see the user layer's value first, then the
// program folder's; sections() and keys() list the program layer's names in file
// order followed by the names only the user layer has.
//
// Writes go to the target. So that a change is what the next read sees, a key the
// user layer also holds is changed (or deleted) there too. A key only the read-only
// program folder holds cannot be deleted: reads fall back to it.
//
// Files change on disk under other processes as IniFile allows; like IniFile, one
// object belongs to one thread.
class SettingsFile final : public ini::Ini {
  public:
    // The layers for this process (settingsPlaces(fileName)).
    explicit SettingsFile(std::string_view fileName);
    explicit SettingsFile(SettingsPlaces places);
    ~SettingsFile() override;

    const SettingsPlaces& places() const { return places_; }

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
    // The user layer when changes must be mirrored into it, else null.
    ini::IniFile* shadowingUser() const;
    // Creates the target's folder (mode 0700 when it is the user's) before a write.
    bool prepareTarget() const;

    SettingsPlaces places_;
    std::unique_ptr<ini::IniFile> program_;
    std::unique_ptr<ini::IniFile> user_;
    ini::IniFile* target_ = nullptr;
};

}  // namespace zep::platform
