#pragma once
// The caption bar of a frameless window or panel (NxHeaderPanel): a gradient with the
// caption in bold, an optional close button at its right, and a press on the bar drags
// the window. Each program gives it its own sizes and its colour scheme's colours.
//
// UI thread only.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QString>

#include "ui/dragger.h"

class QToolButton;

namespace zep::ui {

// The colours a header panel is drawn in.
struct HeaderColors {
    QColor light, dark;  // the bar's gradient, top to bottom
    QColor text;         // the caption
    QColor body;         // the panel below the bar (HeaderStyle::withBody)
};

// What differs between the programs' header panels.
struct HeaderStyle {
    int barHeight = 24;
    // True: the widget is a rounded panel with an outline, the bar at its top and the
    // body below it. False: the widget is the bar alone, of the bar's height.
    bool withBody = false;
    int closeSize = 18;  // the close button's side
    QString closeName;   // its object name
};

class THeaderPanel : public QFrame {
    Q_OBJECT
  public:
    THeaderPanel(QWidget* parent, bool closeButton, const HeaderStyle& style);
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    // The colours, and the close button's picture drawn in the caption's colour.
    void setColors(const HeaderColors& colors, const QIcon& closeIcon);
    // The body below the bar, inside the outline.
    QRect body() const;

  Q_SIGNALS:
    void closeClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    const HeaderStyle style_;
    QString caption_;
    HeaderColors colors_;
    QToolButton* close_ = nullptr;
    WindowDragger drag_;
};

}  // namespace zep::ui
