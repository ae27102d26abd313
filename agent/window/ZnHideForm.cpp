/*
 * Implements the edge-docking helper: it finds the owning top-level window, filters that window's
 * Move, Enter and Leave events and feeds each to the TEdgeDock rules, which answer with where the
 * window should go. place() moves the window there, then cuts it down to the edge strip while the
 * rules say it is hidden, or gives back its saved mask otherwise. Drag steps reach the rules
 * through moveStarted and moving. A leave blocked by an open popup or modal dialog is retried by a
 * timer until it succeeds or the pointer is back over the window.
 */
#include "agent/window/ZnHideForm.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QTimer>

namespace zep::agent::window {
namespace {

// Interval of the leave retry timer, in milliseconds.
constexpr int kRetryMs = 250;

// Walks up from owner itself through its parents and returns the first widget that is a window;
// null makes the constructor throw.
QWidget* findForm(QObject* owner) {
    for (QObject* o = owner; o; o = o->parent()) {
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) {
            return w;
        }
    }
    return nullptr;
}

// A pointer over an open menu or a dialog of the window is still busy with the
// window.
bool windowBusy() {
    return QApplication::activePopupWidget() || QApplication::activeModalWidget();
}

}  // namespace

DockRect toDockRect(const QRect& r) {
    return DockRect{r.left(), r.top(), r.width(), r.height()};
}

QRect toQRect(const DockRect& r) {
    return QRect(r.left, r.top, r.width, r.height);
}

// The base starts without a parent; only after the check is the helper parented to the found
// window, so it is destroyed with that window. The rules learn the window's frame geometry as its
// first position.
TZnHideForm::TZnHideForm(QObject* owner) : ui::TMoveAdjuster(nullptr), form_(findForm(owner)) {
    if (!form_) {
        throw DockError(kNoMainForm);
    }
    setParent(form_);
    rules_.moved(toDockRect(form_->frameGeometry()));
    retry_ = new QTimer(this);
    retry_->setInterval(kRetryMs);
    connect(retry_, &QTimer::timeout, this, &TZnHideForm::retryLeave);
    form_->installEventFilter(this);
}

// form_ is a QPointer, so the filter is removed only while the window still exists.
TZnHideForm::~TZnHideForm() {
    rules_.setAutoDock(false);
    if (form_) {
        form_->removeEventFilter(this);
    }
}

void TZnHideForm::setAutoDock(bool on) {
    rules_.setAutoDock(on);
    if (!on) {
        retry_->stop();
    }
}

