#include "client/channels/seamless.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <vector>

#include "platform/desktop/desktop.h"

namespace zep::client::channels {

namespace {

platform::desktop::Icon desktopIcon(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    platform::desktop::Icon icon{argb.width(), argb.height(), {}};
    icon.argb.reserve(static_cast<std::size_t>(argb.width()) * argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        icon.argb.insert(icon.argb.end(), row, row + argb.width());
    }
    return icon;
}

// Root-window device pixels of the cursor, as the commands carry them.
QPoint cursorDevicePixels() {
    const QPoint p = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(p);
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    return QPoint(qRound(p.x() * ratio), qRound(p.y() * ratio));
}

}  // namespace

// A taskbar-button window: shows nothing, reports what the desktop does to it.
class BarWindow final : public QWidget {
  public:
    BarWindow(SeamlessWindows& owner, std::uint32_t id) : owner_(owner), id_(id) {
        setWindowFlag(Qt::FramelessWindowHint, true);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        setAttribute(Qt::WA_DeleteOnClose, false);
        resize(1, 1);
    }
    bool closed() const { return closed_; }

  protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::WindowActivate: {
                // Low word 2: activated by a click on its button; high word: it was
                // minimised when it was activated.
                const std::int32_t word = 2 | (wasMinimized_ ? 0x10000 : 0);
                wasMinimized_ = false;
                owner_.barEvent(id_, seamless::BarEvent::Activate, word);
                if (windowState() & Qt::WindowMinimized) {
                    setWindowState(windowState() & ~Qt::WindowMinimized);
                }
                break;
            }
            case QEvent::WindowDeactivate:
                owner_.barEvent(id_, seamless::BarEvent::Activate, 0);
                break;
            case QEvent::WindowStateChange:
                if (windowState() & Qt::WindowMinimized) {
                    wasMinimized_ = true;
                }
                break;
            default:
                break;
        }
        return QWidget::event(e);
    }
    void closeEvent(QCloseEvent* e) override {
        // The taskbar's or window switcher's close: the server decides; the button
        // goes away at once.
        e->ignore();
        if (closed_) {
            return;
        }
        closed_ = true;
        owner_.barEvent(id_, seamless::BarEvent::Close);
        hide();
        deleteLater();
    }

  private:
    SeamlessWindows& owner_;
    std::uint32_t id_;
    bool wasMinimized_ = false;
    bool closed_ = false;
};

SeamlessWindows::SeamlessWindows(QWidget& canvas, QImage badge)
    : canvas_(canvas), badge_(std::move(badge)) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { workAreaChanged(); });
    }
}

SeamlessWindows::~SeamlessWindows() {
    for (auto& [id, bar] : bars_) {
        delete bar.data();
    }
}

