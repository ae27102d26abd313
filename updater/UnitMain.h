#pragma once
// TfrmDownloadMain: the updater's window. It refuses an address that is not http(s) or
// not on the launch's farm, reads the proxy block of the farm the address belongs to,
// runs one TDownload, shows where from, where to and how far. A complete file is
// opened only when the user says so (host and file name in the question, No the
// default): a .deb goes to the desktop's software installer, or, without one, the
// window shows the file's path and the apt command that installs it; any other file
// is opened by the desktop. Until then the window stays, showing where the file is:
// nothing is left behind unseen. A redirection answer is opened by the desktop
// instead; failures are told in a box. Closing the window ends the program.
//
// Lives on the user-interface thread; the worker's reports arrive queued.

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "common/lang/LanguageStyle.h"
#include "ui/headerpanel.h"
#include "updater/UnitDownloadThread.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace zep::updater {

class TfrmDownloadMain : public QWidget {
    Q_OBJECT
  public:
    // What the window asks of the desktop. Tests put stand-ins here.
    struct Desktop {
        // A downloaded file (absolute path) or a web address, opened with the handler
        // the desktop has for it.
        std::function<void(const QString& fileOrAddress)> open;
        std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                           const QString& text)>
            message;
        // A Yes/No question whose default is No; true for Yes.
        std::function<bool(QWidget* parent, const QString& caption, const QString& text)> ask;
        // Hands a Debian package to the desktop's software installer; false when none
        // is installed (or it did not start).
        std::function<bool(const std::filesystem::path& package)> install;
    };
    // xdg-open, started with an argument vector (QDesktopServices when it is missing),
    // modal message boxes (plain text), and gnome-software or gdebi-gtk.
    static Desktop systemDesktop();

    // The window's creation: texts, the worker and the farm's proxy block (from the
    // per-user data folder). The transfer starts when the window is first shown.
    TfrmDownloadMain(const lang::UpdaterLanguage& language, std::string address,
                     std::filesystem::path target, Desktop desktop, QWidget* parent = nullptr);
    ~TfrmDownloadMain() override;

    // The caption bar (ui/'s, in the blue scheme); sbtnClose is its close button.
    ui::THeaderPanel* pnlSkin = nullptr;
    QToolButton* sbtnClose = nullptr;
    QLabel* lbFrom = nullptr;
    QLabel* lbTo = nullptr;
    QLabel* lbProgress = nullptr;
    QLabel* lbWork = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnCancel = nullptr;

    QLabel* lbResult = nullptr;  // where the complete file is, and what to do with it

    // The farm of the launch that asked for the download: the address must be on it.
    // Set before the window is shown.
    void setLaunchFarm(std::string farmAddress) { launchFarm_ = std::move(farmAddress); }

    const farm::TProxySettings& proxyBlock() const { return proxy_; }
    bool cancelled() const { return cancelled_; }
    // True once a transfer has completed and its file was handed to the desktop.
    bool opened() const { return opened_; }
    // True once a transfer has completed (whether or not the file was opened).
    bool downloaded() const { return downloaded_; }

  public Q_SLOTS:
    void btnCancelClick();

  Q_SIGNALS:
    // The window has closed for good (the program ends).
    void finished();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void FormShow();
    void sbtnCloseClick();
    void transferBegin(qint64 total, const QString& finalName);
    void transferProgress(qint64 position, qint64 total);
    void transferError(int error, int status, const QString& detail, const QString& location);
    void transferEnd(const QString& temporaryName, const QString& finalName, bool completed);
    void completion(bool completed);
    void offerToOpen();
    void showResult(const QString& text);
    void setBar(qint64 position, qint64 total);
    QString text(const char* key) const;
    QString errorText(int error, int status) const;
    void finish();

    const lang::UpdaterLanguage& language_;
    std::string address_;
    std::filesystem::path target_;
    Desktop desktop_;
    farm::TProxySettings proxy_;
    TDownload download_;
    bool shown_ = false;
    bool cancelled_ = false;
    bool failed_ = false;
    bool opened_ = false;
    bool downloaded_ = false;
    bool ownFolder_ = false;  // the file is in a private folder of our own making
    std::string launchFarm_;
    bool finishing_ = false;
    QString errorMessage_;
    QString redirection_;
    int barShift_ = 0;  // totals past the bar's int range are shown in coarser units
};

}  // namespace zep::updater
