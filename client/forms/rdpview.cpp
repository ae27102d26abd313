/*
 * Mirrors the remote-desktop control's session picture into a local QImage and passes local
 * keyboard, mouse, wheel and focus input on to the control. The control's paint, pointer and
 * resize events arrive through QPointer-guarded handlers. They copy changed rows of the control's
 * picture into frame_ and schedule repaints in logical pixels, and paintEvent draws frame_ at the
 * screen's device pixel ratio. A key becomes a scan code (native X11 code first, then Qt key), is
 * checked against rules read from the control's advanced settings, may be swapped for a hot-key
 * chord, and is tracked in held_ so focusOutEvent can release it.
 */
#include "client/forms/rdpview.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

#include "client/forms/keymap.h"

namespace zep::client::forms {

using platform::rdp::MouseButton;
using platform::rdp::Picture;
using platform::rdp::PointerShape;

namespace {

// Buttons with no session counterpart become None, which the press and release handlers skip.
MouseButton buttonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return MouseButton::Left;
        case Qt::RightButton:
            return MouseButton::Right;
        case Qt::MiddleButton:
            return MouseButton::Middle;
        case Qt::BackButton:
            return MouseButton::Back;
        case Qt::ForwardButton:
            return MouseButton::Forward;
        default:
            return MouseButton::None;
    }
}

// Packs a scan code into one int for held_: low byte the code, bit 0x100 the extended flag, so
// Right Ctrl {0x1D, extended} becomes 0x11D; focusOutEvent unpacks it the same way.
int heldKey(const ScanCode& scan) {
    return scan.code | (scan.extended ? 0x100 : 0);
}

}  // namespace

RdpView::RdpView(platform::rdp::IRdpControl& control, QWidget* parent)
    : QWidget(parent), control_(control) {
    setObjectName(QStringLiteral("RdpView"));
    // paintEvent covers every pixel of the event rectangle with picture or black, so Qt need not
    // clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keys go to the session as they are, including those an input method would take.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Each press must arrive as its own event so the control gets one key down per key.
    setAttribute(Qt::WA_KeyCompression, false);
    setFocusPolicy(Qt::StrongFocus);
    // Moves with no button held are sent to the session too.
    setMouseTracking(true);
}

qreal RdpView::ratio() const {
    return devicePixelRatioF();
}

void RdpView::routeEvents(platform::rdp::Events& events) {
    // The handlers capture a QPointer rather than this, so a call after the view is destroyed
    // finds it null and does nothing.
    QPointer<RdpView> self(this);
    events.OnPaint = [self](const std::vector<geometry::Rect>& dirty) {
        if (self) {
            self->onPaint(dirty);
        }
    };
    events.OnPointer = [self](const PointerShape* shape) {
        if (self) {
            self->onPointer(shape);
        }
    };
    events.OnDesktopResize = [self](int width, int height) {
        if (self) {
            self->onDesktopResize(width, height);
        }
    };
}

QSize RdpView::desiredSessionSize() const {
    // For example, an 800 x 600 view at ratio 1.5 asks for a 1200 x 900 session.
    return (QSizeF(size()) * ratio()).toSize();
}

void RdpView::onPaint(const std::vector<geometry::Rect>& dirty) {
    Q_ASSERT(QThread::currentThread() == thread());
    std::vector<QRect> changed;
    // The control's picture is read only inside this callback; the copied rectangles are collected
    // and repaints are scheduled after it returns.
    control_.readPicture([&](const Picture& picture) {
        // A picture without bits or without area leaves frame_ as it is and schedules no repaint.
        if (!picture.bits || picture.width <= 0 || picture.height <= 0) {
            return;
        }
        const QSize size(picture.width, picture.height);
        const QRect bounds(QPoint(0, 0), size);
        bool whole = false;
        // A new size reallocates frame_, whose contents are then undefined, so the whole picture
        // is copied and the dirty list ignored.
        if (frame_.size() != size) {
            frame_ = QImage(size, QImage::Format_RGB32);
            whole = true;
        }
        auto copy = [&](const QRect& area) {
            const QRect r = area.intersected(bounds);
            if (r.isEmpty()) {
                return;
            }
            // Four bytes per pixel, as in Format_RGB32; rows are copied one at a time because
            // picture.stride may differ from frame_'s line length. A rectangle at x 10, 20 wide
            // copies 80 bytes from byte 40 of each row.
            const std::size_t bytes = static_cast<std::size_t>(r.width()) * 4;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                const std::uint8_t* from =
                    picture.bits + static_cast<std::ptrdiff_t>(y) * picture.stride + r.left() * 4;
                std::memcpy(frame_.scanLine(y) + r.left() * 4, from, bytes);
            }
            changed.push_back(r);
        };
        if (whole) {
            copy(bounds);
            return;
        }
        for (const geometry::Rect& d : dirty) {
            copy(QRect(d.left, d.top, d.width, d.height));
        }
    });
    // Session rectangles become logical ones: at ratio 2, (3, 3, 101 x 51) gives (1.5, 1.5, 50.5 x
    // 25.5), which toAlignedRect widens to (1, 1, 51 x 26) so no partly covered pixel is missed.
    const qreal r = ratio();
    for (const QRect& area : changed) {
        update(QRectF(area.x() / r, area.y() / r, area.width() / r, area.height() / r)
                   .toAlignedRect());
    }
}

