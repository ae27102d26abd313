/*
 * Runs the updater window. The constructor lays out a fixed-size frameless window and reads the
 * farm's proxy block. The first show queues FormShow, which checks the address and starts the
 * TDownload worker. The worker's signals arrive queued in the order begin, progress, error, end.
 * transferError only records the failure. transferEnd renames or removes the temporary file,
 * reports any failure and otherwise hands over to completion, which queues offerToOpen. Flags
 * shared by these slots (cancelled_, failed_, downloaded_, ownFolder_, finishing_) carry the
 * outcome from one step to the next. Every effect outside the window goes through the Desktop
 * functions.
 */
#include "updater/UnitMain.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <climits>
#include <system_error>

#include "platform/base/paths.h"
#include "platform/net/http.h"
#include "platform/secrets/secrets.h"
#include "platform/shell/process.h"
#include "updater/rules.h"

namespace zep::updater {
namespace {

namespace fs = std::filesystem;
using Error = platform::HttpResponse::Error;

constexpr int kClientWidth = 467;
constexpr int kClientHeight = 240;
constexpr int kMargin = 14;

// The updater keeps the blue scheme whatever the user chose for the agent.
constexpr int kScheme = 1;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The full text stays in the tool tip; the label shows what fits, cut in the middle so
// that both the host and the file name stay visible.
void setElided(QLabel* label, const QString& full) {
    // label->width() is the width from setGeometry, which is why the constructor places each label
    // before its first setElided.
    label->setToolTip(full);
    label->setText(label->fontMetrics().elidedText(full, Qt::ElideMiddle, label->width()));
}

}  // namespace

TfrmDownloadMain::Desktop TfrmDownloadMain::systemDesktop() {
    Desktop d;
    // The desktop opener is tried first, and QDesktopServices only when it reports failure. A
    // leading slash marks an absolute local path; anything else is parsed as a URL.
    d.open = [](const QString& what) {
        if (platform::shell::openWithDesktop(what.toStdString())) {
            return;
        }
        QDesktopServices::openUrl(what.startsWith(u'/') ? QUrl::fromLocalFile(what) : QUrl(what));
    };
    d.message = [](QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                   const QString& text) {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);  // names from the server are shown as sent
        box.exec();
    };
    d.ask = [](QWidget* parent, const QString& caption, const QString& text) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setTextFormat(Qt::PlainText);
        // With No as both the default and the escape button, Enter or Esc never leads to an open
        // or an install.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    d.install = [](const fs::path& package) {
        const std::vector<std::string> argv = platform::shell::packageInstallerCommand(package);
        // An empty command means no installer was found; the false result lets offerToOpen show
        // the manual apt instructions instead.
        return !argv.empty() && platform::shell::startDetached(argv).ok;
    };
    return d;
}

