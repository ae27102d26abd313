/*
 * Builds and drives the print link's progress window. loadProgressLook gathers its texts, font and
 * colour scheme. TfrmProgress turns each IProgressView call into a do* step run on the window's
 * thread. tmrZip animates the bar while the server compresses, and tmrClose hides the window after
 * a finished or failed job. makeProgressView wraps the window in a relay whose QPointer drops
 * calls once the window is gone.
 */
#include "printlink/UnitProgress.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <climits>
#include <optional>

#include "common/ini/ini.h"
#include "common/lang/LanguageStyle.h"
#include "common/print/progress.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "platform/desktop/desktop.h"
#include "ui/artwork.h"

namespace zep::printlink {
namespace {

// The size is passed explicitly, so the text needs no terminator and embedded zero bytes are kept.
QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// QProgressBar takes int: negatives become 0 and larger values are cut, e.g. 3000000000 becomes
// 2147483647.
int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

}  // namespace

ProgressLook loadProgressLook() {
    // Shared so that the text function stored in look keeps the language object alive after this
    // function returns.
    auto language = std::make_shared<lang::PrintLinkLanguage>(
        platform::programDir() / "Resource.ini", platform::systemLanguageId());
    ProgressLook look;
    look.text = [language](std::string_view key) { return language->getText(key); };
    const std::string name = language->readValue("FONT", "name");
    if (!name.empty()) {
        look.font.setFamily(qs(name));
    }
    const std::optional<std::int32_t> size = ini::parseInt(language->readValue("FONT", "size"));
    // Only a size that parses and lies in 1..71 is used; a missing or unparsable size, or 0 or 72,
    // gives 9 points.
    look.font.setPointSize(size && *size > 0 && *size < 72 ? *size : 9);
    const std::filesystem::path data = platform::dataDir();
    // Without a data folder the scheme keeps its default 0.
    if (!data.empty()) {
        look.colorScheme = ini::IniFile(data / "Farms.ini").readInt("ClientSet", "ColorScheme", 0);
    }
    return look;
}

TfrmProgress::TfrmProgress(ProgressLook look)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      look_(std::move(look)) {
    setObjectName(QStringLiteral("frmProgress"));
    // Together with WindowDoesNotAcceptFocus, showing the window does not take the focus from the
    // window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    setFont(look_.font);
    const ui::ColorScheme scheme = ui::colorScheme(look_.colorScheme);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, scheme.headerText);
    palette.setColor(QPalette::Highlight, scheme.accent);
    setPalette(palette);