void RdpView::onDesktopResize(int width, int height) {
    Q_ASSERT(QThread::currentThread() == thread());
    // frame_ is dropped only on a real size change; if copyWhole then finds no usable picture,
    // frame_ stays null and paintEvent shows black.
    if (frame_.size() != QSize(width, height)) {
        frame_ = QImage();
    }
    copyWhole();
    // The whole view is repainted, since any pixel may have changed.
    update();
}

// Builds a fresh image of the picture's size and copies every row; frame_ is replaced only when
// the picture has bits and area.
void RdpView::copyWhole() {
    control_.readPicture([&](const Picture& picture) {
        if (!picture.bits || picture.width <= 0 || picture.height <= 0) {
            return;
        }
        QImage copy(picture.width, picture.height, QImage::Format_RGB32);
        for (int y = 0; y < picture.height; ++y) {
            std::memcpy(copy.scanLine(y),
                        picture.bits + static_cast<std::ptrdiff_t>(y) * picture.stride,
                        static_cast<std::size_t>(picture.width) * 4);
        }
        frame_ = std::move(copy);
    });
}

void RdpView::onPointer(const PointerShape* shape) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!shape) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    // A shape without area, or with fewer bytes than width x height x 4 (4096 for 32 x 32), hides
    // the pointer.
    if (shape->width <= 0 || shape->height <= 0 ||
        shape->bgra.size() < static_cast<std::size_t>(shape->width) * shape->height * 4) {
        setCursor(Qt::BlankCursor);
        return;
    }
    // Premultiplied BGRA bytes are the memory layout of ARGB32_Premultiplied on the
    // little-endian machines we run on.
    QImage image(shape->width, shape->height, QImage::Format_ARGB32_Premultiplied);
    // Shape rows are read as packed, with no padding: row y starts at y x width x 4.
    for (int y = 0; y < shape->height; ++y) {
        std::memcpy(image.scanLine(y),
                    shape->bgra.data() + static_cast<std::size_t>(y) * shape->width * 4,
                    static_cast<std::size_t>(shape->width) * 4);
    }
    // The shape is in session (device) pixels, as is the picture under it.
    QPixmap pixmap = QPixmap::fromImage(image);
    const qreal r = ratio();
    // With the device ratio set, a 32-pixel shape at ratio 2 covers 16 logical pixels; the hot
    // spot is divided likewise, (10, 6) becoming (5, 3).
    pixmap.setDevicePixelRatio(r);
    setCursor(QCursor(pixmap, qRound(shape->hotX / r), qRound(shape->hotY / r)));
}

void RdpView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const qreal r = ratio();
    // Before any picture has arrived the view is plain black.
    if (frame_.isNull()) {
        p.fillRect(event->rect(), Qt::black);
        return;
    }
    // The ratio is set on every paint because the view may have moved to a screen with another
    // ratio; drawImage then draws frame_ at its logical size.
    if (frame_.devicePixelRatio() != r) {
        frame_.setDevicePixelRatio(r);
    }
    p.drawImage(QPointF(0, 0), frame_);
    // Around a picture smaller than the view (while a new size is on its way).
    const QRect picture = QRectF(QPointF(0, 0), QSizeF(frame_.size()) / r).toAlignedRect();
    const QRegion outside = QRegion(event->rect()).subtracted(picture);
    for (const QRect& area : outside) {
        p.fillRect(area, Qt::black);
    }
}

// Scales a logical position to session pixels and clamps it into the picture: at ratio 1.5, (99.9,
// 10) gives (149, 15), and a point past the right edge gives width - 1. With no picture yet, the
// desired size bounds it.
QPoint RdpView::sessionPoint(const QPointF& local) const {
    const QSize session = frame_.isNull() ? desiredSessionSize() : frame_.size();
    const QPointF scaled = local * ratio();
    return QPoint(std::clamp(qFloor(scaled.x()), 0, std::max(0, session.width() - 1)),
                  std::clamp(qFloor(scaled.y()), 0, std::max(0, session.height() - 1)));
}

bool RdpView::event(QEvent* event) {
    // Shortcuts of the window around us must not take keys meant for the session.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key to the view as a KeyPress instead of
        // firing a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool RdpView::focusNextPrevChild(bool) {
    return false;  // Tab belongs to the session
}

void RdpView::keyPressEvent(QKeyEvent* event) {
    key(event, true);
}

void RdpView::keyReleaseEvent(QKeyEvent* event) {
    key(event, false);
}