TfrmDownloadMain::TfrmDownloadMain(const lang::UpdaterLanguage& language, std::string address,
                                   fs::path target, Desktop desktop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      language_(language),
      address_(std::move(address)),
      target_(std::move(target)),
      desktop_(std::move(desktop)) {
    setFixedSize(kClientWidth, kClientHeight);
    setWindowTitle(text("CD_Title"));

    pnlSkin = new ui::THeaderPanel(this, true, ui::windowBarStyle(QStringLiteral("sbtnClose")));
    pnlSkin->setGeometry(0, 0, kClientWidth, pnlSkin->headerStyle().barHeight);
    pnlSkin->setScheme(ui::colorScheme(kScheme));
    pnlSkin->setCaption(text("CD_Title"));
    sbtnClose = pnlSkin->closeButton();
    sbtnClose->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 3px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 60); }"));

    // 467 - 2 * 14 = 439 for full-width rows. On the progress row lbProgress takes 150 of that and
    // lbWork the remaining 289, right-aligned.
    const int width = kClientWidth - 2 * kMargin;
    lbFrom = new QLabel(this);
    lbFrom->setGeometry(kMargin, 36, width, 18);
    lbTo = new QLabel(this);
    lbTo->setGeometry(kMargin, 58, width, 18);
    lbProgress = new QLabel(this);
    lbProgress->setGeometry(kMargin, 80, 150, 18);
    lbWork = new QLabel(this);
    lbWork->setGeometry(kMargin + 150, 80, width - 150, 18);
    lbWork->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Plain text, so addresses and names from the server cannot be read as rich-text markup.
    for (QLabel* label : {lbFrom, lbTo, lbProgress, lbWork}) {
        label->setTextFormat(Qt::PlainText);
    }
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(kMargin, 101, width, 16);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    lbResult = new QLabel(this);
    lbResult->setGeometry(kMargin, 122, width, 80);
    lbResult->setTextFormat(Qt::PlainText);
    lbResult->setWordWrap(true);
    lbResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnCancel = new QPushButton(this);
    // The button sits at the bottom right: x = 467 - 14 - 96 = 357, y = 240 - 34 = 206.
    btnCancel->setGeometry(kClientWidth - kMargin - 96, kClientHeight - 34, 96, 26);

    // Prefixes only for now; FormShow adds the address and target once the address has passed its
    // checks.
    setElided(lbFrom, text("CD_FROM"));
    setElided(lbTo, text("CD_TO"));
    lbProgress->setText(text("CD_PROGRESS"));
    lbWork->setText(QStringLiteral("0/100 Bytes"));
    btnCancel->setText(text("CD_BTNCANCEL"));

    connect(btnCancel, &QPushButton::clicked, this, &TfrmDownloadMain::btnCancelClick);
    connect(pnlSkin, &ui::THeaderPanel::closeClicked, this, &TfrmDownloadMain::sbtnCloseClick);
    connect(&download_, &TDownload::transferBegin, this, &TfrmDownloadMain::transferBegin,
            Qt::QueuedConnection);
    connect(&download_, &TDownload::transferProgress, this, &TfrmDownloadMain::transferProgress,
            Qt::QueuedConnection);
    connect(&download_, &TDownload::transferError, this, &TfrmDownloadMain::transferError,
            Qt::QueuedConnection);
    connect(&download_, &TDownload::transferEnd, this, &TfrmDownloadMain::transferEnd,
            Qt::QueuedConnection);

    // The proxy block is read once, here, and handed to the worker before any transfer can start;
    // proxyBlock() returns the same copy.
    proxy_ = proxyBlockFor(address_, platform::dataDir(), platform::userSecrets());
    download_.setProxy(proxy_);

    // Centred on the primary screen's available area; without a screen the window stays where Qt
    // places it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

TfrmDownloadMain::~TfrmDownloadMain() = default;

QString TfrmDownloadMain::text(const char* key) const {
    QString t = qs(language_.getText(key));
    // "From:" and the address must not run together; the Chinese full-width colon
    // needs no blank.
    if (t.endsWith(u':')) {
        t += u' ';
    }
    return t;
}

void TfrmDownloadMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // shown_ makes a later show, such as after a minimise, start no second transfer; startTransfer
    // asserts that the worker is not running.
    if (!shown_) {
        shown_ = true;
        // After the window is on the screen, not inside its show.
        QMetaObject::invokeMethod(this, &TfrmDownloadMain::FormShow, Qt::QueuedConnection);
    }
}

void TfrmDownloadMain::FormShow() {
    // Checked in order: empty address, then a non-http(s) or unparsable address, then an address
    // off the launch's farm. Each reports and finishes without starting the worker. Addresses in
    // the messages are cut to 200 characters.
    if (address_.empty()) {
        desktop_.message(this, QMessageBox::Critical, text("CD_ERRORTITLE"), text("CD_NORUN"));
        finish();
        return;
    }
    if (!isWebAddress(address_)) {
        desktop_.message(this, QMessageBox::Critical, text("CD_ERRORTITLE"),
                         text("CD_ERR_ADDRESS").arg(qs(address_.substr(0, 200))));
        finish();
        return;
    }
    // An empty launchFarm_ means no --farm was given, and the farm check is skipped.
    if (!launchFarm_.empty() && !sameFarm(address_, launchFarm_)) {
        desktop_.message(this, QMessageBox::Critical, text("CD_ERRORTITLE"),
                         text("CD_ERR_OTHERFARM")
                             .arg(qs(address_.substr(0, 200)), qs(launchFarm_.substr(0, 200))));
        finish();
        return;
    }
    setElided(lbFrom, text("CD_FROM") + qs(address_));
    setElided(lbTo, text("CD_TO") + qs(target_.string()));
    download_.setAddress(address_);
    download_.setFinalFileName(target_);
    // No target means the worker makes its own private temporary folder. transferEnd then knows
    // that the folder and a partial file in it may be removed.
    ownFolder_ = target_.empty();
    download_.startTransfer();
}

