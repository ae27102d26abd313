#include "common/lang/LanguageStyle.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace zep::lang {
namespace fs = std::filesystem;

namespace {

// The whole file, or nullopt when it is not a readable regular file.
std::optional<std::string> readWholeFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(bytes).str();
}

// Installation data written on Windows says "Images\" and "zh\Language.ini"; both
// forms name the same place here.
std::string underProgramDir(const fs::path& programDir, std::string_view relative) {
    return programDir.string() + "/" + ini::localPath(relative);
}

std::string expandLineBreaks(std::string text) {
    static constexpr std::string_view kMarker = "#13#10";
    size_t at = text.find(kMarker);
    while (at != std::string::npos) {
        text.replace(at, kMarker.size(), "\r\n");
        at = text.find(kMarker, at + 2);
    }
    return text;
}

}  // namespace

TLanguageStyle::TLanguageStyle(Empty, LanguageMember member, fs::path programDir, int languageId)
    : member_(member), programDir_(std::move(programDir)), languageId_(languageId) {}

TLanguageStyle::TLanguageStyle(LanguageMember member, const fs::path& selectorFile, int languageId)
    : TLanguageStyle(Empty{}, member, selectorFile.parent_path(), languageId) {
    // A missing selector behaves as an empty one.
    const ini::IniDoc selector(readWholeFile(selectorFile).value_or(std::string()));
    select(selector, [](const fs::path& file) { return readWholeFile(file); });
}

TLanguageStyle TLanguageStyle::fromTexts(LanguageMember member, fs::path programDir,
                                         std::string_view selectorText,
                                         std::optional<std::string_view> languageText,
                                         int languageId) {
    TLanguageStyle style(Empty{}, member, std::move(programDir), languageId);
    const ini::IniDoc selector(selectorText);
    style.select(selector, [&](const fs::path&) -> std::optional<std::string> {
        if (!languageText) {
            return std::nullopt;
        }
        return std::string(*languageText);
    });
    return style;
}

template <class LoadLanguage>
void TLanguageStyle::select(const ini::IniDoc& selector, LoadLanguage&& loadLanguage) {
    std::string section = selector.readString("LanguageStyle", std::to_string(languageId_));
    if (section.empty()) {
        section = selector.readString("DefaultLanguage", "LG");
    }
    // A section that the selector names but does not hold means no language at all.
    if (section.empty() || !selector.hasSection(section)) {
        return;
    }
    if (auto text =
            loadLanguage(underProgramDir(programDir_, selector.readString(section, "IniPath")))) {
        language_.emplace(*text);
    }
    imageFolder_ = ini::localPath(selector.readString(section, "ImgPath"));
}

std::string TLanguageStyle::sectionValue(std::string_view section, std::string_view key) const {
    return language_ ? language_->readString(section, key) : std::string();
}

std::string TLanguageStyle::getText(std::string_view key) const {
    std::string text = sectionValue("TEXT", key);
    return expandsLineBreaks(member_) ? expandLineBreaks(std::move(text)) : text;
}

std::string TLanguageStyle::getFontValue(std::string_view key) const {
    return sectionValue("font", key);
}

std::string TLanguageStyle::readValue(std::string_view section, std::string_view key) const {
    return sectionValue(section, key);
}

std::string TLanguageStyle::getImage(std::string_view key) const {
    const std::string name = sectionValue("IMAGE", key);
    if (name.empty()) {
        return {};
    }
    // ImgPath is meant to end with a separator; one written without it still names
    // the folder rather than a prefix of the file name.
    std::string folder = imageFolder_;
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    std::string path = underProgramDir(programDir_, folder + ini::localPath(name));
    std::error_code ec;
    return fs::is_regular_file(path, ec) ? path : std::string();
}

}  // namespace zep::lang
