/*
 * Implements the packer's progress window with Qt widgets, building nothing until Start(). Start()
 * calls ensureWindow(), which creates the frameless window once, and only if a QApplication
 * exists. Start() then sets the tip, resets the bar, centres the window on the primary screen's
 * available area and shows it. SetProgress() moves the bar and repaints at once, hiding the window
 * at 100 or above. It does nothing while the window is absent or hidden. The destructor deletes
 * the window only while a Qt application instance still exists.
 */
#include "dirlink/UnitZipProgress.h"

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace zep::dirlink {

TfrmZipProgress::TfrmZipProgress(void* hostWindow) : hostWindow_(hostWindow) {}

TfrmZipProgress::~TfrmZipProgress() {
    // The window belongs to the library for the life of the process; with the
    // application already gone it must not be touched.
    if (window_ != nullptr && QCoreApplication::instance() != nullptr) {
        delete window_;
    }
}

bool TfrmZipProgress::ensureWindow() {
    if (window_ != nullptr) {
        return true;
    }
    // qobject_cast also fails for a plain QCoreApplication, so only a full widget application gets
    // a window.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    // The window has no Qt parent and is deleted through window_. The label and the bar are its
    // children and are deleted with it.
    window_ = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    window_->setObjectName(QStringLiteral("frmZipProgress"));
    window_->setFixedSize(362, 63);
    lblTip_ = new QLabel(window_);
    lblTip_->setObjectName(QStringLiteral("lblTip"));
    lblTip_->setGeometry(12, 8, 338, 18);
    pbZipProgress_ = new QProgressBar(window_);
    pbZipProgress_->setObjectName(QStringLiteral("pbZipProgress"));
    pbZipProgress_->setGeometry(12, 32, 338, 18);
    pbZipProgress_->setRange(0, 100);
    pbZipProgress_->setTextVisible(false);
    if (hostWindow_ != nullptr) {
        // winId() forces the native window to exist, so windowHandle() is non-null for
        // setTransientParent.
        window_->winId();
        // When fromWinId gives null, the window simply has no transient parent.
        if (QWindow* host = QWindow::fromWinId(reinterpret_cast<WId>(hostWindow_))) {
            window_->windowHandle()->setTransientParent(host);
        }
    }
    return true;
}

void TfrmZipProgress::Start(const std::string& tip) {
    if (!ensureWindow()) {
        return;
    }
    const QString text = QString::fromStdString(tip);
    lblTip_->setText(text);
    window_->setWindowTitle(text);
    pbZipProgress_->setValue(0);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Example: a 362x63 window on an area centred at (960,540) moves to (779,509).
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    window_->show();
    window_->repaint();
}

void TfrmZipProgress::SetProgress(int percent) {
    // Before Start(), or after the window has hidden itself, progress is ignored, so late calls do
    // not reopen the window.
    if (window_ == nullptr || !window_->isVisible()) {
        return;
    }
    // Out-of-range values are held to the bar's range, so 120 shows as 100.
    pbZipProgress_->setValue(std::clamp(percent, 0, 100));
    // The work holds this thread: paint now, not when the event loop comes back.
    window_->repaint();
    // Tested on the unclamped value, so any percentage of 100 or above closes the window.
    if (percent >= 100) {
        window_->hide();
    }
}

}  // namespace zep::dirlink
