#pragma once
// Small widgets of the main window: the header panel (a caption bar that drags the
// window, with an optional close button), the desktop area (background, wallpaper,
// context menu) and the Start menu with its blue stripe.

#include <QFrame>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "agent/window/artwork.h"

class QToolButton;

namespace zep::agent::window {

// Something that adjusts a window's position while the user drags it, such as the
// edge dock. A direct child of the window; WindowDragger finds it there.
class TMoveAdjuster : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // False: the window manager may move the window on its own.
    virtual bool adjustsMoves() const = 0;
    // A drag starts with the window at `bounds`.
    virtual void moveStarted(const QRect& bounds) = 0;
    // The drag proposes these bounds; the answer is where the window goes.
    virtual QPoint moving(const QRect& proposed) = 0;
};

// Presses on a frameless window's surface move the window: through the window
// manager where it offers that, else by following the mouse. A window whose moves are
// adjusted (TMoveAdjuster) always follows the mouse, since a move run by the window
// manager gives no rectangle to adjust before it is applied.
class WindowDragger {
  public:
    void press(QWidget* window, const QPointF& globalPos);
    void move(QWidget* window, const QPointF& globalPos);
    void release() {
        dragging_ = false;
        adjuster_ = nullptr;
    }

  private:
    bool dragging_ = false;
    QPoint offset_;
    QPointer<TMoveAdjuster> adjuster_;
};

class THeaderPanel : public QFrame {
    Q_OBJECT
  public:
    THeaderPanel(QWidget* parent, bool closeButton);
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    void setScheme(const ColorScheme& scheme);
    QRect body() const;
    static constexpr int kHeaderHeight = 24;

  Q_SIGNALS:
    void closeClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString caption_;
    ColorScheme scheme_ = colorScheme(0);
    QToolButton* close_ = nullptr;
    WindowDragger drag_;
};

class TDesktopArea : public QWidget {
    Q_OBJECT
  public:
    explicit TDesktopArea(QWidget* parent);
    // An empty path, or a file that does not load, leaves no picture.
    void setWallpaper(const QString& file);
    bool hasWallpaper() const { return !wallpaper_.isNull(); }
    void setSignedIn(bool signedIn);
    void setContextMenu(QMenu* menu) { menu_ = menu; }
    void setAutoPopup(bool on) { autoPopup_ = on; }
    bool autoPopup() const { return autoPopup_; }
    std::function<void()> onMouseOverBackground;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QImage wallpaper_;
    bool signedIn_ = false;
    bool autoPopup_ = false;
    QPointer<QMenu> menu_;
};

// The Start menu: each item as usual, with a 20-pixel blue stripe over its left edge.
class TStripeMenu : public QMenu {
    Q_OBJECT
  public:
    using QMenu::QMenu;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zep::agent::window
