/*
 * Draws the artwork with QPainter from vector shapes scaled to the requested pixel size. Icons use
 * a 32-unit grid through scaleTo32, button glyphs a 16-unit grid through paintGlyph, and the
 * screen frame and desktop use the caller's coordinates. Each icon function paints into a fresh
 * transparent image or pixmap, while the two frame painters draw on the caller's painter and
 * restore its state.
 */
#include "ui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include "ui/mark.h"

namespace zep::ui {
namespace {

QImage blank(int size) {
    // Premultiplied ARGB filled transparent, so everything outside the drawn shapes stays
    // see-through.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Draws in a 32 x 32 design grid whatever the image's size.
void scaleTo32(QPainter& p, int size) {
    p.setRenderHint(QPainter::Antialiasing);
    // Example: size 48 gives a factor of 1.5, so the grid's far edge 32 lands at 48.
    p.scale(size / 32.0, size / 32.0);
}

void paintGlyph(QPainter& p, Glyph glyph, const QColor& c) {
    // Design grid 16 x 16.
    QPen pen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case Glyph::Start: {
            // Tiles of 5.5 with a gap of 1 from (2, 2) span 2 to 14 both ways, centred in the
            // grid.
            ui::paintMark(p, QPointF(2, 2), 5.5, 1, 1);
            break;
        }
        case Glyph::Farm:
            p.drawRoundedRect(QRectF(3, 2, 10, 4), 1, 1);
            p.drawRoundedRect(QRectF(3, 7, 10, 4), 1, 1);
            p.drawLine(QPointF(8, 11), QPointF(8, 14));
            p.drawLine(QPointF(4, 14), QPointF(12, 14));
            break;
        case Glyph::PowerOff:
            // Qt angles are sixteenths of a degree, counter-clockwise from three o'clock: starting
            // at 120 and spanning 300 leaves the top gap from 60 to 120, where the stroke goes.
            p.drawArc(QRectF(3, 3.5, 10, 10), 120 * 16, 300 * 16);
            p.drawLine(QPointF(8, 2), QPointF(8, 8));
            break;
        case Glyph::Hide:
            p.drawLine(QPointF(4, 11), QPointF(12, 11));
            break;
        case Glyph::Home: {
            QPainterPath roof;
            roof.moveTo(2.5, 8);
            roof.lineTo(8, 3);
            roof.lineTo(13.5, 8);
            p.drawPath(roof);
            p.drawPolyline(QPolygonF(
                {QPointF(4.5, 7), QPointF(4.5, 13), QPointF(11.5, 13), QPointF(11.5, 7)}));
            break;
        }
        case Glyph::Refresh: {
            // The arc runs from 60 degrees round to 330, leaving the upper right open; the head
            // sits near the arc's start, about (10.5, 3.7) on the radius 5 circle.
            p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 270 * 16);
            QPainterPath head;
            head.moveTo(10.5, 1.8);
            head.lineTo(11.2, 4.6);
            head.lineTo(8.4, 5.2);
            p.drawPath(head);
            break;
        }
        case Glyph::Thumbs:
            for (int i = 0; i < 4; ++i) {
                // i % 2 picks the column and i / 2 the row: i = 3 gives the square at (8.5, 8.5).
                p.drawRect(QRectF(2.5 + (i % 2) * 6, 2.5 + (i / 2) * 6, 5, 5));
            }
            break;
        case Glyph::Close:
            p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
            p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
            break;
        case Glyph::Login:
            p.drawEllipse(QRectF(5, 2, 6, 6));
            // Only the top half of the 11 x 9 ellipse is drawn, so the shoulders end at y = 13.5
            // inside the grid although the ellipse reaches 18.
            p.drawArc(QRectF(2.5, 9, 11, 9), 0, 180 * 16);
            break;
    }
}

}  // namespace

