/*
 * Works out where a settings file's two layers live and wraps them as one ini::Ini.
 * settingsPlaces() applies the layering rule to the program folder, configDir() and
 * ZEP_SETTINGS_DIR. The constructor opens an IniFile for each non-empty layer and points target_
 * at the one matching places_.target. Reads ask the user layer before the program layer. Writes
 * pass prepareTarget(), go to target_, and are then copied into the user layer when that layer is
 * not the target but holds the key.
 */
#include "platform/base/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "common/text/text.h"
#include "platform/base/paths.h"

namespace zep::platform {

namespace fs = std::filesystem;

namespace {

// The first list followed by the names of the second it does not have.
std::vector<std::string> merged(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    // Only the first list's own entries are compared, without case, so the first spelling wins:
    // {"General","Net"} with {"net","Colors"} gives {"General","Net","Colors"}.
    const size_t own = first.size();
    for (const std::string& name : second) {
        bool known = false;
        for (size_t i = 0; i < own && !known; ++i) {
            known = text::equalsNoCase(first[i], name);
        }
        if (!known) {
            first.push_back(name);
        }
    }
    return first;
}

}  // namespace

SettingsPlaces settingsPlaces(std::string_view fileName, const fs::path& programDir,
                              const fs::path& userDir, const fs::path& settingsDir,
                              bool programDirWritable) {
    // A settings folder gives a single layer that is both read and written; user stays empty.
    if (!settingsDir.empty()) {
        const fs::path file = settingsDir / fileName;
        return {file, {}, file};
    }
    SettingsPlaces places;
    if (!programDir.empty()) {
        places.program = programDir / fileName;
    }
    // When configDir() is the program folder, the same file is not read twice as two layers.
    if (!userDir.empty() && places.program != userDir / fileName) {
        places.user = userDir / fileName;
    }
    // Example: a read-only /opt program folder with a user folder sends writes to the user file.
    // With no user layer, the program file is the target even when read-only. With no program
    // folder, the target is the user file.
    const bool toProgram = !places.program.empty() && (programDirWritable || places.user.empty());
    places.target = toProgram ? places.program : places.user;
    return places;
}

SettingsPlaces settingsPlaces(std::string_view fileName) {
    const char* fromEnv = std::getenv("ZEP_SETTINGS_DIR");
    // A relative ZEP_SETTINGS_DIR is resolved against the current folder at the time of this call.
    const fs::path settingsDir = fromEnv && *fromEnv ? fs::absolute(fromEnv) : fs::path();
    const fs::path program = programDir();
    return settingsPlaces(fileName, program, configDir(), settingsDir, folderWritable(program));
}

bool folderWritable(const fs::path& dir) {
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return false;
    }
    return ::access(dir.c_str(), W_OK) == 0;
}

SettingsFile::SettingsFile(std::string_view fileName) : SettingsFile(settingsPlaces(fileName)) {}

SettingsFile::SettingsFile(SettingsPlaces places) : places_(std::move(places)) {
    if (!places_.program.empty()) {
        program_ = std::make_unique<ini::IniFile>(places_.program);
    }
    if (!places_.user.empty()) {
        user_ = std::make_unique<ini::IniFile>(places_.user);
    }
    // Paths, not objects, decide the target. When the target matches neither opened layer, target_
    // stays null and every write returns false.
    if (program_ && places_.target == places_.program) {
        target_ = program_.get();
    } else if (user_ && places_.target == places_.user) {
        target_ = user_.get();
    }
}

SettingsFile::~SettingsFile() = default;

// Null when there is no user layer or when writes already go there, so a key is never written
// twice to one file.
ini::IniFile* SettingsFile::shadowingUser() const {
    return user_ && target_ != user_.get() ? user_.get() : nullptr;
}

bool SettingsFile::prepareTarget() const {
    if (!target_) {
        return false;
    }
    const fs::path dir = target_->path().parent_path();
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        return true;
    }
    if (!fs::create_directories(dir, ec)) {
        return false;
    }
    // Only a folder created for the user layer is narrowed to owner-only. A created program folder
    // keeps the mode the umask gives it.
    if (target_ == user_.get()) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return true;
}

bool SettingsFile::hasSection(std::string_view section) const {
    return (user_ && user_->hasSection(section)) || (program_ && program_->hasSection(section));
}

bool SettingsFile::hasKey(std::string_view section, std::string_view key) const {
    return (user_ && user_->hasKey(section, key)) || (program_ && program_->hasKey(section, key));
}

// A key present in the user layer wins even when its value is empty, since only its presence is
// tested.
std::optional<std::string> SettingsFile::find(std::string_view section,
                                              std::string_view key) const {
    if (user_) {
        if (auto value = user_->find(section, key)) {
            return value;
        }
    }
    return program_ ? program_->find(section, key) : std::nullopt;
}

std::vector<std::string> SettingsFile::sections() const {
    return merged(program_ ? program_->sections() : std::vector<std::string>(),
                  user_ ? user_->sections() : std::vector<std::string>());
}

std::vector<std::string> SettingsFile::keys(std::string_view section) const {
    return merged(program_ ? program_->keys(section) : std::vector<std::string>(),
                  user_ ? user_->keys(section) : std::vector<std::string>());
}

std::vector<std::pair<std::string, std::string>> SettingsFile::values(
    std::string_view section) const {
    // Each value comes through find(), so it is the winning layer's value. value_or covers a key
    // that is listed but not found.
    std::vector<std::pair<std::string, std::string>> result;
    for (std::string& key : keys(section)) {
        std::string value = find(section, key).value_or(std::string());
        result.emplace_back(std::move(key), std::move(value));
    }
    return result;
}

bool SettingsFile::writeString(std::string_view section, std::string_view key,
                               std::string_view value) {
    if (!prepareTarget()) {
        return false;
    }
    // The target is written first. Putting "&& ok" last keeps the user write from being skipped
    // when the target write failed, while any failure still yields false.
    bool ok = target_->writeString(section, key, value);
    if (ini::IniFile* user = shadowingUser(); user && user->hasKey(section, key)) {
        ok = user->writeString(section, key, value) && ok;
    }
    return ok;
}

bool SettingsFile::deleteKey(std::string_view section, std::string_view key) {
    if (!target_) {
        return false;
    }
    // A key missing from the target counts as deleted. A key held only by a read-only program
    // layer is left untouched here, so reads keep returning it.
    bool ok = !target_->hasKey(section, key) || target_->deleteKey(section, key);
    if (ini::IniFile* user = shadowingUser(); user && user->hasKey(section, key)) {
        ok = user->deleteKey(section, key) && ok;
    }
    return ok;
}

bool SettingsFile::eraseSection(std::string_view section) {
    if (!target_) {
        return false;
    }
    bool ok = !target_->hasSection(section) || target_->eraseSection(section);
    if (ini::IniFile* user = shadowingUser(); user && user->hasSection(section)) {
        ok = user->eraseSection(section) && ok;
    }
    return ok;
}

}  // namespace zep::platform
