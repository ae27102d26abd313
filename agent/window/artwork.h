#pragma once
// The agent's own artwork, drawn with QPainter at whatever resolution the screen asks
// for, so that it stays crisp on HiDPI screens: the screen frame, the desktop
// background, the folder, overlay and default application icons, the button glyphs
// and the program icon. Colours follow the colour scheme ([ClientSet] ColorScheme:
// 0 black, 1 blue, 2 silver).

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>

class QPainter;

namespace zep::agent::window {

struct ColorScheme {
    QColor frameLight, frameDark, frameEdge;  // the screen's bezel
    QColor headerLight, headerDark, headerText;
    QColor panelBody;
    QColor taskLight, taskDark;
};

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

}  // namespace zep::agent::window
