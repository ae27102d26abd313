#pragma once
// Qt's own texts (the buttons of message boxes, the menus of text boxes) in the
// language the program's language files speak, so that a box in a Chinese interface
// says 确定 and not OK. Every program with windows calls this once, after creating its
// QApplication.
#include <QString>
#include <filesystem>

class QTranslator;

namespace zep::ui {

// The Qt locale whose translations go with a language file: the file's [FONT] charset
// (a Windows language id) mapped to "zh_CN" or "zh_TW"; empty for English and for ids
// Qt's own texts need no translation for.
QString toolkitLocale(int languageId);

// Chooses the language file as the programs do (Resource.ini in programDir and the
// system's language) and installs Qt's translation for it on the application. The
// translator belongs to the application; null when none is needed or Qt's translation
// files are missing.
QTranslator* installToolkitTranslations(const std::filesystem::path& programDir);

}  // namespace zep::ui
