#pragma once
// Small widgets of the main window: the desktop area (background, wallpaper, context
// menu) and the Start menu with its blue stripe. The panels' header is ui/'s
// THeaderPanel in its default style.

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/artwork.h"

namespace zep::agent::window {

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

// The Start menu: each item as usual, with a 20-pixel stripe over its left edge in the
// colour of the window's scheme (the task bar's), so that menu and window match.
class TStripeMenu : public QMenu {
    Q_OBJECT
  public:
    using QMenu::QMenu;
    void setStripeColor(const QColor& color) { stripe_ = color; }
    QColor stripeColor() const { return stripe_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor stripe_{0x2b, 0x4c, 0x7e};
};

}  // namespace zep::agent::window
