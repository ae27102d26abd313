/*
 * Supplies the pieces shared by the forms. FormContext looks up texts, the font and images in the
 * client language, returning empty or default values when no language is set. loadFormContext
 * fills a context from that language, the stored colour scheme and the support address setting.
 * messageIcon, connectIcon and connectBanner paint into transparent images sized in device pixels;
 * both icons are drawn on a 32-unit grid that is scaled to the requested size.
 */
#include "client/forms/formkit.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "common/ini/ini.h"
#include "platform/base/paths.h"
#include "platform/base/settings.h"
#include "ui/mark.h"

namespace zep::client::forms {

int storedColorScheme(const std::filesystem::path& dataDir) {
    // An empty data directory gives scheme 0 without reading any file.
    if (dataDir.empty()) {
        return 0;
    }
    const ini::IniFile farms(dataDir / "Farms.ini");
    // 0 is the default passed to readInt for when the file or key gives no value.
    return farms.readInt("ClientSet", "ColorScheme", 0);
}

QString FormContext::text(std::string_view key) const {
    return language ? qs(language->getText(key)) : QString();
}

QFont FormContext::font() const {
    QFont font;
    if (!language) {
        // Without a language the default family is kept at 9 points.
        font.setPointSize(9);
        return font;
    }
    const std::string name = language->getFontValue("Name");
    // An empty name leaves the default family in place.
    if (!name.empty()) {
        font.setFamily(qs(name));
    }
    bool ok = false;
    const int size = qs(language->getFontValue("size")).trimmed().toInt(&ok);
    // A size that is not a number, is zero or is negative falls back to 9; for example, " 11 "
    // gives 11 and "abc" gives 9.
    font.setPointSize(ok && size > 0 ? size : 9);
    return font;
}

QString FormContext::image(std::string_view key) const {
    return language ? qs(language->getImage(key)) : QString();
}

FormContext loadFormContext(const lang::ClientLanguage& language) {
    FormContext context;
    context.language = &language;
    context.colorScheme = storedColorScheme(platform::dataDir());
    const platform::SettingsFile settings(platform::kClientSettings);
    // Trimming turns a setting that is only whitespace into an empty string, which supportPage
    // then rejects.
    context.supportUrl = qs(settings.readString("ZepClient", "SupportURL")).trimmed();
    return context;
}

namespace {

// A disc lit from the upper left, with a darker outline, in the 32-pixel grid.
void paintDisc(QPainter& p, const QColor& light, const QColor& dark, const QColor& edge) {
    // The gradient is centred toward the upper left at (12, 10), and its radius of 22 reaches past
    // the far edge, so the lower right turns dark.
    QRadialGradient fill(QPointF(12, 10), 22);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    // The 1.5 offset puts the 1-pixel pen on pixel centres, keeping the outline inside the 32-unit
    // grid.
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
}

QImage blank(QSize size, qreal ratio) {
    // The image is allocated in device pixels and then tagged with the ratio, so painters and
    // pixmaps work in logical units; size 32 at ratio 2 gives 64 × 64 pixels.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // The fill is needed because a new QImage's pixels are not initialised.
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

ui::THeaderPanel* newHeaderPanel(QWidget* parent, bool closeButton) {
    auto* panel =
        new ui::THeaderPanel(parent, closeButton, ui::windowBarStyle(QStringLiteral("btnClose")));
    return panel;
}

QImage messageIcon(MessageIcon icon, int size, qreal ratio) {
    QImage image = blank(QSize(size, size), ratio);
    if (icon == MessageIcon::None) {
        // For no icon, the blank transparent image is returned with nothing drawn.
        return image;
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For example, size 48 scales by 1.5, so the 32-unit drawing fills the image.
    p.scale(size / 32.0, size / 32.0);
    // This white pen is used only for the cross of the error icon.
    QPen mark(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (icon) {
        case MessageIcon::Information: {
            paintDisc(p, QColor(0x6F, 0xB1, 0xF0), QColor(0x1F, 0x6B, 0xC4),
                      QColor(0x17, 0x55, 0x9E));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
            p.drawRoundedRect(QRectF(14.2, 13.5, 3.6, 11.5), 1.4, 1.4);
            break;
        }
        case MessageIcon::Warning: {
            QPainterPath triangle;
            triangle.moveTo(16, 2.5);
            triangle.lineTo(30, 28.5);
            triangle.lineTo(2, 28.5);
            triangle.closeSubpath();
            p.setPen(
                QPen(QColor(0xB8, 0x86, 0x0B), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(QColor(0xF5, 0xC2, 0x1B));
            p.drawPath(triangle);
            p.setPen(QPen(QColor(0x33, 0x2A, 0x10), 3.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(16, 11), QPointF(16, 19));
            p.drawPoint(QPointF(16, 24));
            break;
        }
        case MessageIcon::Error: {
            paintDisc(p, QColor(0xF2, 0x6B, 0x5B), QColor(0xC0, 0x2B, 0x1E),
                      QColor(0x9A, 0x20, 0x16));
            p.setPen(mark);
            p.drawLine(QPointF(11, 11), QPointF(21, 21));
            p.drawLine(QPointF(21, 11), QPointF(11, 21));
            break;
        }
        case MessageIcon::None:
            break;
    }
    return image;
}

QImage connectIcon(int size, qreal ratio) {
    QImage image = blank(QSize(size, size), ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // The local screen.
    p.setPen(QPen(QColor(0x35, 0x3B, 0x45), 1.2));
    p.setBrush(QColor(0x4A, 0x52, 0x5E));
    p.drawRoundedRect(QRectF(1.5, 9.5, 17, 12.5), 1.5, 1.5);
    QLinearGradient glass(0, 11, 0, 20);
    glass.setColorAt(0, QColor(0x8E, 0xC9, 0xFF));
    glass.setColorAt(1, QColor(0x2C, 0x7B, 0xD6));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawRect(QRectF(3, 11, 14, 9.5));
    p.setBrush(QColor(0x4A, 0x52, 0x5E));
    p.drawRect(QRectF(8, 22, 4, 3));
    p.drawRoundedRect(QRectF(5, 25, 10, 2), 1, 1);
    // The server.
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QColor(0x35, 0x3B, 0x45), 1));
        p.setBrush(QColor(0xD5, 0xDA, 0xE1));
        // The three server units start at heights 4.5, 12 and 19.5, which leaves a 1-unit gap
        // below each 6.5-unit unit.
        const QRectF unit(21.5, 4.5 + i * 7.5, 9, 6.5);
        p.drawRoundedRect(unit, 1, 1);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2E, 0xCC, 0x71));
        p.drawEllipse(QPointF(unit.left() + 2.5, unit.center().y()), 1, 1);
    }
    // The link between them.
    p.setPen(QPen(QColor(0x3C, 0x8D, 0xDC), 1.4, Qt::DotLine, Qt::RoundCap));
    p.drawLine(QPointF(18.5, 15.5), QPointF(21.5, 15.5));
    return image;
}

QImage connectBanner(QSize size, const ColorScheme& scheme, qreal ratio) {
    QImage image = blank(size, ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    sky.setColorAt(1, QColor(0xE3, 0xEC, 0xF7));
    p.fillRect(area, sky);
    // Soft arcs, as of a signal travelling to the farm.
    const QPointF origin(area.width() * 0.82, area.height() * 1.6);
    for (int i = 0; i < 4; ++i) {
        QColor c = scheme.accent;
        // The alpha falls 60, 48, 36, 24 and the vertical radius grows by 0.35 of the height per
        // arc, so the outer arcs are fainter; each arc is 1.6 times wider than it is tall.
        c.setAlpha(60 - i * 12);
        p.setPen(QPen(c, 6));
        p.setBrush(Qt::NoBrush);
        const qreal r = area.height() * (1.0 + 0.35 * i);
        p.drawEllipse(origin, r * 1.6, r);
    }
    // The mark.
    const qreal tile = area.height() * 0.22;
    const qreal gap = tile * 0.18;
    // The vertical position centres two tiles and the gap; for a 58-pixel banner the tile is about
    // 12.8, the gap about 2.3 and the corner y about 15.1.
    const QPointF corner(14, (area.height() - 2 * tile - gap) / 2);
    ui::paintMark(p, corner, tile, gap, tile * 0.2);
    QFont title;
    title.setBold(true);
    title.setPixelSize(qRound(area.height() * 0.36));
    p.setFont(title);
    p.setPen(QColor(0x2A, 0x33, 0x40));
    // The title starts 10 pixels right of the mark's two tiles and gap, about x = 51.8 at height
    // 58, and uses a 21-pixel bold font.
    p.drawText(QRectF(corner.x() + 2 * tile + gap + 10, 0, area.width(), area.height()),
               Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Zep"));
    return image;
}

}  // namespace zep::client::forms
