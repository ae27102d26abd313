#pragma once
// The programs' artwork, drawn with QPainter at whatever resolution the screen asks
// for, so that it stays crisp on HiDPI screens: the colour schemes, the agent's screen
// frame and desktop background, the folder, overlay and default application icons, the
// button glyphs and the program icon. Colours follow the colour scheme ([ClientSet]
// ColorScheme of the per-user Farms.ini: 0 black, 1 blue, 2 silver).

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>

class QPainter;

namespace zep::ui {

struct ColorScheme {
    QColor frameLight, frameDark;                // the agent's screen bezel
    QColor frame;                                // the bezel's and a frameless window's outline
    QColor headerLight, headerDark, headerText;  // header panels (THeaderPanel)
    QColor body;                                 // panels and windows below their header
    QColor taskLight, taskDark;                  // the agent's task bar
    QColor accent;                               // separators and progress bars
};

// The scheme stored as [ClientSet] ColorScheme; any other value gives the design-time
// scheme, black.
ColorScheme colorScheme(int storedScheme);

// The bezel around the screen area, the stand below it and the screen's inner edge.
void paintScreenFrame(QPainter& p, const QRect& window, const QRect& screen,
                      const ColorScheme& scheme);
// The desktop's own background, under any wallpaper picture.
void paintDesktopBackground(QPainter& p, const QRect& area, bool signedIn);

// Square pictures of `size` device pixels.
QImage folderIcon(int size);
QImage overlayIcon(int size);
QImage defaultApplicationIcon(int size);

enum class Glyph { Start, Farm, PowerOff, Hide, Home, Refresh, Thumbs, Close, Login };
// A glyph in the given colour at 1x and 2x.
QIcon glyphIcon(Glyph glyph, const QColor& color, int size = 16);
QIcon programIcon();

}  // namespace zep::ui
