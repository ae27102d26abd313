/*
 * Builds the helpers the agent's dialogs share: a MessageFn that shows a QMessageBox for each
 * BoxKind, the widening of a box so its title fits, the dialog font read from the language file,
 * and the status pictures. The message lambda sets the caption and text before calling fitCaption,
 * and fitCaption must run before exec so the added width takes effect. No state is shared between
 * the functions.
 */
#include "agent/dialogs/dialogkit.h"

#include <algorithm>

#include <QGridLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>

namespace zep::agent::dialogs {

MessageFn standardMessages() {
    return [](QWidget* parent, BoxKind kind, const QString& caption, const QString& text) {
        // Any kind other than the three named, that is Error, gets the critical icon.
        const QMessageBox::Icon icon = kind == BoxKind::Information ? QMessageBox::Information
                                       : kind == BoxKind::Warning   ? QMessageBox::Warning
                                       : kind == BoxKind::Question  ? QMessageBox::Question
                                                                    : QMessageBox::Critical;
        const bool question = kind == BoxKind::Question;
        QMessageBox box(icon, caption, text,
                        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);  // gateway texts are shown as sent, never as markup
        fitCaption(box);
        // A box that is not a question has only OK, so the answer is true however the box is
        // closed.
        if (!question) {
            box.exec();
            return true;
        }
        // With No as the default button, Enter declines; only an exec result of Yes gives true.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
}

void fitCaption(QMessageBox& box) {
    // Title bars often use a larger or bold font; the icon and three buttons beside
    // the title take about 120 pixels. The width stays within a usual box's limit.
    constexpr int kTitleBarExtras = 120;
    constexpr int kMostWidth = 640;
    // Six fifths of the text width allows for a larger title-bar font. A 300-pixel title asks
    // 300*6/5+120 = 480; a 500-pixel one would ask 720 and is held to 640.
    const int needed =
        std::min(kMostWidth,
                 box.fontMetrics().horizontalAdvance(box.windowTitle()) * 6 / 5 + kTitleBarExtras);
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) {
        return;
    }
    // The fixed spacer in a new last row spanning every column sets the grid's minimum width to
    // needed; a box whose layout is not a grid is left unchanged.
    grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QFont languageFont(const lang::AgentLanguage& language) {
    QFont font;
    const std::string name = language.getFontValue("Name");
    if (!name.empty()) {
        font.setFamily(qs(name));
    }
    bool ok = false;
    // A trimmed "12 " gives 12; "abc", "0" or a missing value give 9.
    const int size = qs(language.getFontValue("size")).trimmed().toInt(&ok);
    font.setPointSize(ok && size > 0 ? size : 9);
    return font;
}

QPixmap statusPicture(int state, int size) {
    // The pixmap is drawn at twice the logical size with ratio 2, so it stays sharp on
    // high-density screens while its logical size is still size.
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(1, 1, size - 2, size - 2);
    const QColor fill = state == 1   ? QColor(0x2e, 0xa0, 0x43)
                        : state == 2 ? QColor(0xd0, 0x3a, 0x2f)
                                     : QColor(0xa0, 0xa0, 0xa0);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(disc);
    // The stroke grows with the picture: size 16 gives a 2-pixel line.
    QPen pen(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal s = size;
    if (state == 1) {
        QPainterPath tick;
        tick.moveTo(s * 0.28, s * 0.52);
        tick.lineTo(s * 0.44, s * 0.68);
        tick.lineTo(s * 0.72, s * 0.34);
        p.drawPath(tick);
    } else if (state == 2) {
        p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
        p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
    } else {
        p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
    }
    return pixmap;
}

}  // namespace zep::agent::dialogs