// Example: total 5,000,000,000 exceeds INT_MAX (2,147,483,647). Shift 1 gives 2,500,000,000, still
// too large; shift 2 gives 1,250,000,000. The bar then spans 0 to 1,250,000,000 and each position
// is shifted by 2 as well.
void TfrmDownloadMain::setBar(qint64 position, qint64 total) {
    if (total < 0) {
        ProgressBar1->setRange(0, 0);  // no size announced: a busy bar
        return;
    }
    barShift_ = 0;
    while ((total >> barShift_) > INT_MAX) {
        ++barShift_;
    }
    ProgressBar1->setRange(0, static_cast<int>(total >> barShift_));
    ProgressBar1->setValue(static_cast<int>(position >> barShift_));
}

void TfrmDownloadMain::transferBegin(qint64 total, const QString& finalName) {
    // The worker's name is taken only when the caller gave no target. It is empty when neither
    // Content-Disposition nor the address path yielded one, and then lbTo shows only its prefix.
    if (target_.empty() && !finalName.isEmpty()) {
        target_ = finalName.toStdString();
    }
    setElided(lbTo, text("CD_TO") + qs(target_.filename().string()));
    setBar(0, total);
    if (total < 0) {
        lbWork->setText(QStringLiteral("0 Bytes"));
    } else {
        lbWork->setText(QStringLiteral("0 Bytes/") + QString::number(total) +
                        QStringLiteral(" Bytes"));
    }
    btnCancel->setText(text("CD_BTNCANCEL"));
}

void TfrmDownloadMain::transferProgress(qint64 position, qint64 total) {
    // Every report carries the total, so the shift is recomputed each time and -1 keeps the busy
    // bar. lbWork reads, for example, "1024/4096 Bytes", or "1024 Bytes" without a size.
    setBar(position, total);
    QString work = QString::number(position);
    if (total >= 0) {
        work += u'/' + QString::number(total);
    }
    lbWork->setText(work + QStringLiteral(" Bytes"));
}

QString TfrmDownloadMain::errorText(int error, int status) const {
    // The worker's int is cast back to the error enum. Resolve names the host that QUrl parses
    // from the address, and HttpStatus inserts the numeric status; any other value gets the
    // generic text.
    switch (static_cast<Error>(error)) {
        case Error::Resolve:
            return text("CD_ERR_RESOLVE").arg(QUrl(qs(address_)).host());
        case Error::Connect:
            return text("CD_ERR_CONNECT");
        case Error::Timeout:
            return text("CD_ERR_TIMEOUT");
        case Error::Proxy:
            return text("CD_ERR_PROXY");
        case Error::Tls:
            return text("CD_ERR_TLS");
        case Error::HttpStatus:
            return text("CD_ERR_HTTP").arg(status);
        case Error::File:
            return text("CD_ERR_FILE");
        default:
            return text("CD_ERR_OTHER");
    }
}

void TfrmDownloadMain::transferError(int error, int status, const QString&,
                                     const QString& location) {
    // Nothing is shown here. transferEnd always follows, and it shows at most one box for the
    // transfer.
    failed_ = true;
    redirection_ = location;
    errorMessage_ = errorText(error, status);
}

void TfrmDownloadMain::transferEnd(const QString& temporaryName, const QString& finalName,
                                   bool completed) {
    // A complete transfer also needs cancelled_ and failed_ to be clear. A cancel clicked while a
    // successful end report was still queued counts as a cancel, and the file is discarded.
    const bool complete = completed && !cancelled_ && !failed_;
    std::error_code ec;
    // Three cases. An incomplete file in our own folder is removed together with the folder. A
    // worker-chosen name different from the temporary one gets a rename. A complete file with no
    // final name keeps its temporary name as the target.
    if (!complete && ownFolder_ && !temporaryName.isEmpty()) {
        // A part of a file is of no use to anybody: the private folder goes with it.
        fs::remove_all(fs::path(temporaryName.toStdString()).parent_path(), ec);
        target_.clear();
    } else if (!temporaryName.isEmpty() && !finalName.isEmpty() && temporaryName != finalName) {
        fs::rename(temporaryName.toStdString(), finalName.toStdString(), ec);
        // A failed rename after a failed transfer is ignored, because the transfer's own error is
        // the one reported.
        if (ec && complete) {
            // Whatever lies under the final name now is not what was downloaded.
            failed_ = true;
            errorMessage_ = text("CD_ERR_FILE");
        }
    } else if (complete && target_.empty()) {
        target_ = temporaryName.toStdString();
    }
    if (failed_) {
        // A redirection that passes isWebAddress is opened by the desktop instead of a box. Any
        // other redirection gets only the generic redirect text, not its address.
        if (!redirection_.isEmpty() && isWebAddress(redirection_.toStdString())) {
            desktop_.open(redirection_);
        } else {
            desktop_.message(this, QMessageBox::Warning, text("CD_ERRORTITLE"),
                             redirection_.isEmpty() ? errorMessage_ : text("CD_ERR_REDIRECT"));
        }
        finish();
        return;
    }
    completion(completed && !cancelled_);
}

