#pragma once
// Language resources: every visible text, the dialog font and the pictures of a
// language come from a language file that the selector file "Resource.ini" in the
// program folder names for the system's default language.
//
// Resource.ini:
//   [LanguageStyle] <language id in decimal>=<language section>
//   [DefaultLanguage] LG=<language section used when the id has no entry>
//   [<language section>] IniPath=<language file>, ImgPath=<picture folder>
// Both paths are relative to the program folder and may be written with "\" or "/".
//
// Language file: [TEXT] texts by key, [FONT] (also spelt [font]: section names ignore
// case) "Name"/"name", "size", "charset", [IMAGE] picture file names by key.
//
// Nothing here ever fails: a missing selector, section, language file or key gives
// an empty text and callers show it as it is. The language file is read once, when
// the object is made; a changed language takes effect at the next start.
//
// Five deliverables carry language resources and each offers its own look-ups.
// TLanguageStyle does all the work and is the one place the rules live;
// LanguageStyleFor<member> is what a deliverable holds, and a look-up its member
// does not offer is a compile error there rather than a runtime surprise. One
// non-template class keeps the behaviour testable in one place, and the wrapper is
// nothing but forwarding, so the two cannot drift apart.
//
// Const look-ups may run on any thread at the same time.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/ini/ini.h"

namespace zep::lang {

// The deliverables that carry language resources.
enum class LanguageMember { Agent, Client, Updater, PrintHost, PrintLink };

// Whether get text turns the six characters "#13#10" into CR LF for this member.
constexpr bool expandsLineBreaks(LanguageMember member) {
    return member == LanguageMember::Agent || member == LanguageMember::Updater;
}
constexpr bool offersFontValue(LanguageMember member) {
    return member == LanguageMember::Agent || member == LanguageMember::Client;
}
constexpr bool offersReadValue(LanguageMember member) {
    return member == LanguageMember::Agent || member == LanguageMember::PrintHost ||
           member == LanguageMember::PrintLink;
}
constexpr bool offersImage(LanguageMember member) {
    return member == LanguageMember::Client;
}

class TLanguageStyle {
  public:
    // Reads the selector file and the language file it names for the language id.
    // The program folder is the selector's folder (the selector always lies there).
    TLanguageStyle(LanguageMember member, const std::filesystem::path& selectorFile,
                   int languageId);

    // The same from texts in memory: the selector text, and the text that stands for
    // whatever language file the selector names (nullopt: the file cannot be read).
    // Pictures are still looked for below programDir.
    static TLanguageStyle fromTexts(LanguageMember member, std::filesystem::path programDir,
                                    std::string_view selectorText,
                                    std::optional<std::string_view> languageText, int languageId);

    // [TEXT] key; "#13#10" becomes CR LF for the members that expand line breaks.
    std::string getText(std::string_view key) const;
    // [font] key ("Name", "size"); never expanded.
    std::string getFontValue(std::string_view key) const;
    // [section] key of the language file.
    std::string readValue(std::string_view section, std::string_view key) const;
    // Full path of the picture named by [IMAGE] key below the language's picture
    // folder, or empty when the key is empty or the file does not exist.
    std::string getImage(std::string_view key) const;

    LanguageMember member() const { return member_; }
    int languageId() const { return languageId_; }
    const std::filesystem::path& programDir() const { return programDir_; }
    bool hasLanguageFile() const { return language_.has_value(); }

  private:
    struct Empty {};
    TLanguageStyle(Empty, LanguageMember member, std::filesystem::path programDir, int languageId);
    template <class LoadLanguage>
    void select(const ini::IniDoc& selector, LoadLanguage&& loadLanguage);
    std::string sectionValue(std::string_view section, std::string_view key) const;

    LanguageMember member_;
    std::filesystem::path programDir_;
    int languageId_;
    std::string imageFolder_;  // ImgPath in local form, as written in the selector
    std::optional<ini::IniDoc> language_;
};

// What a deliverable holds: TLanguageStyle restricted to the look-ups of its member.
template <LanguageMember M>
class LanguageStyleFor {
  public:
    LanguageStyleFor(const std::filesystem::path& selectorFile, int languageId)
        : style_(M, selectorFile, languageId) {}

    std::string getText(std::string_view key) const { return style_.getText(key); }
    std::string getFontValue(std::string_view key) const requires(offersFontValue(M)) {
        return style_.getFontValue(key);
    }
    std::string readValue(std::string_view section, std::string_view key) const
        requires(offersReadValue(M)) {
        return style_.readValue(section, key);
    }
    std::string getImage(std::string_view key) const requires(offersImage(M)) {
        return style_.getImage(key);
    }

    int languageId() const { return style_.languageId(); }

  private:
    TLanguageStyle style_;
};

using AgentLanguage = LanguageStyleFor<LanguageMember::Agent>;
using ClientLanguage = LanguageStyleFor<LanguageMember::Client>;
using UpdaterLanguage = LanguageStyleFor<LanguageMember::Updater>;
using PrintHostLanguage = LanguageStyleFor<LanguageMember::PrintHost>;
using PrintLinkLanguage = LanguageStyleFor<LanguageMember::PrintLink>;

}  // namespace zep::lang
