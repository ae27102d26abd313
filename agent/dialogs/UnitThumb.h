#pragma once
// TfrmThumb: a strip of small pictures, one per page of the catalogue's desktop, shown
// above the main window's task bar. Hovering over a picture previews its page on the
// desktop (through the page callback), pressing one chooses it, and leaving any other
// way (close button, a click elsewhere, Escape) shows the page that was current when
// the strip opened. Picture geometry follows viewrules.h.
//
// The strip is a popup window rather than a child of the main window, so that a strip
// of many pages is not cut off at the window's edge, and a click outside closes it.
//
// UI thread only.

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <vector>

class QToolButton;

namespace zep::agent::dialogs {

// One page's picture; carries its page number.
class TThumbPicture : public QLabel {
    Q_OBJECT
  public:
    TThumbPicture(int page, QWidget* parent);
    int page() const { return page_; }
    void setMarked(bool marked, const QColor& strip, const QColor& active);

  Q_SIGNALS:
    void hovered(int page);
    void pressed(int page);

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    int page_;
};

class TfrmThumb : public QWidget {
    Q_OBJECT
  public:
    using PageCallback = std::function<void(int page)>;

    explicit TfrmThumb(QWidget* owner = nullptr);

    void setPageCallback(PageCallback callback) { callback_ = std::move(callback); }
    void setStripColor(const QColor& color);
    // Frees every picture.
    void clear();
    void addPagePicture(const QImage& bitmap);
    // Places the strip with its top left at `topLeft` of `parent` and shows it.
    void showAt(QWidget* parent, const QPoint& topLeft);
    // Remembers the page and marks its picture; the callback is called with it.
    void markPage(int page);

    int markedPage() const { return marked_; }
    const std::vector<TThumbPicture*>& pictures() const { return pictures_; }
    QWidget* strip() const { return NxPanel1; }
    QColor activeColor() const;
    QColor stripColor() const { return strip_; }

    // The pointer over a picture, and a press on it (public for tests).
    void pictureHovered(int page);
    void picturePressed(int page);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void call(int page);

    PageCallback callback_;
    QWidget* NxPanel1 = nullptr;
    QToolButton* sbtnClose = nullptr;
    std::vector<TThumbPicture*> pictures_;
    QColor strip_;
    int marked_ = 0;
    // Set by a press: the strip closes on the pressed page, not the marked one.
    bool chosen_ = false;
};

}  // namespace zep::agent::dialogs
