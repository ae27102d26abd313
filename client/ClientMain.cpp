#include "client/ClientMain.h"

#include <unistd.h>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "client/forms/SetpInfo.h"
#include "client/forms/UnitZepMessageBox.h"
#include "client/forms/consent.h"
#include "client/forms/rdpview.h"
#include "client/session/signalwatch.h"
#include "common/codepage/codepage.h"
#include "common/ipc/messages.h"
#include "common/session/usertext.h"
#include "common/text/hex.h"
#include "platform/base/paths.h"
#include "platform/desktop/desktop.h"
#include "platform/ipc/endpoint.h"
#include "platform/sysinfo/sysinfo.h"
#include "ui/artwork.h"
#include "ui/translations.h"

namespace zep::client {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::vector<std::string> splitComma(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return parts;
}

}  // namespace

TfrmClientForm::TfrmClientForm() {
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(204, 88);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnl1 = new QWidget(this);
    pnl1->setAutoFillBackground(true);
    QPalette palette = pnl1->palette();
    palette.setColor(QPalette::Window, Qt::white);
    pnl1->setPalette(palette);
    layout->addWidget(pnl1);
    // The badge over the remote applications' icons on their taskbar buttons.
    seamless_ = std::make_unique<channels::SeamlessWindows>(*this, ui::overlayIcon(32));
    session_ = std::make_unique<ClientSession>(*this, SessionOptions{});
}

void TfrmClientForm::seamlessHandler(seamless::TMsgSml* handler) {
    sml_ = handler;
    seamless_->setHandler(handler);
    if (handler != nullptr) {
        // The canvas itself has no taskbar button: its remote windows have theirs.
        winId();
        platform::desktop::desktop().setSkipTaskbar(*this, true);
    }
}

TfrmClientForm::~TfrmClientForm() {
    // FormDestroy: the session's objects go before the window's.
    session_->FormDestroy();
    setDefaultCursor();
}

forms::FormContext TfrmClientForm::context() const {
    if (!context_) {
        return forms::FormContext{};
    }
    return *context_;
}

void TfrmClientForm::tmrStartTimer(const std::vector<std::string>& args) {
    if (!session_->start(args)) {
        return;
    }
    openEndpoint();
}

void TfrmClientForm::openEndpoint() {
    endpoint_ = std::make_unique<platform::ipc::Endpoint>();
    if (!endpoint_->isOpen()) {
        return;
    }
    session_->setCanvasHandle(endpoint_->id());
    endpoint_->setHandler([this](const platform::ipc::Message& message) -> std::int64_t {
        switch (message.msg) {
            case ipc::session_msg::StartText:
                session_->onStartText(message.payload);
                return 1;
            case ipc::session_msg::Logoff:
                QTimer::singleShot(0, this, [this] { session_->onLogoffRequest(); });
                return 1;
            case ipc::session_msg::Disconnect:
                QTimer::singleShot(0, this, [this] { session_->onDisconnectRequest(); });
                return 1;
            case ipc::session_msg::ShowApp:
            case ipc::session_msg::ShowWorkArea: {
                // The session's own show routine (picture and region), not a bare show.
                const bool workArea = message.msg == ipc::session_msg::ShowWorkArea;
                QTimer::singleShot(0, this,
                                   [this, workArea] { session_->onShowRequest(workArea); });
                return 1;
            }
            case ipc::session_msg::Diagnostics:
                QTimer::singleShot(0, this, [this] { showDiagnostics(); });
                return 1;
            case ipc::session_msg::DebugStart:
                session_->onDebugStart();
                return 1;
            case ipc::kMsgClose:
                // The agent's close: the exit question, as the window's own close.
                QTimer::singleShot(0, this, [this] { session_->onCloseRequest(); });
                return 1;
            default:
                // The debug messages, registered by name.
                if (message.msg == ipc::registeredMessage(ipc::kLogoffDebugName)) {
                    QTimer::singleShot(0, this, [this] { session_->logOffDebug(); });
                    return 1;
                }
                if (message.msg == ipc::registeredMessage(ipc::kDisconnectDebugName)) {
                    QTimer::singleShot(0, this, [this] { session_->disconnectDebug(); });
                    return 1;
                }
                return 0;
        }
    });
}