ColorScheme colorScheme(int storedScheme) {
    // The values go in the order of ColorScheme's fields, frameLight first and accent last, so a
    // new field needs each list extended. Scheme 0 and every unknown value fall to default.
    switch (storedScheme) {
        case 1:  // blue
            return {QColor(0x3B, 0x6F, 0xB6), QColor(0x1A, 0x3E, 0x78), QColor(0x10, 0x28, 0x50),
                    QColor(0x4A, 0x86, 0xD4), QColor(0x25, 0x5A, 0xA8), Qt::white,
                    QColor(0xF4, 0xF7, 0xFC), QColor(0x2F, 0x5F, 0xA8), QColor(0x1C, 0x3F, 0x7A),
                    QColor(0x2F, 0x6F, 0xC8)};
        case 2:  // silver
            return {QColor(0xE6, 0xE8, 0xEB), QColor(0xB4, 0xB9, 0xC0), QColor(0x8A, 0x90, 0x98),
                    QColor(0xD9, 0xDD, 0xE2), QColor(0xAE, 0xB4, 0xBC), QColor(0x20, 0x24, 0x2A),
                    QColor(0xF7, 0xF8, 0xF9), QColor(0xC9, 0xCE, 0xD4), QColor(0xA3, 0xA9, 0xB1),
                    QColor(0x7A, 0x84, 0x90)};
        default:  // black
            return {QColor(0x4A, 0x4E, 0x55), QColor(0x1E, 0x20, 0x24), QColor(0x0B, 0x0C, 0x0E),
                    QColor(0x50, 0x56, 0x60), QColor(0x2A, 0x2E, 0x35), Qt::white,
                    QColor(0xF5, 0xF6, 0xF8), QColor(0x33, 0x38, 0x40), QColor(0x1C, 0x1F, 0x24),
                    QColor(0x3C, 0x8D, 0xDC)};
    }
}