void RdpView::key(QKeyEvent* event, bool down) {
    // Accepted at once so the key does not travel to the parent; only a key that stays local is
    // ignored below and reaches the window.
    event->accept();
    // X11 repeats a held key as release/press pairs; the server expects repeated key
    // downs only.
    if (!down && event->isAutoRepeat()) {
        return;
    }
    // The native code is tried first; codes of 8 or less, such as 0 where a platform gives none,
    // fall through to the Qt key table.
    std::optional<ScanCode> scan = scanCodeForX11KeyCode(event->nativeScanCode());
    if (!scan) {
        scan = scanCodeForQtKey(event->key());
    }
    if (scan) {
        // The rules are read from the control's settings on every key, so a change to them applies
        // to the next key.
        const KeyboardRules rules = keyboardRules();
        if (staysLocal(*scan, rules)) {
            event->ignore();
            return;
        }
        const Qt::KeyboardModifiers mods = event->modifiers();
        std::vector<ScanCode> keys{*scan};
        // With default settings, Alt+Page Up sends Tab while Alt is already down on the server, so
        // the server sees Alt+Tab; Ctrl+Alt+End sends Delete.
        if (auto chord = hotKeyChord(*scan, mods.testFlag(Qt::ControlModifier),
                                     mods.testFlag(Qt::AltModifier), rules)) {
            keys = std::move(*chord);
        }
        if (!down) {
            // Releases go in reverse order: Alt+Page Down presses Left Shift then Tab, and
            // releases Tab then Left Shift.
            std::reverse(keys.begin(), keys.end());
        }
        for (const ScanCode& k : keys) {
            control_.sendKey(k.code, k.extended, down);
            if (down) {
                held_.insert(heldKey(k));
            } else {
                held_.remove(heldKey(k));
            }
        }
        return;
    }
    // A key we cannot place on the server's keyboard: send the text it makes.
    if (down) {
        // Text goes as a Unicode down and up pair per UTF-16 unit on the press; the release sends
        // nothing.
        for (const QChar c : event->text()) {
            control_.sendUnicode(c.unicode(), true);
            control_.sendUnicode(c.unicode(), false);
        }
    }
}

void RdpView::mousePressEvent(QMouseEvent* event) {
    const MouseButton button = buttonOf(event->button());
    if (button != MouseButton::None) {
        const QPoint at = sessionPoint(event->position());
        control_.sendMouseButton(button, true, at.x(), at.y());
    }
    event->accept();
}

void RdpView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The server detects double clicks itself: this is just the second press.
    mousePressEvent(event);
}

void RdpView::mouseReleaseEvent(QMouseEvent* event) {
    const MouseButton button = buttonOf(event->button());
    if (button != MouseButton::None) {
        const QPoint at = sessionPoint(event->position());
        control_.sendMouseButton(button, false, at.x(), at.y());
    }
    event->accept();
}

void RdpView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = sessionPoint(event->position());
    control_.sendMouseMove(at.x(), at.y());
    event->accept();
}

void RdpView::wheelEvent(QWheelEvent* event) {
    const QPoint at = sessionPoint(event->position());
    // Vertical and horizontal turns go as separate wheel events, each only when its delta is
    // nonzero; for example an angle delta of (-120, 0) sends 120 as horizontal.
    const QPoint delta = event->angleDelta();
    if (delta.y() != 0) {
        control_.sendWheel(delta.y(), false, at.x(), at.y());
    }
    // Qt counts a turn to the left as positive; the session counts to the right.
    if (delta.x() != 0) {
        control_.sendWheel(-delta.x(), true, at.x(), at.y());
    }
    event->accept();
}

KeyboardRules RdpView::keyboardRules() const {
    // The control's keyboard settings as the connect plan set them.
    const platform::rdp::AdvancedSettings& a = control_.advancedSettings();
    KeyboardRules rules;
    // Any nonzero EnableWindowsKey counts as on; the hot-key values pass unchanged, so -1, 0 and
    // key codes keep the meanings keymap gives them.
    rules.windowsKey = a.EnableWindowsKey != 0;
    rules.hotKeyCtrlAltDel = a.HotKeyCtrlAltDel;
    rules.hotKeyAltEsc = a.HotKeyAltEsc;
    rules.hotKeyCtrlEsc = a.HotKeyCtrlEsc;
    rules.hotKeyAltTab = a.HotKeyAltTab;
    rules.hotKeyAltShiftTab = a.HotKeyAltShiftTab;
    return rules;
}

void RdpView::focusInEvent(QFocusEvent* event) {
    control_.sendFocusIn();
    QWidget::focusInEvent(event);
}

void RdpView::focusOutEvent(QFocusEvent* event) {
    // Keys released while another window had the keyboard never reach us; let go of
    // them now so that none stays down on the server.
    for (const int held : std::as_const(held_)) {
        // Unpacks the held_ entry, so 0x11D is released as code 0x1D, extended; the set is then
        // cleared so a second focus-out sends nothing again.
        control_.sendKey(static_cast<std::uint16_t>(held & 0xFF), (held & 0x100) != 0, false);
    }
    held_.clear();
    QWidget::focusOutEvent(event);
}

}  // namespace zep::client::forms
