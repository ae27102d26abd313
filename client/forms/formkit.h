#pragma once
// What the session client's own windows share: the colour scheme stored for the user
// ([ClientSet] ColorScheme of the per-user Farms.ini: 0 black, 1 blue, 2 silver; the
// schemes themselves are ui/'s), the language font, the header panel in the client's
// style (ui/'s THeaderPanel as a bar across the window) and the pictures drawn in place
// of missing artwork.
//
// Everything here runs on the UI thread.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <filesystem>
#include <string_view>

#include "common/lang/LanguageStyle.h"
#include "ui/artwork.h"
#include "ui/headerpanel.h"

namespace zep::client::forms {

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The colour schemes are ui/'s, the agent's ([ClientSet] ColorScheme; any other value
// gives the design-time scheme, black).
using ui::ColorScheme;
using ui::colorScheme;

// [ClientSet] ColorScheme of Farms.ini in the per-user data folder; 0 when the file or
// the key is missing.
int storedColorScheme(const std::filesystem::path& dataDir);

// What the client's forms take from the program around them. The language must
// outlive every form made with the context.
struct FormContext {
    const lang::ClientLanguage* language = nullptr;  // null: empty texts, default font
    int colorScheme = 0;                             // as stored in Farms.ini
    QString supportUrl;  // the online-help page ([ZepClient] SupportURL); empty: none

    // Language text by key; empty without a language.
    QString text(std::string_view key) const;
    // The language's font ([FONT] Name, size with 9 when missing or not a number).
    QFont font() const;
    // Full path of the language picture, or empty.
    QString image(std::string_view key) const;
};

// The context for this process: the colour scheme from the user's Farms.ini and the
// support address from ZepClient.ini (SettingsFile layering).
FormContext loadFormContext(const lang::ClientLanguage& language);

// The caption bar of a frameless form (NxHeaderPanel): ui::windowBarStyle, kHeaderHeight
// high, its close button named "btnClose"; a press on it drags the window.
inline constexpr int kHeaderHeight = 26;
ui::THeaderPanel* newHeaderPanel(QWidget* parent, bool closeButton);

// Pictures drawn at `ratio` times their size in logical pixels.
enum class MessageIcon { Information = 0, Warning = 1, Error = 2, None = 3 };
QImage messageIcon(MessageIcon icon, int size, qreal ratio);
// The banner of the progress dialog when the language has no "Img1" picture.
QImage connectBanner(QSize size, const ColorScheme& scheme, qreal ratio);
// The small picture beside the step text: a screen reaching a server.
QImage connectIcon(int size, qreal ratio);

}  // namespace zep::client::forms