void paintScreenFrame(QPainter& p, const QRect& window, const QRect& screen,
                      const ColorScheme& scheme) {
    // save and restore leave the caller's pen, brush and render hints as they were.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bezel(window.topLeft(), window.bottomLeft());
    bezel.setColorAt(0, scheme.frameLight);
    bezel.setColorAt(1, scheme.frameDark);
    p.setPen(QPen(scheme.frame, 1));
    p.setBrush(bezel);
    // The half-pixel inset puts the 1-pixel outline on pixel centres inside the window, so it is
    // not cut at the edges.
    p.drawRoundedRect(QRectF(window).adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    // A soft highlight along the top edge of the bezel.
    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    // Inset by 14 so that the line stays clear of the corners' 13.5 radius.
    p.drawLine(QPointF(window.left() + 14, window.top() + 1.5),
               QPointF(window.right() - 14, window.top() + 1.5));
    // The screen's recessed edge.
    p.setPen(QPen(scheme.frame, 2));
    p.setBrush(Qt::black);
    // Grown by 2 on every side, so the 2-wide outline lies outside the screen rectangle instead of
    // over it.
    p.drawRoundedRect(QRectF(screen).adjusted(-2, -2, 2, 2), 3, 3);
    // A small power light under the screen.
    const QPointF led(screen.center().x(), screen.bottom() + 12.5);
    QRadialGradient glow(led, 4);
    glow.setColorAt(0, QColor(0x7C, 0xFF, 0x9A));
    // The glow fades to full transparency at radius 4, the disc's own radius, so it has no hard
    // rim.
    glow.setColorAt(1, QColor(0x1F, 0x9E, 0x4A, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(led, 4, 4);
    p.restore();
}

void paintDesktopBackground(QPainter& p, const QRect& area, bool signedIn) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    if (signedIn) {
        sky.setColorAt(0, QColor(0x2B, 0x6C, 0xB0));
        sky.setColorAt(1, QColor(0x5F, 0xA8, 0xD3));
    } else {
        sky.setColorAt(0, QColor(0x1D, 0x4E, 0x89));
        sky.setColorAt(1, QColor(0x3C, 0x8D, 0xBC));
    }
    p.fillRect(area, sky);
    // Two gentle hills, so that the desktop reads as a landscape and not a flat fill.
    QPainterPath back;
    // Heights are fractions of the area: for a 600-high area the back hill starts 168 pixels above
    // the bottom edge.
    back.moveTo(area.left(), area.bottom() - area.height() * 0.28);
    back.cubicTo(area.left() + area.width() * 0.3, area.bottom() - area.height() * 0.45,
                 area.left() + area.width() * 0.6, area.bottom() - area.height() * 0.12,
                 area.right() + 1, area.bottom() - area.height() * 0.30);
    // QRect's right() and bottom() are one short of left + width and top + height, so +1 closes
    // the fill flush with the area's edges.
    back.lineTo(area.right() + 1, area.bottom() + 1);
    back.lineTo(area.left(), area.bottom() + 1);
    p.fillPath(back, QColor(255, 255, 255, 28));
    QPainterPath front;
    front.moveTo(area.left(), area.bottom() - area.height() * 0.10);
    front.cubicTo(area.left() + area.width() * 0.35, area.bottom() - area.height() * 0.26,
                  area.left() + area.width() * 0.7, area.bottom() - area.height() * 0.02,
                  area.right() + 1, area.bottom() - area.height() * 0.16);
    front.lineTo(area.right() + 1, area.bottom() + 1);
    front.lineTo(area.left(), area.bottom() + 1);
    p.fillPath(front, QColor(255, 255, 255, 38));
    p.restore();
}

QImage folderIcon(int size) {
    QImage image = blank(size);
    QPainter p(&image);
    scaleTo32(p, size);
    QPainterPath back;
    back.addRoundedRect(QRectF(2, 6, 28, 22), 2.5, 2.5);
    back.addRoundedRect(QRectF(2, 4, 12, 6), 2, 2);
    // Body and tab overlap between y 6 and 10; simplified() merges them, since with the path's
    // default odd-even fill the overlap would stay empty.
    p.fillPath(back.simplified(), QColor(0xD9, 0x9A, 0x1E));
    QLinearGradient front(0, 10, 0, 28);
    front.setColorAt(0, QColor(0xFF, 0xD8, 0x6B));
    front.setColorAt(1, QColor(0xF4, 0xB4, 0x2C));
    p.setPen(QPen(QColor(0xC7, 0x8A, 0x12), 0.8));
    p.setBrush(front);
    p.drawRoundedRect(QRectF(2, 10, 28, 18), 2.5, 2.5);
    return image;
}

QImage overlayIcon(int size) {
    // A small arrow badge in the lower left corner: "this runs on the farm".
    QImage image = blank(size);
    QPainter p(&image);
    scaleTo32(p, size);
    p.setPen(QPen(QColor(0x5A, 0x5A, 0x5A), 0.8));
    p.setBrush(Qt::white);
    // The badge fills x 1 to 13, y 19 to 31 of the grid; the rest stays transparent so the image
    // can lie over another icon.
    p.drawRoundedRect(QRectF(1, 19, 12, 12), 2, 2);
    QPen arrow(QColor(0x1A, 0x6F, 0xD8), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(4, 28);
    path.cubicTo(4, 24, 6, 22.5, 10, 22.5);
    p.drawPath(path);
    p.drawPolyline(QPolygonF({QPointF(7.8, 20.5), QPointF(10, 22.5), QPointF(7.8, 24.6)}));
    return image;
}

QImage defaultApplicationIcon(int size) {
    QImage image = blank(size);
    QPainter p(&image);
    scaleTo32(p, size);
    QLinearGradient body(0, 4, 0, 28);
    body.setColorAt(0, QColor(0xF7, 0xF9, 0xFC));
    body.setColorAt(1, QColor(0xD5, 0xDE, 0xEA));
    p.setPen(QPen(QColor(0x5C, 0x6E, 0x85), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3.5, 5.5, 25, 21), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2F, 0x6C, 0xC4));
    p.drawRoundedRect(QRectF(4, 6, 24, 5), 2, 2);
    p.setBrush(QColor(0x9F, 0xB3, 0xCC));
    p.drawRect(QRectF(8, 15, 16, 2));
    p.drawRect(QRectF(8, 20, 11, 2));
    return image;
}

QIcon glyphIcon(Glyph glyph, const QColor& color, int size) {
    QIcon icon;
    // Each pixmap carries its device pixel ratio so QIcon can pick the 2x one on HiDPI screens;
    // size 16 gives 16 and 32 device pixels, both mapped onto the 16-unit grid.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size * scale / 16.0, size * scale / 16.0);
        paintGlyph(p, glyph, color);
        p.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        // A small screen on a stand with the four tiles on it.
        p.setPen(QPen(QColor(0x22, 0x26, 0x2C), 1.2));
        p.setBrush(QColor(0x2B, 0x6C, 0xB0));
        p.drawRoundedRect(QRectF(2, 4, 28, 19), 2.5, 2.5);
        p.setBrush(QColor(0x3A, 0x3F, 0x47));
        p.drawRoundedRect(QRectF(11, 24, 10, 3), 1, 1);
        p.drawRoundedRect(QRectF(8, 27, 16, 2.5), 1, 1);
        // The 16-unit glyph is drawn unscaled on the 32-unit grid: its tiles cover x 10 to 22 and
        // y 7.5 to 19.5, centred on the screen rectangle at (16, 13.5).
        p.translate(8, 5.5);
        paintGlyph(p, Glyph::Start, Qt::white);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace zep::ui
