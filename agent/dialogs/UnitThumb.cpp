/*
 * Shows one scaled picture per page on a popup panel and reports the page under the pointer
 * through the page callback. Each picture carries the index at which it was added as its page
 * number and emits hovered and pressed; the strip turns these into marking plus callback calls.
 * marked_ is the page to return to: moves over the panel between pictures and a close without a
 * press mark it again and call the callback with it, while a press sets chosen_ so that closing
 * keeps the pressed page. Sizes of the pictures and the strip come from thumbPicture and
 * thumbStrip and are recomputed on each addition.
 */
#include "agent/dialogs/UnitThumb.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>

#include "agent/dialogs/viewrules.h"
#include "ui/artwork.h"

namespace zep::agent::dialogs {

TThumbPicture::TThumbPicture(int page, QWidget* parent) : QLabel(parent), page_(page) {
    setObjectName(QStringLiteral("thumbPage%1").arg(page));
    // Mouse tracking makes moves arrive without a button held, which the hover preview needs.
    setMouseTracking(true);
    setMargin(1);
    setAutoFillBackground(true);
    setScaledContents(true);
    setCursor(Qt::PointingHandCursor);
}

void TThumbPicture::setMarked(bool marked, const QColor& strip, const QColor& active) {
    QPalette p = palette();
    // With the 1-pixel margin the background shows as a frame around the picture, in the active
    // colour when marked.
    p.setColor(QPalette::Window, marked ? active : strip);
    setPalette(p);
}

void TThumbPicture::mouseMoveEvent(QMouseEvent* event) {
    // Taken here: passed on, the strip below would take it for a move between the
    // pictures and show the marked page again.
    event->accept();
    Q_EMIT hovered(page_);
}

void TThumbPicture::mousePressEvent(QMouseEvent*) {
    // A press acts at once; no release is waited for.
    Q_EMIT pressed(page_);
}

TfrmThumb::TfrmThumb(QWidget* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), strip_(0x1D, 0x4E, 0x89) {
    setObjectName(QStringLiteral("frmThumb"));
    NxPanel1 = new QWidget(this);
    NxPanel1->setObjectName(QStringLiteral("NxPanel1"));
    NxPanel1->setAutoFillBackground(true);
    NxPanel1->setMouseTracking(true);
    // The filter sees the moves that reach the panel itself, those between the pictures.
    NxPanel1->installEventFilter(this);
    sbtnClose = new QToolButton(NxPanel1);
    sbtnClose->setObjectName(QStringLiteral("sbtnClose"));
    sbtnClose->setAutoRaise(true);
    sbtnClose->setFocusPolicy(Qt::NoFocus);
    sbtnClose->setFixedSize(kThumbCloseSize, kThumbCloseSize);
    sbtnClose->setIconSize(QSize(10, 10));
    sbtnClose->setIcon(ui::glyphIcon(ui::Glyph::Close, Qt::white, 10));
    // Closing restores the marked page (closeEvent).
    connect(sbtnClose, &QToolButton::clicked, this, &QWidget::close);
    setStripColor(strip_);
    // Starts as an empty strip, just big enough for the close button and its margins.
    clear();
}

QColor TfrmThumb::activeColor() const {
    return palette().color(QPalette::Active, QPalette::Highlight);
}

void TfrmThumb::setStripColor(const QColor& color) {
    strip_ = color;
    QPalette p = NxPanel1->palette();
    p.setColor(QPalette::Window, color);
    NxPanel1->setPalette(p);
    for (TThumbPicture* picture : pictures_) {
        picture->setMarked(picture->page() == marked_, strip_, activeColor());
    }
}

void TfrmThumb::clear() {
    for (TThumbPicture* picture : pictures_) {
        // marked_ is left as it was; only the pictures go.
        delete picture;
    }
    pictures_.clear();
    const ThumbStripSize size{kThumbMargin * 2 + kThumbCloseSize,
                              kThumbMargin * 2 + kThumbCloseSize};
    NxPanel1->setGeometry(0, 0, size.width, size.height);
    setFixedSize(size.width, size.height);
    sbtnClose->move(size.width - kThumbCloseSize - 2, 2);
}

void TfrmThumb::addPagePicture(const QImage& bitmap) {
    // The count before the addition, so pages are numbered 0, 1, 2 in the order they are added.
    const int n = int(pictures_.size());
    const ThumbRect r = thumbPicture(n, bitmap.width(), bitmap.height());
    auto* picture = new TThumbPicture(n, NxPanel1);
    picture->setGeometry(r.left, r.top, r.width, r.height);
    picture->setMarked(false, strip_, activeColor());
    const qreal dpr = devicePixelRatioF();
    // Scaled to device pixels: a 100 by 60 picture at ratio 2 becomes a 200 by 120 pixmap drawn at
    // 100 by 60.
    QPixmap pixmap = QPixmap::fromImage(bitmap.scaled(
        QSize(r.width, r.height) * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(dpr);
    picture->setPixmap(pixmap);
    connect(picture, &TThumbPicture::hovered, this, &TfrmThumb::pictureHovered);
    connect(picture, &TThumbPicture::pressed, this, &TfrmThumb::picturePressed);
    picture->show();
    pictures_.push_back(picture);
    // The strip size is worked out from the newest picture's index and height, and the window is
    // resized to it on every addition.
    const ThumbStripSize size = thumbStrip(n, r.height);
    NxPanel1->setGeometry(0, 0, size.width, size.height);
    setFixedSize(size.width, size.height);
    sbtnClose->move(size.width - kThumbCloseSize - 2, 2);
    // Keeps the close button above a picture that may overlap its corner.
    sbtnClose->raise();
}

void TfrmThumb::showAt(QWidget* parent, const QPoint& topLeft) {
    // A press from the last showing must not stop this one from restoring the marked page.
    chosen_ = false;
    move(parent ? parent->mapToGlobal(topLeft) : topLeft);
    show();
    raise();
    activateWindow();
}

void TfrmThumb::call(int page) {
    if (callback_) {
        callback_(page);
    }
}

void TfrmThumb::markPage(int page) {
    marked_ = page;
    for (TThumbPicture* picture : pictures_) {
        picture->setMarked(picture->page() == page, strip_, activeColor());
    }
    // Calling the callback makes the desktop show the marked page again after a preview.
    call(page);
}

void TfrmThumb::pictureHovered(int page) {
    // A hover changes only the marking and the preview, never marked_.
    for (TThumbPicture* picture : pictures_) {
        picture->setMarked(picture->page() == page, strip_, activeColor());
    }
    call(page);
}

void TfrmThumb::picturePressed(int page) {
    // Set before close so that closeEvent keeps the pressed page instead of restoring the marked
    // one.
    chosen_ = true;
    call(page);
    close();
}

bool TfrmThumb::eventFilter(QObject* watched, QEvent* event) {
    // The pointer over the strip between the pictures: back to the marked page.
    if (watched == NxPanel1 && event->type() == QEvent::MouseMove) {
        markPage(marked_);
    }
    // The event always goes on; the filter only watches.
    return QWidget::eventFilter(watched, event);
}

void TfrmThumb::closeEvent(QCloseEvent* event) {
    if (!chosen_) {
        markPage(marked_);
    }
    // Cleared so that a later close without a press restores again.
    chosen_ = false;
    event->accept();
}

void TfrmThumb::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zep::agent::dialogs