bool TZnHideForm::adjustsMoves() const {
    // Wayland compositors neither tell nor take a window's position.
    return rules_.AutoDock() &&
           !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The screen under the centre of bounds, e.g. (100, 50, 200×100) gives centre (200, 100);
// otherwise the window's own screen, then the primary one, and an empty rectangle when there is no
// screen at all.
DockRect TZnHideForm::screenOf(const DockRect& bounds) const {
    const QPoint centre(bounds.left + bounds.width / 2, bounds.top + bounds.height / 2);
    QScreen* screen = QGuiApplication::screenAt(centre);
    if (!screen && form_) {
        screen = form_->screen();
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? toDockRect(screen->availableGeometry()) : DockRect{};
}

// The window is moved before the rules hear of it, and the mask follows the rules' hidden state
// after that update.
void TZnHideForm::place(const DockRect& bounds) {
    if (form_) {
        form_->move(bounds.left, bounds.top);
    }
    rules_.moved(bounds);
    if (rules_.hidden()) {
        shapeToStrip();
    } else {
        restoreShape();
    }
}

// Builds the strip in screen coordinates along the docked edge; the right edge's strip starts
// EdgeSpace pixels before the screen's exclusive right.
void TZnHideForm::shapeToStrip() {
    if (!form_ || rules_.DockPos() == dpNone) {
        return;
    }
    const QRect window = form_->frameGeometry();
    const DockRect screen = screenOf(rules_.lastRect());
    const int edge = rules_.EdgeSpace();
    QRect strip;
    switch (rules_.DockPos()) {
        case dpTop:
            strip = QRect(window.left(), screen.top, window.width(), edge);
            break;
        case dpLeft:
            strip = QRect(screen.left, window.top(), edge, window.height());
            break;
        case dpRight:
            strip = QRect(screen.right() - edge, window.top(), edge, window.height());
            break;
        case dpNone:
            return;
    }
    // The window's own mask is saved on the first shaping only, so a reshape after a Move never
    // saves the strip mask as the window's shape.
    if (!shaped_) {
        ownShape_ = form_->mask();
        shaped_ = true;
    }
    // The strip clipped to the window, in window coordinates: a window at x 1900, 300 wide, with a
    // strip from x 1916 of width 4 gives (16, 0, 4, height).
    const QRect visible = strip.intersected(window).translated(-window.topLeft());
    // An empty region would mean "no shape" to Qt: a pixel outside the window hides it.
    form_->setMask(visible.isEmpty() ? QRegion(-10, -10, 1, 1) : QRegion(visible));
    Q_EMIT StripShown(visible);
}

void TZnHideForm::restoreShape() {
    if (!shaped_ || !form_) {
        return;
    }
    shaped_ = false;
    // An empty saved mask means the window had no shape of its own.
    if (ownShape_.isEmpty()) {
        form_->clearMask();
    } else {
        form_->setMask(ownShape_);
    }
    // What lay outside the strip was never painted while it was cut away: paint the
    // whole window again, children (the clock) included.
    form_->update();
    Q_EMIT StripShown(QRect());
}

void TZnHideForm::setDockPos(TDockPos pos, bool show) {
    const DockRect screen = screenOf(rules_.lastRect());
    place(rules_.place(pos, show, screen));
}

// A whole drag step at once: begin, adjust, then place.
void TZnHideForm::checkBounds(const QRect& bounds) {
    moveStarted(bounds);
    place(toDockRect(QRect(moving(bounds), bounds.size())));
}

void TZnHideForm::moveStarted(const QRect& bounds) {
    rules_.beginMove(toDockRect(bounds));
}

// The rules may change r in place; its top-left is the position the drag uses.
QPoint TZnHideForm::moving(const QRect& proposed) {
    DockRect r = toDockRect(proposed);
    // The screen the window is on before this step: a drag that crosses to another
    // screen snaps to the new one once the window's centre is there.
    const std::optional<TDockPos> docked = rules_.moving(r, screenOf(toDockRect(proposed)));
    if (docked) {
        Q_EMIT DockEvent(*docked);
    }
    return QPoint(r.left, r.top);
}

// Only a docked, shown window under AutoDock slides out; with a menu or dialog open the retry
// timer takes over.
void TZnHideForm::formMouseLeft(const QPoint& cursor) {
    if (!rules_.AutoDock() || rules_.DockPos() == dpNone || rules_.hidden()) {
        return;
    }
    if (windowBusy()) {
        retry_->start();
        return;
    }
    const DockRect screen = screenOf(rules_.lastRect());
    // The rules return a rectangle only when the window should slide out; OnHideForm is emitted
    // before the move.
    if (const std::optional<DockRect> out = rules_.mouseLeft(cursor.x(), cursor.y(), screen)) {
        retry_->stop();
        Q_EMIT OnHideForm(rules_.DockPos());
        place(*out);
    }
}

void TZnHideForm::formMouseEntered() {
    // The pointer is back, so any pending leave retry ends.
    retry_->stop();
    if (!rules_.AutoDock() || !rules_.hidden()) {
        return;
    }
    const TDockPos pos = rules_.DockPos();
    Q_EMIT OnShowForm(pos);
    if (const std::optional<DockRect> back = rules_.mouseEntered(screenOf(rules_.lastRect()))) {
        place(*back);
    }
}

// The retry ends when the window is gone, invisible, already slid out or undocked, or when the
// pointer is inside the window's last rectangle.
void TZnHideForm::retryLeave() {
    if (!form_ || !form_->isVisible() || rules_.hidden() || rules_.DockPos() == dpNone) {
        retry_->stop();
        return;
    }
    const QPoint cursor = QCursor::pos();
    if (rules_.lastRect().contains(cursor.x(), cursor.y())) {
        retry_->stop();
        return;
    }
    if (!windowBusy()) {
        formMouseLeft(cursor);
    }
}

bool TZnHideForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_) {
        switch (event->type()) {
            case QEvent::Move:
                rules_.moved(toDockRect(form_->frameGeometry()));
                // Where the window manager let the hidden window go decides its strip.
                if (rules_.hidden()) {
                    shapeToStrip();
                }
                break;
            case QEvent::Leave:
                formMouseLeft(QCursor::pos());
                break;
            case QEvent::Enter:
                formMouseEntered();
                break;
            default:
                break;
        }
    }
    // Returning false lets the window handle every event itself as well.
    return false;
}

}  // namespace zep::agent::window