void TfrmClientForm::showDiagnostics() {
    // TFormTest: created once, owned by the session window.
    if (diagnostics_ == nullptr) {
        diagnostics_ = new QWidget(this, Qt::Window);
        diagnostics_->setWindowTitle(QStringLiteral("Test"));
        auto* layout = new QVBoxLayout(diagnostics_);
        auto* count = new QLineEdit(diagnostics_);
        auto* list = new QPushButton(QStringLiteral("窗口列表"), diagnostics_);
        auto* memo = new QPlainTextEdit(diagnostics_);
        memo->setReadOnly(true);
        layout->addWidget(count);
        layout->addWidget(list);
        layout->addWidget(memo);
        connect(list, &QPushButton::clicked, diagnostics_, [this, count, memo] {
            memo->clear();
            if (sml_ == nullptr) {
                count->setText(QStringLiteral("0"));
                return;
            }
            const seamless::TClientSMLWindowList& windows = sml_->List();
            count->setText(QString::number(windows.Count()));
            for (int i = 0; i < windows.Count(); ++i) {
                memo->appendPlainText(QString::fromStdString(windows.ListLine(i)));
            }
        });
        diagnostics_->resize(420, 300);
    }
    diagnostics_->show();
    diagnostics_->raise();
}

// ---- progress and boxes ---------------------------------------------------------

void TfrmClientForm::setCaption(const std::string& caption) {
    setWindowTitle(qs(caption));
    // The program's own title ("[QVT]" + App_name) has no place of its own on this
    // desktop: Qt would append it to every window title, so it is not set.
}

void TfrmClientForm::createProgress(const std::string& caption) {
    if (!context_) {
        context_ =
            std::make_unique<forms::FormContext>(forms::loadFormContext(session_->language()));
    }
    if (stepInfo_ == nullptr) {
        stepInfo_ = new forms::TfrmStepInfo(*context_, this);
        connect(stepInfo_, &forms::TfrmStepInfo::cancelRequested, this,
                [this] { session_->onCancel(); });
    }
    stepInfo_->setWindowTitle(qs(caption));
}

void TfrmClientForm::setStepText(const std::string& text) {
    if (stepInfo_) {
        stepInfo_->setStepText(qs(text));
    }
}

void TfrmClientForm::progress(int from, int step, int limit) {
    if (stepInfo_) {
        stepInfo_->progress(from, step, limit);
    }
}

void TfrmClientForm::progressTo100() {
    if (stepInfo_) {
        stepInfo_->setPosition(100);
    }
}

