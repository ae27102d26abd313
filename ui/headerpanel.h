#pragma once
// The caption bar of a frameless window or panel (NxHeaderPanel): a gradient with the
// caption in bold, an optional close button at its right, and a press on the bar drags
// the window. There is this one class: each program passes its sizes (HeaderStyle) and
// its colour scheme instead of deriving its own panel.
//
// UI thread only.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QString>

#include "ui/artwork.h"
#include "ui/dragger.h"

class QToolButton;

namespace zep::ui {

// The colours a header panel is drawn in.
struct HeaderColors {
    QColor light, dark;  // the bar's gradient, top to bottom
    QColor text;         // the caption
    QColor body;         // the panel below the bar (HeaderStyle::withBody)
};

// What differs between the programs' header panels. The defaults are the agent's
// panels and dialogs: a 24-pixel bar over a rounded panel.
struct HeaderStyle {
    int barHeight = 24;
    // True: the widget is a rounded panel with an outline, the bar at its top and the
    // body below it. False: the widget is the bar alone, of the bar's height.
    bool withBody = true;
    int closeSize = 18;                               // the close button's side
    QString closeName = QStringLiteral("sbtnClose");  // its object name
};

// A bar alone across the top of a frameless window, 26 pixels high (the session
// client's forms, the updater).
HeaderStyle windowBarStyle(const QString& closeName);

class THeaderPanel : public QFrame {
    Q_OBJECT
  public:
    // Drawn in the black scheme until told otherwise.
    THeaderPanel(QWidget* parent, bool closeButton, const HeaderStyle& style = {});
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    // The colours, and the close button's picture drawn in the caption's colour.
    void setColors(const HeaderColors& colors, const QIcon& closeIcon);
    // The scheme's header colours, its body colour and the close glyph in its text colour.
    void setScheme(const ColorScheme& scheme);
    const HeaderStyle& headerStyle() const { return style_; }
    // The close button; null without one.
    QToolButton* closeButton() const { return close_; }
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