QImage SeamlessWindows::compositeIcon(const std::string& ico, const QImage& badge) {
    QImage out(32, 32, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    if (!ico.empty()) {
        const QImage received = QImage::fromData(
            QByteArray::fromRawData(ico.data(), static_cast<qsizetype>(ico.size())), "ICO");
        if (!received.isNull()) {
            p.drawImage(QRect(0, 0, 32, 32), received);
        }
    }
    if (!badge.isNull()) {
        p.drawImage(QRect(0, 0, 32, 32), badge);
    }
    p.end();
    return out;
}

std::uint32_t SeamlessWindows::createBarWindow(const seamless::BarWindowInfo& info) {
    const std::uint32_t id = ++nextBar_;
    auto* bar = new BarWindow(*this, id);
    bar->setWindowTitle(QString::fromStdString(info.Title));
    const QImage icon = compositeIcon(info.Icon, badge_);
    bar->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    platform::desktop::IDesktop& desktop = platform::desktop::desktop();
    const std::string className = "TZep" + std::to_string(info.ServerHandle);
    bar->winId();
    desktop.setWindowClass(*bar, className, className);
    desktop.setWindowIcons(*bar, {desktopIcon(icon)});
    desktop.setShape(*bar, QRegion());  // one pixel outside: nothing shows
    bar->show();
    bars_[id] = bar;
    return id;
}

void SeamlessWindows::destroyBarWindow(std::uint32_t bar) {
    const auto it = bars_.find(bar);
    if (it == bars_.end()) {
        return;
    }
    if (it->second) {
        it->second->hide();
        it->second->deleteLater();
    }
    bars_.erase(it);
}

bool SeamlessWindows::barWindowExists(std::uint32_t bar) const {
    const auto it = bars_.find(bar);
    return it != bars_.end() && it->second && !it->second->closed();
}

void SeamlessWindows::setBarTitle(std::uint32_t bar, const std::string& title) {
    if (barWindowExists(bar)) {
        bars_.at(bar)->setWindowTitle(QString::fromStdString(title));
    }
}

void SeamlessWindows::setBarVisible(std::uint32_t bar, bool visible) {
    if (barWindowExists(bar)) {
        bars_.at(bar)->setVisible(visible);
    }
}

bool SeamlessWindows::isBarActive(std::uint32_t bar) const {
    return barWindowExists(bar) && bars_.at(bar)->isActiveWindow();
}

void SeamlessWindows::activateWindowBelow(std::uint32_t) {
    // The window manager gives the focus to the next window by itself once the
    // minimised window's part of the canvas is gone; asking for a particular window
    // below would need the stacking order of other clients.
}

void SeamlessWindows::bringCanvasToFront() {
    if (canvas_.isMinimized()) {
        canvas_.showNormal();
    }
    canvas_.raise();
    canvas_.activateWindow();
}

void SeamlessWindows::setCanvasRegion(const geometry::Region& region, int windows) {
    // Device pixels of the canvas's screen into the widget's logical coordinates.
    const qreal ratio = canvas_.devicePixelRatioF();
    QRegion shape;
    std::vector<QRect> rects;
    for (const geometry::Rect& r : region.rects()) {
        rects.emplace_back(qFloor(r.left / ratio), qFloor(r.top / ratio), qCeil(r.width / ratio),
                           qCeil(r.height / ratio));
    }
    shape.setRects(rects.data(), static_cast<int>(rects.size()));
    pendingShape_ = shape;
    pendingEmpty_ = windows == 0;
    if (!shapeQueued_) {
        shapeQueued_ = true;
        QTimer::singleShot(0, this, [this] { applyShape(); });
    }
}

void SeamlessWindows::applyShape() {
    shapeQueued_ = false;
    // With no remote window the canvas shows nothing and takes no click (the 1x1
    // corner the list's union starts from would swallow clicks there).
    const QRegion shown = pendingEmpty_ ? QRegion() : pendingShape_;
    platform::desktop::desktop().setShape(canvas_, shown);
    // What the server painted while it lay outside the shape was clipped away: the
    // newly shown part is drawn again from the session picture.
    canvas_.update(shown.subtracted(shownShape_));
    shownShape_ = shown;
}

geometry::Rect SeamlessWindows::screenRect() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return {0, 0, 1024, 768};
    }
    const QSize size = screen->geometry().size() * screen->devicePixelRatio();
    return {0, 0, size.width(), size.height()};
}

void SeamlessWindows::barEvent(std::uint32_t bar, seamless::BarEvent event, std::int32_t word) {
    if (!handler_) {
        return;
    }
    const QPoint cursor = cursorDevicePixels();
    handler_->DummyWindowCallbackProc(bar, event, word, cursor.x(), cursor.y());
}

void SeamlessWindows::workAreaChanged() {
    if (!handler_) {
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const qreal ratio = screen->devicePixelRatio();
    const QRect work = screen->availableGeometry();
    handler_->WorkAreaChanged(geometry::Rect{qRound(work.x() * ratio), qRound(work.y() * ratio),
                                             qRound(work.width() * ratio),
                                             qRound(work.height() * ratio)});
}

std::uint64_t SeamlessWindows::nativeBar(std::uint32_t bar) const {
    return barWindowExists(bar) ? bars_.at(bar)->winId() : 0;
}

}  // namespace zep::client::channels