void TfrmClientForm::progressStyle(std::string_view name) {
    if (stepInfo_) {
        stepInfo_->setStyle(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
}

void TfrmClientForm::closeProgress() {
    if (stepInfo_) {
        stepInfo_->hide();
    }
}

void TfrmClientForm::showBox(const BoxRequest& box) {
    if (!context_) {
        context_ =
            std::make_unique<forms::FormContext>(forms::loadFormContext(session_->language()));
    }
    forms::MessageDetails details;
    if (box.withRecord) {
        const auto& record = session_->record();
        forms::LaunchDetails launch;
        launch.appId = record.App_ID;
        launch.appName = record.App_name;
        launch.serverAddress = record.Server_Address;
        launch.farmUser = codepage::sanitizeUtf8(text::HexDecode(record.Farm.UserName));
        details.launch = launch;
    }
    details.computer = platform::sysinfo::computerName();
    details.ipv4 = splitComma(platform::sysinfo::localIpv4Addresses());
    details.fingerprint = platform::sysinfo::clientFingerprint();
    forms::ShowZepMessageBox(*context_, qs(box.text), qs(box.caption), details, box.icon);
}

bool TfrmClientForm::askQuestion(const BoxRequest& question) {
    return forms::askQuestion(qs(question.caption), qs(question.text),
                              isVisible() ? this : nullptr);
}

bool TfrmClientForm::acceptCertificate(const platform::rdp::CertificateQuestion& question) {
    const std::string host = question.host + ":" + std::to_string(question.port);
    const bool changed = !question.previousFingerprintSha256.empty();
    const auto textOf = [this](const char* key) {
        std::string pattern = session_->text(key);
        for (size_t at = pattern.find("#13#10"); at != std::string::npos;
             at = pattern.find("#13#10")) {
            pattern.replace(at, 6, "\n");
        }
        return pattern;
    };
    std::string shown =
        changed
            ? session::formatText(textOf("CertChanged"), {host, question.previousFingerprintSha256,
                                                          question.fingerprintSha256})
            : session::formatText(textOf("CertNew"), {host, question.fingerprintSha256});
    shown += "\n\n" + session::formatText(textOf("CertSubject"), {question.subject});
    shown += "\n" + session::formatText(textOf("CertIssuer"), {question.issuer});
    std::string shared;
    std::string drives;
    for (const std::string& what : question.redirections) {
        std::string item;
        if (what.rfind("drive:", 0) == 0) {
            drives += (drives.empty() ? "" : ", ") + what.substr(6);
            continue;
        }
        item = what == "clipboard"    ? textOf("CertShareClipboard")
               : what == "printers"   ? textOf("CertSharePrinters")
               : what == "smartcards" ? textOf("CertShareSmartCards")
               : what == "sound"      ? textOf("CertShareSound")
                                      : what;
        shared += (shared.empty() ? "" : ", ") + item;
    }
    if (!drives.empty()) {
        shared = session::formatText(textOf("CertShareDrives"), {drives}) +
                 (shared.empty() ? "" : ", ") + shared;
    }
    shown += "\n\n" + (shared.empty() ? textOf("CertSharesNothing")
                                      : session::formatText(textOf("CertShares"), {shared}));
    QMessageBox box(changed ? QMessageBox::Warning : QMessageBox::Question,
                    qs(session_->text("sInfoCaption")), qs(shown),
                    QMessageBox::Yes | QMessageBox::No);
    // Names and fingerprints come from the server: shown as sent, never as markup.
    box.setTextFormat(Qt::PlainText);
    // A certificate nobody vouches for is refused unless the user says otherwise.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool TfrmClientForm::askLaunchConsent(const std::string& server,
                                      const std::vector<std::string>& devices) {
    if (!context_) {
        context_ =
            std::make_unique<forms::FormContext>(forms::loadFormContext(session_->language()));
    }
    forms::ConsentRequest request;
    request.server = qs(codepage::sanitizeUtf8(server));
    for (const std::string& device : devices) {
        request.devices << qs(device);
    }
    return forms::askLaunchConsent(*context_, request, isVisible() ? this : nullptr);
}

// ---- the window -----------------------------------------------------------------

void TfrmClientForm::placeWindow(const session::WindowGeometry& geometry) {
    setWindowFlag(Qt::FramelessWindowHint, !geometry.border);
    // The inside holds the session picture; move() places the frame's top-left corner
    // (setGeometry would place the inside there and push a border's title bar off the
    // screen).
    placed_ = geometry;
    resize(geometry.frame.width, geometry.frame.height);
    move(geometry.frame.left, geometry.frame.top);
    keepFrameInWorkArea();
}

void TfrmClientForm::keepFrameInWorkArea() {
    // The window manager's frame is known once the window is shown; a bordered window
    // whose frame would reach beyond the work area is made smaller so that the whole
    // frame stays inside it (its title bar and bottom edge on the screen).
    if (!placed_.border || fitting_ || windowHandle() == nullptr) {
        return;
    }
    const QMargins margins = windowHandle()->frameMargins();
    const QRect work = platform::desktop::desktop().workArea(*this);
    const int width = std::min(
        placed_.frame.width,
        std::max(1, work.right() + 1 - placed_.frame.left - margins.left() - margins.right()));
    const int height = std::min(
        placed_.frame.height,
        std::max(1, work.bottom() + 1 - placed_.frame.top - margins.top() - margins.bottom()));
    fitting_ = true;
    if (size() != QSize(width, height)) {
        resize(width, height);
    }
    if (pos() != QPoint(placed_.frame.left, placed_.frame.top)) {
        move(placed_.frame.left, placed_.frame.top);
    }
    fitting_ = false;
}

void TfrmClientForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Frame margins change when the window manager decorates the window.
    if (isVisible()) {
        keepFrameInWorkArea();
    }
}

void TfrmClientForm::showWindow(const session::Region& region) {
    pnl1->hide();
    if (view_) {
        view_->show();
        view_->setFocus();
    }
    switch (region.kind) {
        case session::RegionKind::Rect: {
            const QRegion shape(region.rect.left, region.rect.top, region.rect.width,
                                region.rect.height);
            // A rectangle without area leaves the whole window shown.
            if (shape.isEmpty()) {
                platform::desktop::desktop().clearShape(*this);
            } else {
                platform::desktop::desktop().setShape(*this, shape);
            }
            break;
        }
        case session::RegionKind::Empty:
            platform::desktop::desktop().setShape(*this, QRegion());
            break;
        case session::RegionKind::Unchanged:
            break;
    }
    show();
    keepFrameInWorkArea();
    raise();
    activateWindow();
}

void TfrmClientForm::hideWindow() {
    // Hidden: the window lives on without showing anything.
    if (view_) {
        view_->hide();
    }
    pnl1->show();
    hide();
}

void TfrmClientForm::closeWindow() {
    closeRequested_ = true;
    QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmClientForm::closeEvent(QCloseEvent* event) {
    if (!closeRequested_ && event->spontaneous()) {
        // The window manager's close button: the exit question.
        event->ignore();
        session_->onCloseRequest();
        return;
    }
    closeRequested_ = false;
    if (!session_->FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (stepInfo_) {
        stepInfo_->hide();
    }
    if (!closedEmitted_) {
        closedEmitted_ = true;
        Q_EMIT closed();
    }
}

void TfrmClientForm::setAppStartCursor() {
    if (!overrideCursor_) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        overrideCursor_ = true;
    }
}

void TfrmClientForm::setDefaultCursor() {
    if (overrideCursor_) {
        QApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
}

session::Rect TfrmClientForm::workArea() const {
    const QRect work = platform::desktop::desktop().workArea(*this);
    return {work.left(), work.top(), work.width(), work.height()};
}

std::optional<channel::NotificationArea> TfrmClientForm::notificationArea() const {
    // The session client has no tray icon of its own to measure; the shell handler
    // takes its documented fallback.
    return std::nullopt;
}

void TfrmClientForm::sessionSize(const session::WindowGeometry& geometry, int& width, int& height,
                                 int& scalePercent) const {
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const qreal ratio = shown ? shown->devicePixelRatio() : 1.0;
    // The session runs in device pixels: a sharp picture on HiDPI screens, with the
    // scale factor told to the server so that its texts keep their size.
    width = std::max(200, static_cast<int>(geometry.frame.width * ratio));
    height = std::max(200, static_cast<int>(geometry.frame.height * ratio));
    // RDP sessions take widths in multiples of 4 best.
    width -= width % 4;
    scalePercent = std::clamp(static_cast<int>(ratio * 100.0 + 0.5), 100, 500);
}

void TfrmClientForm::attachControl(platform::rdp::IRdpControl& control) {
    if (view_) {
        return;
    }
    view_ = new forms::RdpView(control, this);
    layout()->addWidget(view_);
    view_->hide();
}

void TfrmClientForm::detachControl() {
    delete view_;
    view_ = nullptr;
}

void TfrmClientForm::onPaint(const std::vector<geometry::Rect>& dirty) {
    if (view_) {
        view_->onPaint(dirty);
    }
}

void TfrmClientForm::onDesktopResize(int width, int height) {
    if (view_) {
        view_->onDesktopResize(width, height);
    }
}

void TfrmClientForm::onPointer(const platform::rdp::PointerShape* shape) {
    if (view_) {
        view_->onPointer(shape);
    }
}

int runClientWindow(int argc, char** argv, const std::vector<std::string>& args) {
    // Seamless windows need window shapes and per-window classes, which only X11 gives
    // a client: under a Wayland session the client runs through XWayland unless told
    // otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZepClient"));
    QApplication::setQuitOnLastWindowClosed(false);
    ui::installToolkitTranslations(platform::programDir());
    int rc = 0;
    {
        QApplication::setWindowIcon(ui::programIcon());
        TfrmClientForm window;
        QObject::connect(
            &window, &TfrmClientForm::closed, &app,
            [&window] { QApplication::exit(window.exitCode()); }, Qt::QueuedConnection);
        // SIGTERM, SIGINT and SIGHUP log the remote session off as the headless client
        // does; a second one ends the process at once.
        const SignalWatch watch([&window](int count) {
            if (count > 1) {
                ::_exit(130);
            }
            window.session().closeWithoutQuestion();
        });
        // The desktop session ends: no time for questions or a remote logoff.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                         [&window](QSessionManager&) { window.session().endOfDesktopSession(); });
        // tmrStart: once the event loop runs.
        QTimer::singleShot(1, &window, [&window, &args] { window.tmrStartTimer(args); });
        rc = QApplication::exec();
    }
    return rc;
}

}  // namespace zep::client