void TfrmDownloadMain::completion(bool completed) {
    std::error_code ec;
    // Also reached after a cancel. The window then closes without a message, and without a regular
    // file at target_ it does the same.
    if (!completed || target_.empty() || !fs::is_regular_file(target_, ec)) {
        finish();
        return;
    }
    downloaded_ = true;
    btnCancel->setText(text("CD_BTNOK"));
    // Disabled until offerToOpen's question has been answered, which re-enables it as OK.
    btnCancel->setEnabled(false);
    lbWork->setText(text("CD_COMPLET"));
    setElided(lbTo, text("CD_TO") + qs(target_.string()));
    showResult(text("CD_SAVED").arg(qs(target_.string())));
    // After the window shows the complete state, not inside the worker's report.
    QMetaObject::invokeMethod(this, &TfrmDownloadMain::offerToOpen, Qt::QueuedConnection);
}

void TfrmDownloadMain::offerToOpen() {
    const QString file = qs(target_.filename().string());
    const auto where = hostPortOf(address_);
    const QString host = where ? qs(where->host) : QString();
    // FormShow's isWebAddress check has already required hostPortOf to succeed, so host is
    // normally filled in. CD_ASKOPEN takes the file name and that host.
    const bool yes = desktop_.ask(this, text("CD_Title"), text("CD_ASKOPEN").arg(file, host));
    btnCancel->setEnabled(true);
    if (!yes) {
        return;  // the window stays, showing where the file is
    }
    // If the installer starts, the window finishes. Otherwise the window stays and shows the apt
    // text, filled with the full path, its folder and the file name.
    if (isDebianPackage(target_)) {
        if (desktop_.install(target_)) {
            opened_ = true;
            finish();
            return;
        }
        showResult(text("CD_APTINSTALL")
                       .arg(qs(target_.string()), qs(target_.parent_path().string()), file));
        return;
    }
    // finish runs before the open call; the open itself still happens within this call.
    opened_ = true;
    finish();
    desktop_.open(qs(target_.string()));
}

void TfrmDownloadMain::showResult(const QString& result) {
    lbResult->setText(result);
    lbResult->setToolTip(result);
}

void TfrmDownloadMain::btnCancelClick() {
    // Once downloaded_ is set the button reads OK, and a click ends the window.
    if (downloaded_) {
        finish();  // the button says OK once the file is complete
        return;
    }
    // Before completion a click only asks the worker to stop. The window stays until the worker's
    // transferEnd arrives; with cancelled_ set that ends in finish.
    download_.cancel();
    cancelled_ = true;
}

void TfrmDownloadMain::sbtnCloseClick() {
    // While the worker runs, the close button acts as Cancel. Otherwise it is a plain close that
    // closeEvent accepts, without finished being emitted; QApplication still quits when its last
    // window closes.
    if (download_.isRunning()) {
        btnCancelClick();
    } else {
        close();
    }
}

void TfrmDownloadMain::finish() {
    // Set before close() so that closeEvent accepts even while the worker is still running.
    finishing_ = true;
    close();
    Q_EMIT finished();
}

void TfrmDownloadMain::closeEvent(QCloseEvent* event) {
    // A transfer under way is cancelled first; its end closes the window.
    if (!finishing_ && download_.isRunning()) {
        btnCancelClick();
        event->ignore();
        return;
    }
    event->accept();
}

void TfrmDownloadMain::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::ColorScheme scheme = ui::colorScheme(kScheme);
    p.fillRect(rect(), scheme.body);
    p.setPen(scheme.frame);
    // Shrunk by one pixel so that the one-pixel frame falls on the widget's last row and column.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace zep::updater
