/*
 * Maps the [FONT] charset of the chosen language file to a Qt locale and installs Qt's own
 * translation catalogue for it on the running application. toolkitLocale is the pure mapping from
 * id to locale. installToolkitTranslations reads the file, parses the id and loads qtbase_<locale>
 * from Qt's translations folder.
 */
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <charconv>
#include <string>

#include "common/lang/LanguageStyle.h"
#include "platform/base/locale.h"

namespace zep::ui {

QString toolkitLocale(int languageId) {
    switch (languageId) {
        case 2052:  // Chinese (PRC)
        case 4100:  // Chinese (Singapore)
            return QStringLiteral("zh_CN");
        case 1028:  // Chinese (Taiwan)
        case 3076:  // Chinese (Hong Kong SAR)
        case 5124:  // Chinese (Macao SAR)
            return QStringLiteral("zh_TW");
        default:
            return {};
    }
}

QTranslator* installToolkitTranslations(const std::filesystem::path& programDir) {
    const lang::AgentLanguage language(programDir / "Resource.ini", platform::systemLanguageId());
    const std::string charset = language.readValue("FONT", "charset");
    int languageId = 0;
    // from_chars leaves languageId at 0 when the charset is empty or not a number, and 0 falls to
    // the default case, so nothing is installed.
    std::from_chars(charset.data(), charset.data() + charset.size(), languageId);
    const QString locale = toolkitLocale(languageId);
    if (locale.isEmpty() || QCoreApplication::instance() == nullptr) {
        return nullptr;
    }
    // The application is the parent, so a returned translator needs no delete by the caller; one
    // whose load fails is deleted here and never installed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_") + locale,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace zep::ui