    // Each label is a child of the window, so Qt deletes it with the window; its language key is
    // "Print_" plus its name, e.g. "Print_Label1".
    auto label = [this](QLabel*& field, const char* name, int x, int y, int width) {
        field = new QLabel(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setGeometry(x, y, width, 20);
        // Every label starts with its language text; the value labels have none.
        field->setText(text(std::string("Print_") + name));
    };
    label(Label1, "Label1", 24, 8, 80);
    label(lblInfo, "lblInfo", 104, 8, kWidth - 104 - 12);
    label(Label2, "Label2", 24, 32, 80);
    label(lblRate, "lblRate", 104, 32, kWidth - 104 - 12);
    label(Label3, "Label3", 24, 56, 80);
    label(lblTransTime, "lblTransTime", 104, 56, kWidth - 104 - 12);
    label(Label4, "Label4", 24, 80, 80);
    label(lblTransAllTimes, "lblTransAllTimes", 104, 80, kWidth - 104 - 12);
    pbRecData = new QProgressBar(this);
    pbRecData->setObjectName(QStringLiteral("pbRecData"));
    pbRecData->setGeometry(24, 104, 409, 16);
    pbRecData->setTextVisible(false);

    tmrZip.setObjectName(QStringLiteral("tmrZip"));
    tmrClose.setObjectName(QStringLiteral("tmrClose"));
    // tmrZip repeats every second; tmrClose fires once, and doFinished and doFailed restart it
    // with their own duration.
    tmrZip.setInterval(1000);
    tmrClose.setSingleShot(true);
    tmrClose.setInterval(kCloseAfter);
    connect(&tmrZip, &QTimer::timeout, this, &TfrmProgress::tmrZipTimer);
    connect(&tmrClose, &QTimer::timeout, this, &TfrmProgress::tmrCloseTimer);
}

TfrmProgress::~TfrmProgress() = default;

QString TfrmProgress::text(std::string_view key) const {
    return look_.text ? qs(look_.text(key)) : QString();
}

void TfrmProgress::onUiThread(std::function<void()> work) {
    // On the window's thread the work runs at once; from any other thread it is posted to the
    // window's event loop and runs later, in posting order.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TfrmProgress::Start(std::int64_t total) {
    onUiThread([this, total] { doStart(total); });
}

void TfrmProgress::Progress(std::int64_t received) {
    onUiThread([this, received] { doProgress(received); });
}

void TfrmProgress::Finished() {
    onUiThread([this] { doFinished(); });
}

void TfrmProgress::Failed(const std::string& /*why*/) {
    // The reason is in the debug log; the user reads that the job was not received.
    onUiThread([this] { doFailed(); });
}

void TfrmProgress::setInfo(const QString& info, bool failure) {
    lblInfo->setText(info);
    QPalette palette = lblInfo->palette();
    // Taking the colour from the window's palette undoes an earlier failure colour.
    palette.setColor(QPalette::WindowText, failure ? QColor(0xFF, 0x6B, 0x5E)
                                                   : this->palette().color(QPalette::WindowText));
    lblInfo->setPalette(palette);
}

void TfrmProgress::doStart(std::int64_t total) {
    // Stopped first so that a hide pending from the previous job cannot hide the new one.
    tmrClose.stop();
    lblRate->clear();
    lblTransTime->setText(qs(print::timeText(0)));
    lblTransAllTimes->clear();
    started_ = std::chrono::steady_clock::now();
    // -1 means compressing: a 0..100 bar that tmrZip cycles. Other totals below 0 count as 0, and
    // the maximum is at least 1, so a total of 0 gives the range 0..1 rather than Qt's busy
    // indicator.
    if (total == -1) {
        setInfo(text("Print_Zip"), false);
        ticks_ = 0;
        pbRecData->setRange(0, 100);
        pbRecData->setValue(1);
        tmrZip.start();
    } else {
        tmrZip.stop();
        total_ = std::max<std::int64_t>(total, 0);
        pbRecData->setRange(0, std::max(clampToInt(total_), 1));
        pbRecData->setValue(0);
        setInfo(text("Print_Transing"), false);
    }
    place();
    showOnTop();
}

void TfrmProgress::doProgress(std::int64_t received) {
    // Set again on each progress, which replaces the 0..100 range a compression phase left.
    pbRecData->setRange(0, std::max(clampToInt(total_), 1));
    // More bytes than announced just show a full bar.
    pbRecData->setValue(std::min(clampToInt(received), pbRecData->maximum()));
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    lblTransTime->setText(qs(print::timeText(elapsed)));
    const std::optional<std::int64_t> remaining =
        print::remainingSeconds(total_, received, elapsed);
    if (remaining) {
        lblTransAllTimes->setText(qs(print::timeText(*remaining)));
    } else {
        lblTransAllTimes->clear();
    }
    lblRate->setText(qs(print::rateText(received, elapsed)));
    // repaint paints at once instead of waiting for the event loop.
    repaint();
}

// The window is only moved, not shown again: a window the user already hid stays hidden.
void TfrmProgress::doFinished() {
    tmrZip.stop();
    setInfo(text("Print_Transed"), false);
    place();
    tmrClose.start(kCloseAfter);
}

void TfrmProgress::doFailed() {
    tmrZip.stop();
    setInfo(text("Print_Failed"), true);
    place();
    showOnTop();
    tmrClose.start(kFailureShownFor);
}

void TfrmProgress::tmrZipTimer() {
    ++ticks_;
    lblTransTime->setText(qs(print::timeText(ticks_)));
    // Cycles through 1..99: at 99 the next value, 100, reaches the maximum and the bar restarts at
    // 1.
    const int next = pbRecData->value() + 1;
    pbRecData->setValue(next >= pbRecData->maximum() ? 1 : next);
}

void TfrmProgress::tmrCloseTimer() {
    hide();
}

void TfrmProgress::place() {
    platform::desktop::IDesktop& desktop = platform::desktop::desktop();
    if (const std::optional<QRect> host = desktop.shownWindowTitled(kPrintHostWindowTitle)) {
        // Same left edge, bottom edge one pixel above the service's window.
        move(host->left(), host->top() - 1 - height());
        return;
    }
    // Bottom-right with a one-pixel margin: in a work area of 1920x1040 at 0,0 the window goes to
    // 1469,908.
    const QRect area = desktop.workArea(*this);
    move(area.x() + area.width() - width() - 1, area.y() + area.height() - height() - 1);
}

void TfrmProgress::showOnTop() {
    show();
    raise();
    repaint();
}

void TfrmProgress::paintEvent(QPaintEvent* /*event*/) {
    // The header panel's face without its bar: the scheme's header gradient and outline.
    const ui::ColorScheme scheme = ui::colorScheme(look_.colorScheme);
    QPainter p(this);
    QLinearGradient face(0, 0, 0, height());
    face.setColorAt(0, scheme.headerLight);
    face.setColorAt(1, scheme.headerDark);
    p.fillRect(rect(), face);
    p.setPen(scheme.frame);
    // Shrunk by one pixel so the right and bottom lines fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmProgress::mousePressEvent(QMouseEvent* /*event*/) {
    // A failure stays until it is read; a click puts it away (a finished job too).
    if (tmrClose.isActive()) {
        tmrClose.stop();
        hide();
    }
}

namespace {

// Holds the window for the library. The window is deleted with the library only while
// the application still exists; after it, deleting a widget is not allowed, and the
// window's memory goes with the process.
class ProgressRelay final : public IProgressView {
  public:
    // The QPointer becomes null when the window is deleted elsewhere, and later calls are then
    // dropped.
    explicit ProgressRelay(TfrmProgress* window) : window_(window) {}
    ~ProgressRelay() override {
        if (window_ && QCoreApplication::instance() != nullptr &&
            QThread::currentThread() == window_->thread()) {
            delete window_.data();
        }
    }
    void Start(std::int64_t total) override {
        if (window_) {
            window_->Start(total);
        }
    }
    void Progress(std::int64_t received) override {
        if (window_) {
            window_->Progress(received);
        }
    }
    void Finished() override {
        if (window_) {
            window_->Finished();
        }
    }
    void Failed(const std::string& why) override {
        if (window_) {
            window_->Failed(why);
        }
    }

  private:
    QPointer<TfrmProgress> window_;
};

}  // namespace

std::unique_ptr<IProgressView> makeProgressView() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a widget application, or off its thread, no window is made. The new window starts
    // hidden, and the first Start shows it.
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return nullptr;
    }
    return std::make_unique<ProgressRelay>(new TfrmProgress(loadProgressLook()));
}

}  // namespace zep::printlink
