/*
 * Draws a header bar with a gradient and a bold caption, optionally over a rounded body panel,
 * with an optional close button that emits closeClicked. The HeaderStyle fixed at construction
 * sets the bar's height, the body and the button; colours come from setColors or setScheme and
 * show on the next paint. Presses in the bar start a WindowDragger, which the move and release
 * events then drive.
 */
#include "ui/headerpanel.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace zep::ui {

HeaderStyle windowBarStyle(const QString& closeName) {
    return {.barHeight = 26, .withBody = false, .closeSize = 20, .closeName = closeName};
}

THeaderPanel::THeaderPanel(QWidget* parent, bool closeButton, const HeaderStyle& style)
    : QFrame(parent), style_(style) {
    // A bar alone is pinned to the bar's height; with a body the height is left free.
    if (!style_.withBody) {
        setFixedHeight(style_.barHeight);
    }
    if (closeButton) {
        close_ = new QToolButton(this);
        close_->setObjectName(style_.closeName);
        close_->setAutoRaise(true);
        close_->setFixedSize(style_.closeSize, style_.closeSize);
        close_->setIconSize(QSize(12, 12));
        close_->setFocusPolicy(Qt::NoFocus);
        connect(close_, &QToolButton::clicked, this, &THeaderPanel::closeClicked);
    }
    setScheme(colorScheme(0));
}

void THeaderPanel::setScheme(const ColorScheme& scheme) {
    setColors({scheme.headerLight, scheme.headerDark, scheme.headerText, scheme.body},
              glyphIcon(Glyph::Close, scheme.headerText, 12));
}

void THeaderPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void THeaderPanel::setColors(const HeaderColors& colors, const QIcon& closeIcon) {
    colors_ = colors;
    if (close_) {
        close_->setIcon(closeIcon);
    }
    update();
}

QRect THeaderPanel::body() const {
    // One pixel in from each side for the outline, and from the bar's bottom down.
    return rect().adjusted(1, style_.barHeight, -1, -1);
}

void THeaderPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient header(0, 0, 0, style_.barHeight);
    header.setColorAt(0, colors_.light);
    header.setColorAt(1, colors_.dark);
    if (style_.withBody) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(outer, 5, 5);
        p.fillPath(shape, colors_.body);
        p.save();
        // Clipping to the rounded shape makes the bar's top corners follow the rounding.
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, width(), style_.barHeight), header);
        p.restore();
        p.setPen(QPen(colors_.dark.darker(130), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    } else {
        p.fillRect(rect(), header);
    }
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(colors_.text);
    // The caption is cut with an ellipsis before the close button.
    const int right = close_ ? close_->width() + 8 : 8;
    const QRect textArea(10, 0, width() - 10 - right, style_.barHeight);
    p.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(caption_, Qt::ElideRight, textArea.width()));
}

void THeaderPanel::mousePressEvent(QMouseEvent* event) {
    // Only presses in the bar's rows start a drag; moves are always passed on, and the dragger
    // ignores them unless a drag is running.
    if (event->button() == Qt::LeftButton && event->position().y() < style_.barHeight) {
        drag_.press(window(), event->globalPosition());
    }
}

void THeaderPanel::mouseMoveEvent(QMouseEvent* event) {
    drag_.move(window(), event->globalPosition());
}

void THeaderPanel::mouseReleaseEvent(QMouseEvent*) {
    drag_.release();
}

void THeaderPanel::resizeEvent(QResizeEvent*) {
    if (close_) {
        // 4 pixels from the right edge and centred in the bar: with the defaults (24 - 18) / 2 = 3
        // from the top.
        close_->move(width() - close_->width() - 4, (style_.barHeight - close_->height()) / 2);
    }
}

}  // namespace zep::ui
