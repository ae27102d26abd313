#pragma once
// TfrmBoard: the farm's notice board for the signed-in user, a borderless window that
// stays on top, with a header. The page is fetched from the gateway like the agent's
// other requests (the farm's proxy, on a worker thread) and shown as rich text: no
// scripts, no plugins, pictures fetched along with the page; links open in the
// desktop's browser. Closing only hides the window.
//
// UI thread only.

#include <QHash>
#include <QImage>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>
#include <string>

#include "common/farm/farm.h"
#include "common/lang/LanguageStyle.h"

namespace zep::ui {
class THeaderPanel;
struct ColorScheme;
}  // namespace zep::ui

namespace zep::agent::dialogs {

// The browser control: resources come only from what was fetched with the page.
class TBoardBrowser : public QTextBrowser {
    Q_OBJECT
  public:
    using QTextBrowser::QTextBrowser;
    void setPage(const QString& html, const QUrl& base, QHash<QUrl, QImage> images);
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    QUrl base_;
    QHash<QUrl, QImage> images_;
};

// What a board fetch brings back (worker thread to UI thread).
struct BoardPage {
    bool ok = false;
    QString html;
    QHash<QUrl, QImage> images;
};

// Fetches the page and its pictures (blocking; any thread). codePage decodes a page
// that declares no character set and is not UTF-8.
BoardPage fetchBoardPage(const std::string& address, const farm::TProxySettings& proxy,
                         int codePage);

class TfrmBoard : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmBoard(const lang::AgentLanguage& language, int codePage,
                       QWidget* parent = nullptr);

    void setScheme(const ui::ColorScheme& scheme);
    // Loads the address; the farm's proxy block carries the request.
    void navigate(const std::string& address, const farm::TProxySettings& proxy);
    // Empties the page (sign-out).
    void clearPage();
    const std::string& address() const { return address_; }
    TBoardBrowser* browser() const { return wbBoard; }

  Q_SIGNALS:
    // The page (or the text that says it could not be loaded) is shown.
    void loaded(bool ok);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    const lang::AgentLanguage& language_;
    int codePage_;
    std::string address_;
    // Answers of earlier navigations that arrive late are dropped.
    int generation_ = 0;
    ui::THeaderPanel* pnlBoard = nullptr;
    TBoardBrowser* wbBoard = nullptr;
};

}  // namespace zep::agent::dialogs
