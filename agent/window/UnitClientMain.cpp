/*
 * Runs the agent's main window: a framed screen that shows either the sign-in panel or the
 * signed-in desktop with its icons, task bar and Start menu, plus a tray icon and docking at the
 * screen's edges. The constructor builds everything in a fixed order: language texts, farm store,
 * proxy client and sign-in flow, then actions, controls, menus, texts and colours, and finally the
 * catalogue that TAppsManager keeps on imgDesktop. Network work runs through the flow on the
 * thread pool, and runOnWorker brings each result back to the UI thread while setBusy keeps a
 * count of running requests. The flow holds the window as its front end and reports back through
 * methods such as appListArrived, signInEnded and launchEnded. The window and the flow share
 * connection_.Farm, whose LoginState is 0 when signed out, 1 during an automatic attempt and 2
 * once signed in.
 */
#include "agent/window/UnitClientMain.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <charconv>

#include "agent/core/launch.h"
#include "agent/core/updatercall.h"
#include "agent/dialogs/UnitAppAutoSetup.h"
#include "agent/dialogs/UnitAppProperty.h"
#include "agent/dialogs/UnitBoard.h"
#include "agent/dialogs/UnitFarm.h"
#include "agent/dialogs/UnitRePWD.h"
#include "agent/dialogs/UnitThumb.h"
#include "agent/dialogs/dialogkit.h"
#include "agent/dialogs/viewrules.h"
#include "agent/window/UnitAppsManager.h"
#include "agent/window/ZnHideForm.h"
#include "common/farm/address.h"
#include "common/farm/fields.h"
#include "common/ini/ini.h"
#include "common/update/version.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "platform/base/settings.h"
#include "platform/desktop/desktop.h"
#include "platform/secrets/secrets.h"

namespace zep::agent::window {
namespace fs = std::filesystem;
namespace {

// The window's design: a 440 x 362 screen whose desktop area lies at (20, 30).
constexpr QSize kWindowSize(440, 362);
// The signed-in desktop area. While signed out, imgDesktop also covers the task bar's strip below
// it, which gives 400 x 297. The task bar starts at y = 30 + 272 = 302 and ends at 327, which
// leaves 35 pixels of frame down to the window's height of 362.
constexpr QRect kDesktopSignedIn(20, 30, 400, 272);
constexpr int kTaskBarHeight = 25;
constexpr QSize kLoginPanelSize(296, 207);
constexpr QSize kInfoPanelSize(189, 121);
// The "signed in" note and any balloon stay up for 5 s. TimerInfo is single-shot, and each
// showBalloon starts it again.
constexpr int kTimerInfoMs = 5000;
// The automatic sign-in waits 3 s after start. If the window is shown before then, showEvent runs
// it at once.
constexpr int kAutoLoginMs = 3000;
// While no tray exists, the agent checks for one once a second.
constexpr int kTrayWatchMs = 1000;
// The window opens this far from the screen's edges.
constexpr int kScreenMargin = 24;
// Where the user left the window, in Farms.ini [ClientSet].
constexpr char kLeftKey[] = "AgentLeft";
constexpr char kTopKey[] = "AgentTop";

// Declared ahead because dialogMessages, defined first, sends its boxes through it.
MessagePresenter& presenter();

// The dialogs' boxes go through the same presenter as the window's.
dialogs::MessageFn dialogMessages() {
    // Maps the dialogs' box kinds onto the window's kinds. Any kind other than Information,
    // Warning or Question becomes Error. The answer is the presenter's, so a dialog's question is
    // true only on Yes.
    return [](QWidget* parent, dialogs::BoxKind kind, const QString& caption, const QString& body) {
        const MessageRequest::Kind k =
            kind == dialogs::BoxKind::Information ? MessageRequest::Information
            : kind == dialogs::BoxKind::Warning   ? MessageRequest::Warning
            : kind == dialogs::BoxKind::Question  ? MessageRequest::Question
                                                  : MessageRequest::Error;
        return presenter()(parent, MessageRequest{k, caption, body});
    };
}

MessagePresenter& presenter() {
    // A function-local static: one presenter for the whole program. setMessagePresenter assigns
    // into this same object, so every later box, the dialogs' included, goes through the
    // replacement.
    static MessagePresenter p = [](QWidget* parent, const MessageRequest& r) {
        QMessageBox box(parent);
        box.setWindowTitle(r.caption);
        box.setTextFormat(Qt::PlainText);  // gateway texts are shown as sent, never as markup
        box.setText(r.text);
        dialogs::fitCaption(box);
        switch (r.kind) {
            case MessageRequest::Information:
                box.setIcon(QMessageBox::Information);
                break;
            case MessageRequest::Warning:
                box.setIcon(QMessageBox::Warning);
                break;
            case MessageRequest::Error:
                box.setIcon(QMessageBox::Critical);
                break;
            case MessageRequest::Question:
                box.setIcon(QMessageBox::Question);
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                box.setDefaultButton(QMessageBox::Yes);
                break;
        }
        // exec blocks with a local event loop until the box is closed.
        const int answer = box.exec();
        // Only a question can answer false (No, or a closed box). Every other kind counts as
        // agreed once dismissed, so callers may chain a box with `&&`.
        return r.kind != MessageRequest::Question || answer == QMessageBox::Yes;
    };
    return p;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Runs work on the thread pool and hands its result to done on the UI thread; done is
// dropped when context dies first.
template <class Work, class Done>
void runOnWorker(QObject* context, Work work, Done done) {
    using Result = decltype(work());
    // The watcher is a child of context. When context is destroyed, the watcher goes with it and
    // the connection, whose receiver is context, is dropped, so done never runs on a dead object.
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         // done gets the work's return value by value on the UI thread. The
                         // watcher then schedules its own deletion, one watcher per call.
                         done(watcher->result());
                         watcher->deleteLater();
                     });
    // The future is set only after finished is connected, so a quick result cannot be missed.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

}  // namespace

void TfrmClientMain::setMessagePresenter(MessagePresenter p) {
    presenter() = std::move(p);
}

// Order matters: language first, because every text comes from it. The store, client and flow come
// before the controls, and the catalogue comes only after createControls has made imgDesktop and
// createMenus has made miPrograms and pmnApplication.
TfrmClientMain::TfrmClientMain(fs::path programDir, bool trayAvailable)
    : QWidget(nullptr, Qt::FramelessWindowHint),
      programDir_(std::move(programDir)),
      codePage_(platform::systemAnsiCodePage()),
      trayAvailable_(trayAvailable) {
    setObjectName(QStringLiteral("frmClientMain"));
    // close() hides the window without deleting it; the owner learns of the close through closed()
    // from closeEvent.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // 1. Language resources first: every text below comes from them.
    lang_ = std::make_unique<lang::AgentLanguage>(programDir_ / "Resource.ini",
                                                  platform::systemLanguageId());
    store_ = std::make_unique<farm::FarmStore>(platform::dataDir(), platform::userSecrets());
    // Shared: the flow holds it and the farm dialog gets it too, so all three speak through one
    // client.
    client_ = std::make_shared<TProxyClient>(platform::systemLanguageId(), codePage_);
    // `.farm` points at connection_.Farm, so the flow's writes (LoginState, the farm it stores)
    // are what the window reads afterwards.
    flow_ = std::make_unique<TSignInFlow>(
        TSignInFlow::Setup{
            .client = client_,
            .store = store_.get(),
            .farm = &connection_.Farm,
            .codePage = codePage_,
            .catalogueCharset = catalogueCharset(*lang_),
            .tokenModule =
                [] {
                    // Looked up each time the flow asks, from the client settings file, not once
                    // at start.
                    return platform::tokenModule(platform::SettingsFile(platform::kClientSettings));
                },
            .runner =
                [this](TSignInFlow::Work work) {
                    // Each piece of work raises the busy count before it starts. The result is a
                    // continuation, run on the UI thread once the work ends.
                    setBusy(true);
                    runOnWorker(this, std::move(work), [this](std::function<void()> done) {
                        // The count is lowered before the continuation runs, so a continuation
                        // that checks busy() or starts further work sees the request as ended.
                        setBusy(false);
                        done();
                    });
                }},
        static_cast<ISignInFrontEnd&>(*this));
    const farm::TFarmsDisplaySettings display = store_->readDisplaySettings();
    // The colour scheme chosen in the display settings. applyScheme, the board and the thumbnails
    // all take their colours from it.
    scheme_ = ui::colorScheme(display.ColorScheme);

    // createActions must come before createControls, whose buttons trigger the actions.
    // createMenus needs btnStart and pnlTask from createControls, and applyTexts fills the
    // controls and menus made by all three.
    setFixedSize(kWindowSize);
    createActions();
    createControls();
    createMenus();
    applyTexts();
    applyScheme();

    // Its area starts at (0, 0) because entries are placed in imgDesktop's coordinates. The width
    // and height are the signed-in desktop's, since icons are shown only when signed in.
    catalogue_ = new TAppsManager(imgDesktop, *store_);
    catalogue_->setDesktopArea({0, 0, kDesktopSignedIn.width(), kDesktopSignedIn.height()});
    // Icons are prepared at no less than twice kPictureSize. On a screen with ratio 3 they are
    // three times it, so they stay sharp where they are drawn scaled down.
    const int px = int(kPictureSize * std::max<qreal>(2.0, devicePixelRatioF()));
    catalogue_->setFolderIcon(ui::folderIcon(px));
    catalogue_->setOverlayIcon(ui::overlayIcon(px));
    catalogue_->setDefaultIcon(ui::defaultApplicationIcon(px));
    catalogue_->setMenuItem(miPrograms);
    catalogue_->setEntryPopup(pmnApplication);
    catalogue_->setProgramDir(programDir_);
    catalogue_->onOpenApplication = [this](TQvtApplication& entry) { openApplication(entry); };
    catalogue_->onEntryPopup = [this](const TQvtApplication& entry) {
        const gateway::TApplicationRecord& r = entry.record();
        // Entries started with the updater get no desktop shortcut.
        miAppDesktopLink->setEnabled(r.App_Type_mode != 2);
        // The auto sign-in setup item is offered only for applications, not folders, whose record
        // has IsAutoLogin 1.
        miAppAutoSetup->setVisible(!r.IsFolder && r.IsAutoLogin == 1);
    };
    // Pointing at the empty desktop clears any highlight, which is what the entry popup's items
    // act on.
    imgDesktop->onMouseOverBackground = [this] { catalogue_->unhighlightAll(); };

    const QList<QAction*> arrangements{actListAtLeft, actListAtTop, actListAtRight, actListAtBottom,
                                       actListAtNone};
    // QList::value falls back to the default action for an index outside the list, so a stored
    // arrangement of, say, 7 checks actListAtLeft. The list's order must match the consecutive
    // values createActions gives these actions.
    arrangements.value(catalogue_->arrangement(), actListAtLeft)->setChecked(true);
    const QList<QAction*> orders{actListByName, actListByID, actListByType};
    // Same for the sort order: SortByName, SortByID and SortByType map to the list's positions 0,
    // 1 and 2 counted from SortByName, with actListByID for anything else.
    orders.value(catalogue_->sortOrder(), actListByID)->setChecked(true);

    // The board and the page thumbnails are made once and kept.
    board_ = std::make_unique<dialogs::TfrmBoard>(*lang_, codePage_);
    board_->setScheme(scheme_);
    thumb_ = new dialogs::TfrmThumb(this);
    thumb_->setStripColor(scheme_.taskDark);

    // The current farm: the auto farm; an unreadable store leaves no farm selected.
    store_->loadAutoFarm(connection_.Farm);
    // The stored LoginState is never trusted. Every start begins signed out, and only
    // tmrAutoLoginTimer (1) or the flow (2) changes it.
    connection_.Farm.LoginState = 0;

    tray_ = new QSystemTrayIcon(ui::programIcon(), this);
    // The same Start menu serves the tray's context menu and the task bar's Start button.
    tray_->setContextMenu(pmnStart);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Many Linux trays deliver only single clicks: both show the window.
        if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger) {
            actShowWinExecute();
        }
    });
    // With auto sign-in, the panel is not filled here. The timer (or showEvent) starts the
    // attempt, and tokenFailed fills the panel if that attempt fails. Otherwise actLogoutExecute
    // fills the panel from the current farm.
    if (connection_.Farm.AutoLogin) {
        tmrAutoLogin->start();
        tray_->setToolTip(text("Agent_TrayLogout"));
    } else {
        actLogoutExecute();
    }
    // Shown even without a tray: the icon docks when a tray comes (a panel that starts
    // after the agent, or restarts).
    tray_->show();
    if (trayAvailable_) {
        // A tray present at start: the task bar button is dropped at once.
        trayArrived();
    } else {
        // The agent may start before the desktop's panel (autostart): look for the
        // tray until it is there. Until then hiding minimises the window.
        trayWatch_ = new QTimer(this);
        trayWatch_->setInterval(kTrayWatchMs);
        connect(trayWatch_, &QTimer::timeout, this, [this] {
            if (QSystemTrayIcon::isSystemTrayAvailable()) {
                trayWatch_->stop();
                trayAvailable_ = true;
                // Installs the icon anew in the tray that has just come.
                tray_->hide();
                tray_->show();
                // From now on actHideWinExecute hides the window instead of minimising it.
                trayArrived();
            }
        });
        trayWatch_->start();
    }
    // Edge docking: a window dragged to the top, left or right edge docks there and
    // slides out of sight when the mouse leaves it.
    hideForm_ = new TZnHideForm(this);
    connect(hideForm_, &TZnHideForm::DockEvent, this, &TfrmClientMain::ZnHideFormDock);
    // The strip left on the screen while the window is slid out is a few pixels of
    // frame: painted in the scheme's accent colour, it shows where to point.
    edgeStrip_ = new QWidget(this);
    edgeStrip_->setObjectName(QStringLiteral("edgeStrip"));
    edgeStrip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    edgeStrip_->setAutoFillBackground(true);
    QPalette stripPalette = edgeStrip_->palette();
    stripPalette.setColor(QPalette::Window, scheme_.accent);
    edgeStrip_->setPalette(stripPalette);
    edgeStrip_->hide();
    // An empty rectangle means no strip is left on screen, which hides the widget.
    connect(hideForm_, &TZnHideForm::StripShown, this, [this](const QRect& strip) {
        edgeStrip_->setGeometry(strip);
        edgeStrip_->setVisible(!strip.isEmpty());
        edgeStrip_->raise();
    });
    hideForm_->setAutoDock(true);

    // Positioned before the rounded mask is applied. applyRoundedRegion uses rect(), which
    // setFixedSize has already set.
    move(startPosition());
    applyRoundedRegion();
}

// startPosition picks where the window opens: the position saved in Farms.ini when it still fits
// on a screen, else near the primary screen's top right corner.
QPoint TfrmClientMain::startPosition() const {
    // Where the user left the window, when that still lies wholly on a screen.
    ini::IniFile farms(store_->farmsFile());
    if (farms.hasKey("ClientSet", kLeftKey) && farms.hasKey("ClientSet", kTopKey)) {
        // The saved rectangle must lie wholly inside one screen's available area. A window that
        // would straddle two screens, or sit on a screen no longer attached, falls through to the
        // default.
        const QRect stored(
            QPoint(farms.readInt("ClientSet", kLeftKey, 0), farms.readInt("ClientSet", kTopKey, 0)),
            size());
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().contains(stored)) {
                return stored.topLeft();
            }
        }
    }
    // Near the top right corner, a margin away from the edges: touching an edge, the
    // window would dock there and slide away when the pointer leaves; it docks only
    // where the user drags it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // For an available area of 0,0 1920 x 1040: x = 1919 + 1 - 440 - 24 = 1456 and y = 24, so
        // the right edge ends 24 pixels from the screen's right.
        return {available.right() + 1 - width() - kScreenMargin, available.top() + kScreenMargin};
    }
    // No primary screen at all: a margin from the origin.
    return {kScreenMargin, kScreenMargin};
}

// Writes the window's position to Farms.ini; mouseReleaseEvent calls it after each left-button
// drag.
void TfrmClientMain::rememberPosition() {
    // While the window is slid out of sight its x and y are the hidden position, which must not
    // become the next start's position.
    if (hideForm_ && hideForm_->isFormHidden()) {
        return;
    }
    ini::IniFile farms(store_->farmsFile());
    farms.writeInt("ClientSet", kLeftKey, x());
    farms.writeInt("ClientSet", kTopKey, y());
}

void TfrmClientMain::trayArrived() {
    // The tray icon is the way back to the window: no task bar button besides it.
    platform::desktop::desktop().setSkipTaskbar(*this, true);
}

// The mask is cut from a rounded rectangle of radius 13.5. It is applied again after the
// stays-on-top flag changes.
void TfrmClientMain::applyRoundedRegion() {
    // The rounded window region (a platform without window shapes, such as the
    // offscreen one, shows the painted corners instead).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        QPainterPath corners;
        corners.addRoundedRect(QRectF(rect()), 13.5, 13.5);
        setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }
}

// Repeated calls with the same value do nothing, so docking again does not touch the window's
// flags.
void TfrmClientMain::setStaysOnTop(bool on) {
    if (onTop_ == on) {
        return;
    }
    onTop_ = on;
    // Changing the flag on the native window keeps it mapped where it is; through
    // the widget the window would be hidden and shown again.
    if (QWindow* w = windowHandle()) {
        w->setFlag(Qt::WindowStaysOnTopHint, on);
    } else {
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
    }
    applyRoundedRegion();
}

// Every dock, whatever the edge, keeps the window above others. actShowWinExecute turns this off
// when it brings the window back.
void TfrmClientMain::ZnHideFormDock(TDockPos) {
    setStaysOnTop(true);
}

// The catalogue goes here, while imgDesktop and the other child widgets still exist. QWidget's
// destructor deletes them only afterwards.
TfrmClientMain::~TfrmClientMain() {
    delete catalogue_;
    catalogue_ = nullptr;
}

// Looks up a text by its key in Resource.ini for the system language.
QString TfrmClientMain::text(const char* key) const {
    return qs(lang_->getText(key));
}

// The object name is part of the behaviour. applyTexts builds each action's text key from it
// ("Agent_" plus the name).
QAction* TfrmClientMain::newAction(const char* name) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void TfrmClientMain::createActions() {
    actIconList = newAction("actIconList");
    actRefresh = newAction("actRefresh");
    actHomeDir = newAction("actHomeDir");
    actSetting = newAction("actSetting");
    actLogout = newAction("actLogout");
    actExit = newAction("actExit");
    actAllProgram = newAction("actAllProgram");
    actLogin = newAction("actLogin");
    actHideWin = newAction("actHideWin");
    actShowWin = newAction("actShowWin");
    actAllToDesktop = newAction("actAllToDesktop");
    actListAtLeft = newAction("actListAtLeft");
    actListAtTop = newAction("actListAtTop");
    actListAtRight = newAction("actListAtRight");
    actListAtBottom = newAction("actListAtBottom");
    actListAtNone = newAction("actListAtNone");
    actListByName = newAction("actListByName");
    actListByID = newAction("actListByID");
    actListByType = newAction("actListByType");
    actThumb = newAction("actThumb");
    actFarmManage = newAction("actFarmManage");
    actBoard = newAction("actBoard");
    actLocalFileExt = newAction("actLocalFileExt");
    actSspdfm = newAction("actSspdfm");

    actSetting->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    actLogout->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
    actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
    // A shortcut works only for an action added to a widget. These three then fire from anywhere
    // in the window, even with no menu open.
    for (QAction* a : {actSetting, actLogout, actExit}) {
        addAction(a);
    }
    // The dialogs and windows behind these come later; until then they are not offered.
    for (QAction* a : {actSetting, actLocalFileExt, actSspdfm}) {
        a->setVisible(false);
        a->setEnabled(false);
    }

    // The group makes the five exclusive. Each action carries its value ListAtLeft + 0 to 4 in the
    // listed order, which the constructor's check of the stored arrangement relies on.
    auto* arrangement = new QActionGroup(this);
    int value = ListAtLeft;
    for (QAction* a :
         {actListAtLeft, actListAtTop, actListAtRight, actListAtBottom, actListAtNone}) {
        a->setCheckable(true);
        arrangement->addAction(a);
        connect(a, &QAction::triggered, this, [this, value] { setArrangement(value); });
        ++value;
    }
    // Likewise SortByName + 0 to 2 for name, ID and type.
    auto* order = new QActionGroup(this);
    value = SortByName;
    for (QAction* a : {actListByName, actListByID, actListByType}) {
        a->setCheckable(true);
        order->addAction(a);
        connect(a, &QAction::triggered, this, [this, value] { setSortOrder(value); });
        ++value;
    }
    connect(actLogin, &QAction::triggered, this, &TfrmClientMain::actLoginExecute);
    // Through userSignOut and userExit, Ctrl+Alt+L and Ctrl+Alt+X first ask when session clients
    // are still running.
    connect(actLogout, &QAction::triggered, this, &TfrmClientMain::userSignOut);
    connect(actFarmManage, &QAction::triggered, this, &TfrmClientMain::actFarmManageExecute);
    connect(actAllToDesktop, &QAction::triggered, this,
            [this] { catalogue_->allToDesktop(programDir_); });
    connect(actRefresh, &QAction::triggered, this, &TfrmClientMain::actRefreshExecute);
    connect(actHomeDir, &QAction::triggered, this, &TfrmClientMain::actHomeDirExecute);
    connect(actHideWin, &QAction::triggered, this, &TfrmClientMain::actHideWinExecute);
    connect(actShowWin, &QAction::triggered, this, &TfrmClientMain::actShowWinExecute);
    connect(actExit, &QAction::triggered, this, &TfrmClientMain::userExit);
    connect(actThumb, &QAction::triggered, this, &TfrmClientMain::actThumbExecute);
    connect(actBoard, &QAction::triggered, this, &TfrmClientMain::actBoardExecute);
    // Enabled by signInEnded once signed in; disabled again on sign-out.
    actBoard->setEnabled(false);
}

void TfrmClientMain::createControls() {
    imgDesktop = new TDesktopArea(this);
    imgDesktop->setObjectName(QStringLiteral("imgDesktop"));
    // Signed out, the desktop also covers the task bar's strip: 400 x 297.
    imgDesktop->setGeometry(kDesktopSignedIn.adjusted(0, 0, 0, kTaskBarHeight));

    // Buttons on the frame below the screen, at y = 362 - 27 = 335. They take no focus, so
    // clicking them leaves the keyboard focus in the panel.
    auto frameButton = [this](const char* name, ui::Glyph glyph, QAction* action, int x) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(x, kWindowSize.height() - 27, 18, 18);
        b->setIconSize(QSize(14, 14));
        b->setProperty("glyph", int(glyph));
        connect(b, &QToolButton::clicked, action, &QAction::trigger);
        return b;
    };
    // At x = 440 - 42 = 398; the hide button sits just left of it, at 376.
    btnPowerOff =
        frameButton("btnPowerOff", ui::Glyph::PowerOff, actExit, kWindowSize.width() - 42);
    btnHide = frameButton("btnHide", ui::Glyph::Hide, actHideWin, kWindowSize.width() - 64);

    // The sign-in panel, centred on the screen.
    pnlLogin = new ui::THeaderPanel(imgDesktop, false);
    pnlLogin->setObjectName(QStringLiteral("pnlLogin"));
    pnlLogin->resize(kLoginPanelSize);
    pnlLogin->move((imgDesktop->width() - kLoginPanelSize.width()) / 2,
                   (imgDesktop->height() - kLoginPanelSize.height()) / 2);
    // Labels end a few pixels before their fields.
    const int labelX = 10, labelW = 78, fieldX = 96, fieldW = 180, rowH = 24;
    auto label = [this](const char* name, int y) {
        auto* l = new QLabel(pnlLogin);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(labelX, y, labelW, rowH);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto field = [this](const char* name, int y) {
        auto* e = new QLineEdit(pnlLogin);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(fieldX, y, fieldW, rowH);
        return e;
    };
    lbFarm = label("lbFarm", 40);
    btneFarm = field("btneFarm", 40);
    // Read-only: the farm is picked only through the farm dialog, opened by the trailing button,
    // by Enter or Space (eventFilter), or from the menu.
    btneFarm->setReadOnly(true);
    // Reached with Tab like the other fields; Enter or Space opens the farm dialog.
    btneFarm->setFocusPolicy(Qt::StrongFocus);
    btneFarm->installEventFilter(this);
    btneFarm
        ->addAction(ui::glyphIcon(ui::Glyph::Farm, QColor(0x40, 0x40, 0x40)),
                    QLineEdit::TrailingPosition)
        ->setObjectName(QStringLiteral("btneFarmButton"));
    // The last action is the trailing button just added.
    connect(btneFarm->actions().constLast(), &QAction::triggered, this,
            [this] { actFarmManage->trigger(); });
    lbUser = label("lbUser", 74);
    editUser = field("editUser", 74);
    lbPassword = label("lbPassword", 108);
    editPassword = field("editPassword", 108);
    editPassword->setEchoMode(QLineEdit::Password);
    // Never shown, it still keeps the farm's AutoLogin flag, set on sign-in and sign-out.
    chbAutoLogin = new QCheckBox(pnlLogin);
    chbAutoLogin->setObjectName(QStringLiteral("chbAutoLogin"));
    chbAutoLogin->hide();
    // A 6-pixel strip over Bevel1's place. It shows login.gif during a sign-in when that file
    // exists, and Bevel1 comes back when the attempt ends.
    gifLogin = new QLabel(pnlLogin);
    gifLogin->setObjectName(QStringLiteral("gifLogin"));
    gifLogin->setGeometry(14, 144, 268, 6);
    gifLogin->hide();
    Bevel1 = new QFrame(pnlLogin);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(14, 146, 268, 2);
    btnLogin = new QPushButton(pnlLogin);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnLogin->setGeometry(106, 162, 84, 28);
    btnLogin->setDefault(true);
    // As the default button, it gets Enter pressed in the panel's fields.
    btnLogin->setAutoDefault(true);
    connect(btnLogin, &QPushButton::clicked, actLogin, &QAction::trigger);
    btnExit = new QPushButton(pnlLogin);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setGeometry(196, 162, 84, 28);
    connect(btnExit, &QPushButton::clicked, actExit, &QAction::trigger);
    // Enter in the password field signs in; Enter in the user field (below) only moves on to the
    // password.
    connect(editPassword, &QLineEdit::returnPressed, actLogin, &QAction::trigger);
    setTabOrder(btneFarm, editUser);
    setTabOrder(editUser, editPassword);
    setTabOrder(editPassword, btnLogin);
    setTabOrder(btnLogin, btnExit);
    connect(editUser, &QLineEdit::returnPressed, editPassword, qOverload<>(&QWidget::setFocus));

    // The task bar, along the bottom of the screen.
    pnlTask = new QFrame(this);
    pnlTask->setObjectName(QStringLiteral("pnlTask"));
    // Directly under the signed-in desktop, at y = 30 + 272 = 302, as wide as it.
    pnlTask->setGeometry(kDesktopSignedIn.left(), kDesktopSignedIn.bottom() + 1,
                         kDesktopSignedIn.width(), kTaskBarHeight);
    btnStart = new QToolButton(pnlTask);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnStart->setGeometry(2, 2, 70, 21);
    btnStart->setIconSize(QSize(14, 14));
    auto taskButton = [this](const char* name, QAction* action, int x) {
        auto* b = new QToolButton(pnlTask);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setGeometry(x, 2, 22, 21);
        b->setIconSize(QSize(14, 14));
        connect(b, &QToolButton::clicked, action, &QAction::trigger);
        return b;
    };
    sbtnHome = taskButton("sbtnHome", actHomeDir, 78);
    sbtnRefresh = taskButton("sbtnRefresh", actRefresh, 102);
    sbtnThumb = taskButton("sbtnThumb", actThumb, 126);
    // Shown by appListArrived only when the catalogue has more than one page.
    sbtnThumb->hide();
    RxClock1 = new QLabel(pnlTask);
    RxClock1->setObjectName(QStringLiteral("RxClock1"));
    // Right-aligned in the task bar: 400 - 52 = 348.
    RxClock1->setGeometry(pnlTask->width() - 52, 2, 48, 21);
    RxClock1->setAlignment(Qt::AlignCenter);
    clockTimer_ = new QTimer(this);
    // The clock shows minutes but checks every second, so a new minute shows within a second of
    // starting.
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, [this] {
        const QString now = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        if (RxClock1->text() != now) {
            RxClock1->setText(now);
        } else {
            // The same text sets nothing: a clock whose picture was lost (a window
            // that was shaped away at an edge) would show nothing until the next
            // minute. Paint it anyway.
            RxClock1->update();
        }
    });
    clockTimer_->start();
    // Set at once so the clock is not blank for the first second.
    RxClock1->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
    // Hidden until signed in, when showSignedInDesktop shows it.
    pnlTask->hide();

    // The "signed in" note in the lower right corner of the desktop.
    pnlInfo = new ui::THeaderPanel(imgDesktop, true);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    pnlInfo->resize(kInfoPanelSize);
    // Bottom right of the signed-in desktop: (400 - 189 - 8, 272 - 121 - 8) = (203, 143). The
    // panel is shown only while signed in.
    pnlInfo->move(kDesktopSignedIn.width() - kInfoPanelSize.width() - 8,
                  kDesktopSignedIn.height() - kInfoPanelSize.height() - 8);
    lbInfo = new QLabel(pnlInfo);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);
    lbInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbInfo->setGeometry(pnlInfo->body().adjusted(10, 10, -10, -10));
    pnlInfo->hide();
    // The close button ends the note as the timer does: the note and any balloon go.
    connect(pnlInfo, &ui::THeaderPanel::closeClicked, this, &TfrmClientMain::TimerInfoTimer);

    // One single-shot timer serves both the info note and the balloon; TimerInfoTimer hides both.
    TimerInfo = new QTimer(this);
    TimerInfo->setInterval(kTimerInfoMs);
    TimerInfo->setSingleShot(true);
    connect(TimerInfo, &QTimer::timeout, this, &TfrmClientMain::TimerInfoTimer);
    tmrAutoLogin = new QTimer(this);
    tmrAutoLogin->setInterval(kAutoLoginMs);
    tmrAutoLogin->setSingleShot(true);
    connect(tmrAutoLogin, &QTimer::timeout, this, &TfrmClientMain::tmrAutoLoginTimer);
}

void TfrmClientMain::createMenus() {
    // pmnStart is the Start and tray menu. Its show-window item is the default action, and it is
    // hidden whenever the menu opens from the Start button.
    pmnStart = new TStripeMenu(this);
    pmnStart->setObjectName(QStringLiteral("pmnStart"));
    miShowWin = pmnStart->addAction(QString());
    miShowWin->setObjectName(QStringLiteral("miShowWin"));
    connect(miShowWin, &QAction::triggered, actShowWin, &QAction::trigger);
    pmnStart->setDefaultAction(miShowWin);
    miPrograms = new QMenu(pmnStart);
    miPrograms->setObjectName(QStringLiteral("miPrograms"));
    miPrograms->menuAction()->setObjectName(QStringLiteral("actAllProgram"));
    pmnStart->addMenu(miPrograms);
    pmnStart->addSeparator();
    pmnStart->addActions({actFarmManage, actSetting, actLocalFileExt, actBoard, actSspdfm});
    pmnStart->addSeparator();
    pmnStart->addActions({actLogout, actExit});
    // From the Start button the window is already visible, so the show-window item is dropped. The
    // menu opens with its left edge at the task bar's left and its bottom at the task bar's top.
    connect(btnStart, &QToolButton::clicked, this, [this] {
        miShowWin->setVisible(false);
        const QPoint at = pnlTask->mapToGlobal(QPoint(0, 0));
        pmnStart->popup(QPoint(at.x(), at.y() - pmnStart->sizeHint().height()));
    });
    // The item is restored only once the event loop runs again, after the menu has gone, so the
    // tray's next use of the menu shows it.
    connect(pmnStart, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, [this] { miShowWin->setVisible(true); }); });

    // The desktop's context menu: sort order, arrangement, shortcuts for all entries, home,
    // refresh and farm settings.
    pmnDesktop = new QMenu(this);
    pmnDesktop->setObjectName(QStringLiteral("pmnDesktop"));
    QMenu* iconList = pmnDesktop->addMenu(QString());
    iconList->menuAction()->setObjectName(QStringLiteral("actIconList"));
    iconList->addActions({actListByID, actListByName, actListByType});
    iconList->addSeparator();
    iconList->addActions({actListAtLeft, actListAtTop, actListAtRight, actListAtBottom});
    iconList->addSeparator();
    iconList->addAction(actListAtNone);
    pmnDesktop->addSeparator();
    pmnDesktop->addAction(actAllToDesktop);
    pmnDesktop->addSeparator();
    pmnDesktop->addActions({actHomeDir, actRefresh});
    pmnDesktop->addSeparator();
    pmnDesktop->addActions({actFarmManage, actSetting});
    imgDesktop->setContextMenu(pmnDesktop);
    // The sub-menu's caption follows actIconList.
    connect(actIconList, &QAction::changed, iconList,
            [this, iconList] { iconList->setTitle(actIconList->text()); });

    // The entry popup. Its items act on whichever entry the catalogue highlights when they are
    // triggered, and do nothing when none is.
    pmnApplication = new QMenu(this);
    pmnApplication->setObjectName(QStringLiteral("pmnApplication"));
    miAppExecute = pmnApplication->addAction(QString());
    miAppExecute->setObjectName(QStringLiteral("miAppExecute"));
    pmnApplication->setDefaultAction(miAppExecute);
    pmnApplication->addSeparator();
    miAppDesktopLink = pmnApplication->addAction(QString());
    miAppDesktopLink->setObjectName(QStringLiteral("miAppDesktopLink"));
    pmnApplication->addSeparator();
    miAppProperty = pmnApplication->addAction(QString());
    miAppProperty->setObjectName(QStringLiteral("miAppProperty"));
    miAppAutoSetup = pmnApplication->addAction(QString());
    miAppAutoSetup->setObjectName(QStringLiteral("miAppAutoSetup"));
    // onEntryPopup makes it visible only for entries that allow it.
    miAppAutoSetup->setVisible(false);
    connect(miAppAutoSetup, &QAction::triggered, this, [this] {
        if (TQvtApplication* entry = catalogue_->highlighted()) {
            // The dialog gets the entry's drawn picture and uses the same message presenter as the
            // window.
            dialogs::SetUpAutoLogin(this, connection_.Farm, *client_, entry->record().ID,
                                    QString::fromStdString(entry->record().Name),
                                    QPixmap::fromImage(entry->image()), *lang_, dialogMessages());
        }
    });
    connect(miAppProperty, &QAction::triggered, this, &TfrmClientMain::miAppPropertyClick);
    connect(miAppDesktopLink, &QAction::triggered, this, [this] {
        if (TQvtApplication* entry = catalogue_->highlighted()) {
            catalogue_->desktopShortcut(*entry, programDir_);
        }
    });
    connect(miAppExecute, &QAction::triggered, this, [this] {
        if (TQvtApplication* entry = catalogue_->highlighted()) {
            catalogue_->open(*entry);
        }
    });
}

void TfrmClientMain::applyTexts() {
    // The title is the main window's own. As the application's display name, Qt would
    // append it to every window title, and message boxes would show their captions
    // cut off in a title bar too short for both.
    setWindowTitle(text("Agent_AppTitle"));
    pnlLogin->setCaption(text("Agent_LoginTitle"));
    btneFarm->setToolTip(text("Agent_btneFarmHint"));
    lbFarm->setText(text("Agent_FarmCaption"));
    lbUser->setText(text("Agent_UserName"));
    lbPassword->setText(text("Agent_Password"));
    chbAutoLogin->setText(text("Agent_AutoLogin"));
    btnStart->setText(text("Agent_BtnStart"));
    pnlInfo->setCaption(text("Agent_pnlInfoCaption"));
    // Every action below the window whose name starts with "act", the menus' own actions included,
    // takes its text and tooltip by name. For example, actRefresh reads "Agent_actRefresh" and
    // "Agent_actRefreshHint".
    for (QAction* a : findChildren<QAction*>()) {
        if (!a->objectName().startsWith(QLatin1String("act"))) {
            continue;
        }
        const std::string key = "Agent_" + a->objectName().toStdString();
        a->setText(qs(lang_->getText(key)));
        a->setToolTip(qs(lang_->getText(key + "Hint")));
    }
    miPrograms->setTitle(text("Agent_actAllProgram"));
    // Its text follows the stored SpdFrm display setting: "hide" while it is on, "show" while it
    // is off.
    actSspdfm->setText(store_->readDisplaySettings().SpdFrm ? text("Agent_actSspdfmHide")
                                                            : text("Agent_actSspdfmShow"));
    // Copied only after the loop above has given actShowWin its text.
    miShowWin->setText(actShowWin->text());
    miAppExecute->setText(text("Agent_miAppExecute"));
    miAppDesktopLink->setText(text("Agent_miAppDesktopLink"));
    miAppProperty->setText(text("Agent_miAppProperty"));
    miAppAutoSetup->setText(text("MenuAutoLogin"));
    // Buttons that carry an action show its caption without the menu's "[&X]" mark.
    auto plain = [](QString caption) {
        // Removes a "[&X]" mark and any bare "&". For example, "Exit[&X]" becomes "Exit" and
        // "&Login" becomes "Login".
        static const QRegularExpression mark(QStringLiteral("\\[&.\\]|&"));
        return caption.remove(mark);
    };
    btnLogin->setText(plain(actLogin->text()));
    btnExit->setText(plain(actExit->text()));
    for (QToolButton* b : {btnPowerOff, btnHide}) {
        // The power button's tooltip is the plain exit text; the hide button uses the hide
        // action's tooltip as it stands.
        b->setToolTip(b == btnPowerOff ? plain(actExit->text()) : actHideWin->toolTip());
    }
    sbtnHome->setToolTip(actHomeDir->toolTip());
    sbtnRefresh->setToolTip(actRefresh->toolTip());
    sbtnThumb->setToolTip(actThumb->toolTip());
}

void TfrmClientMain::applyScheme() {
    pnlLogin->setScheme(scheme_);
    pnlInfo->setScheme(scheme_);
    const QColor glyph = scheme_.headerText;
    // The power glyph keeps one red in every scheme.
    btnPowerOff->setIcon(ui::glyphIcon(ui::Glyph::PowerOff, QColor(0xE0, 0x4B, 0x3A), 14));
    // The hide glyph is dark on a light frame (lightness above 160) and light otherwise, so it
    // stays visible on the frame's colour.
    btnHide->setIcon(ui::glyphIcon(
        ui::Glyph::Hide,
        scheme_.frameLight.lightness() > 160 ? QColor(0x30, 0x30, 0x30) : QColor(0xEE, 0xEE, 0xEE),
        14));
    btnStart->setIcon(ui::glyphIcon(ui::Glyph::Start, glyph, 14));
    sbtnHome->setIcon(ui::glyphIcon(ui::Glyph::Home, glyph, 14));
    sbtnRefresh->setIcon(ui::glyphIcon(ui::Glyph::Refresh, glyph, 14));
    sbtnThumb->setIcon(ui::glyphIcon(ui::Glyph::Thumbs, glyph, 14));
    // The task bar is a vertical gradient from taskLight to taskDark under a lighter top line. Its
    // buttons and clock use the header text colour.
    pnlTask->setStyleSheet(
        QStringLiteral("QFrame#pnlTask { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                       "stop:0 %1, stop:1 %2); border-top: 1px solid %3; }"
                       "QToolButton, QLabel { color: %4; }"
                       "QToolButton#btnStart { font-weight: bold; border-radius: 3px; }"
                       "QToolButton:hover { background: rgba(255,255,255,40); border-radius: "
                       "3px; }")
            .arg(scheme_.taskLight.name(), scheme_.taskDark.name(),
                 scheme_.taskLight.lighter(140).name(), scheme_.headerText.name()));
    gifLogin->setStyleSheet(QStringLiteral("background: %1;").arg(scheme_.headerLight.name()));
    pmnStart->setStripeColor(scheme_.taskDark);
}

bool TfrmClientMain::signInPanelVisible() const {
    // isVisibleTo asks about the panel relative to the window. The answer stays right while the
    // window itself is hidden in the tray; the const_cast is only because isVisibleTo takes a
    // non-const pointer.
    return pnlLogin->isVisibleTo(const_cast<TfrmClientMain*>(this));
}

void TfrmClientMain::setCredentials(const QString& user, const QString& password) {
    editUser->setText(user);
    editPassword->setText(password);
}

bool TfrmClientMain::message(MessageRequest::Kind kind, const QString& caption,
                             const QString& body) {
    return presenter()(this, MessageRequest{kind, caption, body});
}

void TfrmClientMain::setBusy(bool busy) {
    // A count, not a flag: two requests at once give 0 to 1 (busy cursor), 1 to 2 (nothing), 2 to
    // 1 (still disabled), then 1 to 0 (enabled, cursor restored).
    busy_ += busy ? 1 : -1;
    const bool idle = busy_ == 0;
    for (QWidget* w : {static_cast<QWidget*>(editUser), static_cast<QWidget*>(editPassword),
                       static_cast<QWidget*>(btnLogin), static_cast<QWidget*>(sbtnRefresh),
                       static_cast<QWidget*>(sbtnHome)}) {
        w->setEnabled(idle);
    }
    actRefresh->setEnabled(idle);
    if (idle) {
        QApplication::restoreOverrideCursor();
    } else if (busy && busy_ == 1) {
        // The override cursor is set only on the step from idle to 1, so one restore at 0 removes
        // it.
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
}

bool TfrmClientMain::startFromProgramDir(const std::string& name,
                                         const std::vector<std::string>& args) {
    std::string error;
    int pid = 0;
    // Each ZepClient started has its pid kept in sessionClients_, which leaveConfirmed counts
    // before a sign-out or exit.
    if (startProgram(programDir_, name, args, error, &pid)) {
        if (name == "ZepClient") {
            sessionClients_.add(pid);
        }
        return true;
    }
    // On failure an error box names the full path of the program that was looked for.
    message(MessageRequest::Error, text("Agent_ErrorTip"),
            text("Agent_ProgramMissing").arg(qs((programDir_ / name).string())));
    return false;
}

bool TfrmClientMain::startUpdater(const std::string& downloadAddress) {
    // The updater gets the download address and the current farm's address.
    return startFromProgramDir(
        "ZepUpdater", updaterArguments(downloadAddress, farm::FarmAddress(connection_.Farm)));
}

bool TfrmClientMain::hasFarm() const {
    // A farm counts as set only when it has a host.
    return !connection_.Farm.FarmHost.empty();
}

void TfrmClientMain::actLoginExecute() {
    // A second Enter or click while a request is running does nothing.
    if (busy()) {
        return;
    }
    if (!hasFarm()) {
        // Nothing to sign in to: no request to a made-up address, nothing written;
        // the farm dialog is where a farm comes from.
        showBalloon(btneFarm->mapToGlobal(QPoint(btneFarm->width() / 2, 4)),
                    text("Agent_NoFarmHint"));
        Q_EMIT signInFinished(false);
        return;
    }
    // The menu items are switched to their signed-in state before the answer comes. A failure goes
    // through actLogoutExecute or tokenFailed, which set them back.
    actLogout->setEnabled(true);
    actLogin->setEnabled(false);
    actAllProgram->setEnabled(true);
    miPrograms->setEnabled(true);
    const QString gif = QString::fromStdString((programDir_ / "login.gif").string());
    // Without login.gif, Bevel1 simply stays, with no animation.
    if (QFile::exists(gif)) {
        auto* movie = new QMovie(gif, QByteArray(), gifLogin);
        gifLogin->setMovie(movie);
        movie->start();
        gifLogin->show();
        Bevel1->hide();
    }
    // LoginState 1 is set only by tmrAutoLoginTimer, so this tells an automatic attempt from one
    // the user started.
    automaticAttempt_ = connection_.Farm.LoginState == 1;
    flow_->signIn({.checkUpdate = true,
                   .fromPanel = true,
                   .user = editUser->text().toStdString(),
                   .password = editPassword->text().toStdString()});
}

// Answers the flow's report of a newer version, returning whether the window stays. A forced
// update tells the user, starts the updater and closes the window whether or not the updater
// started. An offered update closes the window only when the user says Yes and the updater really
// started. A No, or an updater that could not be started, returns true.
bool TfrmClientMain::updateAvailable(int result, const std::string& updateUrl) {
    if (result == update::MustUpdate) {
        message(MessageRequest::Information, text("Agent_UpdateTip"), text("Agent_MustUpdate"));
        startUpdater(updateUrl);
        Q_EMIT signInFinished(false);
        actExitExecute();
        return false;
    }
    if (message(MessageRequest::Question, text("Agent_UpdateTip"), text("Agent_MaybeUpdate")) &&
        startUpdater(updateUrl)) {
        Q_EMIT signInFinished(false);
        actExitExecute();
        return false;
    }
    return true;
}

// Shows the failure's caption and text, both read by their keys from the language file, and lets
// the user try again.
void TfrmClientMain::tokenFailed(const TokenFailure& failure) {
    message(MessageRequest::Error, text(failure.captionKey), text(failure.textKey));
    actLogin->setEnabled(true);
    if (automaticAttempt_) {
        // The automatic attempt never filled the sign-in panel: fill it now, so that
        // the user sees the farm and types the PIN for the next attempt.
        actLogoutExecute();
    }
    // Cleared whatever happened, so the next attempt is taken as the user's own unless the timer
    // sets LoginState 1 again.
    automaticAttempt_ = false;
    Q_EMIT signInFinished(false);
}

// Ignored while a request is running.
void TfrmClientMain::actRefreshExecute() {
    if (!busy()) {
        flow_->refresh();
    }
}

// Any failed catalogue request ends in the signed-out panel, after a warning with the gateway's
// text or a generic connection error.
void TfrmClientMain::appListFailed(const GatewayReply& reply) {
    farm::TFarm& farm = connection_.Farm;
    const QString why = reply.msgDesc.empty() ? text("Agent_ConnectError") : qs(reply.msgDesc);
    message(MessageRequest::Warning, text("Agent_LoginErrCaption"), why);
    // MsgID 20 to 27: the gateway wants a new password before it lets the user in.
    int msgId = 0;
    const std::string& id = reply.msgId;
    // MsgID must be all digits: "20" and "027" qualify, while "20a" and an empty ID fail
    // from_chars or the end check and get no password dialog.
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), msgId);
    if (error == std::errc() && end == id.data() + id.size() && msgId >= 20 && msgId <= 27) {
        dialogs::ChangePassword(this, farm, *client_, *lang_, dialogMessages());
    }
    actLogoutExecute();
}

void TfrmClientMain::appListArrived(const std::vector<gateway::TApplicationRecord>& records) {
    const farm::TFarm& farm = connection_.Farm;
    // "%s" in the tooltip text is replaced by the signed-in user's name.
    tray_->setToolTip(text("Agent_TrayLogin").replace(QLatin1String("%s"), qs(farm.UserName)));
    const std::string address = farm::FarmAddress(farm);
    // Set before build, so the icons are cached in this farm's folder.
    catalogue_->setCacheFolder(store_->farmFolder(address), address);
    const int applications = catalogue_->build(records);
    // Starts at the root folder, keeping the current arrangement.
    catalogue_->show(catalogue_->arrangement(), {});
    lbInfo->setText(
        text("Agent_lbInfo").replace(QLatin1String("%d"), QString::number(applications)));
    pnlInfo->show();
    pnlInfo->raise();
    TimerInfo->start();
    const std::string wallpaper = store_->readDisplaySettings().WallPaper;
    // An unset or missing wallpaper file leaves the desktop without a wallpaper.
    imgDesktop->setWallpaper(!wallpaper.empty() && fs::exists(wallpaper) ? qs(wallpaper)
                                                                         : QString());
    // Switches the layout only on the first list after sign-in; a refresh finds it already
    // switched.
    showSignedInDesktop();
    // Paging is by the thumbnails window: its button, and a hint pointing at it, only
    // when there is more than one page.
    if (catalogue_->pageCount() < 2) {
        sbtnThumb->hide();
        hideBalloon();
    } else {
        sbtnThumb->show();
        showBalloon(
            sbtnThumb->mapToGlobal(QPoint(5, 5)),
            text("Agent_ThumbVisibleHint").replace(QLatin1String("\\n"), QLatin1String("\n")));
    }
}

// Shows hint in a small yellow balloon just above a screen point, for as long as TimerInfo runs.
void TfrmClientMain::showBalloon(const QPoint& tip, const QString& hint) {
    if (!balloon_) {
        // A tooltip-type top-level window, made on first use and kept. It is placed in screen
        // coordinates, which is why callers pass mapToGlobal points.
        balloon_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        balloon_->setObjectName(QStringLiteral("balloon"));
        balloon_->setWordWrap(true);
        balloon_->setMargin(8);
        balloon_->setStyleSheet(
            QStringLiteral("QLabel { background: #ffffe1; color: black; border: 1px solid #767676; "
                           "border-radius: 4px; }"));
    }
    balloon_->setText(hint);
    balloon_->setMaximumWidth(260);
    balloon_->adjustSize();
    // The balloon stands above the point it speaks of, its left edge at the point.
    balloon_->move(tip.x(), tip.y() - balloon_->height() - 2);
    balloon_->show();
    balloon_->raise();
    // The balloon goes after 5 s, together with the info note.
    TimerInfo->start();
}

void TfrmClientMain::hideBalloon() {
    if (balloon_) {
        balloon_->hide();
    }
}

void TfrmClientMain::catalogueCut(size_t kept) {
    // "%d" in the text is replaced by the number of entries that were kept.
    message(MessageRequest::Warning, text("sWaringCaption"),
            text("Agent_CatalogueCut").replace(QLatin1String("%d"), QString::number(kept)));
}

void TfrmClientMain::appListFinished(bool ok) {
    Q_EMIT refreshFinished(ok);
}

void TfrmClientMain::showSignedInDesktop() {
    // Already in the signed-in layout (a refresh): nothing to switch.
    if (!pnlLogin->isVisibleTo(this)) {
        return;
    }
    gifLogin->hide();
    Bevel1->show();
    pnlLogin->hide();
    // The desktop shrinks back by the task bar's height, and the task bar takes that strip.
    imgDesktop->setGeometry(kDesktopSignedIn);
    imgDesktop->setSignedIn(true);
    pnlTask->show();
}

// Runs when an attempt ends. It shows the board for a successful sign-in and updates the auto
// sign-in state either way.
void TfrmClientMain::signInEnded(bool ok) {
    automaticAttempt_ = false;
    farm::TFarm& farm = connection_.Farm;
    const std::string address = farm::FarmAddress(farm);
    // A failed attempt may have signed out (LoginState 0) on its way.
    const bool signedIn = ok && farm.LoginState == 2;
    if (signedIn) {
        // The flow has stored the farm and made it the auto farm.
        chbAutoLogin->setChecked(farm.AutoLogin);
        // The board is loaded for the signed-in farm through its proxy. It opens by itself only
        // when AutoShowBoard is set.
        board_->navigate(dialogs::boardAddress(farm, codePage_), farm.Proxy);
        actBoard->setEnabled(true);
        if (store_->readDisplaySettings().AutoShowBoard) {
            board_->show();
        }
    } else {
        chbAutoLogin->setChecked(false);
        if (!farm.FarmHost.empty()) {
            // Reached only when a farm with a host is set.
            store_->storeAutoFarm(address, false);
        }
    }
    imgDesktop->setAutoPopup(true);
    // Reports false for any attempt that did not end signed in.
    Q_EMIT signInFinished(signedIn);
}

// actLogoutExecute ends the session on the window's side and refills the sign-in panel from
// connection_.Farm. It also runs at start and after failures, so it works from either layout.
void TfrmClientMain::actLogoutExecute() {
    // Answers still on their way belong to the attempt that ends here.
    flow_->signOut();
    farm::TFarm& farm = connection_.Farm;
    tray_->setToolTip(text("Agent_TrayLogout"));
    for (QAction* a : {actLogout, actAllProgram, actBoard, actLocalFileExt}) {
        a->setEnabled(false);
    }
    miPrograms->setEnabled(false);
    actLogin->setEnabled(true);
    // The board and the page strip belong to the user who signed out.
    board_->hide();
    board_->clearPage();
    thumb_->hide();
    hideBalloon();
    gifLogin->hide();
    Bevel1->show();
    // Frees every entry. A launch still running finds no entry in launchEnded and resets nothing.
    catalogue_->clear();
    const std::string wallpaper = store_->readDisplaySettings().LoginWallPaper;
    imgDesktop->setWallpaper(!wallpaper.empty() && fs::exists(wallpaper) ? qs(wallpaper)
                                                                         : QString());
    // "No farm" only when name, host and port are all unset. A farm with a host but no name shows
    // an empty field.
    btneFarm->setText(farm.FarmName.empty() && farm.FarmHost.empty() && farm.FarmPort == 0
                          ? text("Agent_NoFarm")
                          : qs(farm.FarmName));
    editUser->setText(qs(farm.UserName));
    chbAutoLogin->setChecked(farm.AutoLogin);
    // The password or PIN is never kept across a sign-out.
    editPassword->clear();
    // Layout switch only from the signed-in state. The desktop grows back over the task bar's
    // strip and the note's timer stops.
    if (!pnlLogin->isVisibleTo(this)) {
        pnlTask->hide();
        pnlInfo->hide();
        TimerInfo->stop();
        imgDesktop->setGeometry(kDesktopSignedIn.adjusted(0, 0, 0, kTaskBarHeight));
        imgDesktop->setSignedIn(false);
        pnlLogin->show();
    }
    // Token farms ask for a PIN only: the password label reads "PIN" and the user row is hidden.
    const bool token =
        farm.Auth_Type == farm::AuthTokenStored || farm.Auth_Type == farm::AuthTokenChallenge;
    lbPassword->setText(token ? text("Agent_PIN") : text("Agent_Password"));
    lbUser->setVisible(!token);
    editUser->setVisible(!token);
    farm.LoginState = 0;
    imgDesktop->setAutoPopup(false);
    if (isVisible()) {
        editPassword->setFocus();
    }
}

void TfrmClientMain::actHomeDirExecute() {
    // The root folder, with the arrangement as it is.
    catalogue_->show(KeepArrangement, {});
}

void TfrmClientMain::setArrangement(int arrangement) {
    // Same folder, new arrangement.
    catalogue_->show(arrangement, catalogue_->currentFolder());
}

void TfrmClientMain::setSortOrder(int order) {
    // Sorts first, then shows the current folder again so the new order appears.
    catalogue_->sort(order);
    catalogue_->show(KeepArrangement, catalogue_->currentFolder());
}

// openApplication starts the application behind an entry. It runs the program directly when the
// entry has a web address, and otherwise asks the gateway through the flow.
void TfrmClientMain::openApplication(TQvtApplication& entry) {
    farm::TFarm& farm = connection_.Farm;
    const gateway::TApplicationRecord& record = entry.record();
    // The farm remembers this entry as its default application, cut to the field's width in bytes
    // of the system code page.
    farm.DefaultAppID = farm::cutText(record.ID, farm::width::DefaultAppID, codePage_);
    const std::string id = record.ID;
    // An entry with a URL skips the gateway. Mode 2 hands the URL to the updater, any other mode
    // to ZepClient, and launchEnded runs at once with no outcome, which releases the entry's
    // double-open guard.
    if (!record.URL.empty()) {
        if (record.App_Type_mode == 2) {
            startUpdater(record.URL);
        } else {
            startFromProgramDir("ZepClient", {record.URL});
        }
        launchEnded(id, nullptr);
        return;
    }
    // launchEnded receives the result when the gateway answers.
    flow_->launch(id);
}

// Called for every open, with outcome null for entries started directly. It acts on the outcome
// and then releases the entry's double-open guard.
void TfrmClientMain::launchEnded(const std::string& id, const LaunchOutcome* outcome) {
    if (outcome) {
        switch (outcome->kind) {
            case LaunchOutcome::UpdateNeeded:
                startUpdater(outcome->reply.msgDesc);
                break;
            case LaunchOutcome::GatewayError:
                message(MessageRequest::Error, text("Agent_ErrorTip"),
                        outcome->reply.msgDesc.empty() ? qs(gateway::kCannotConnect)
                                                       : qs(outcome->reply.msgDesc));
                break;
            case LaunchOutcome::LocalError:
                message(MessageRequest::Error, text("Agent_ErrorTip"), qs(outcome->error));
                break;
            case LaunchOutcome::Written:
                // The profile the flow wrote is handed to ZepClient, and its pid is counted as a
                // running session.
                startFromProgramDir("ZepClient", {outcome->profile.string()});
                break;
        }
    }
    // The entry is looked up by ID rather than held. A sign-out or refresh in between may have
    // freed it, and then there is nothing to reset.
    if (TQvtApplication* entry = catalogue_->find(id)) {
        entry->opening = false;
    }
    Q_EMIT launchFinished();
}

void TfrmClientMain::actHideWinExecute() {
    // With a tray the window hides completely and the tray icon brings it back. Without one it is
    // minimised, so it stays reachable from the task bar.
    if (trayAvailable_) {
        hide();
    } else {
        showMinimized();
    }
}

void TfrmClientMain::actShowWinExecute() {
    showNormal();
    // A docked window comes back from its edge and stops staying on top; another is
    // checked as after a drag, which docks it when it lies at an edge.
    if (hideForm_->DockPos() != dpNone) {
        hideForm_->setDockPos(hideForm_->DockPos(), true);
        setStaysOnTop(false);
    } else {
        hideForm_->checkBounds(frameGeometry());
    }
    raise();
    activateWindow();
    // Focus goes to the password while signed out, or to the Start button while signed in.
    if (pnlLogin->isVisibleTo(this)) {
        editPassword->setFocus();
    } else {
        btnStart->setFocus();
    }
}

void TfrmClientMain::actFarmManageExecute() {
    // Disabled while the modal dialog is open, so the menu cannot open a second one.
    actFarmManage->setEnabled(false);
    const bool autoDock = hideForm_->AutoDock();
    // Auto-docking is off for the dialog's lifetime, so the window does not slide away behind it.
    // The previous setting is restored after.
    hideForm_->setAutoDock(false);
    const farm::TFarm& current = connection_.Farm;
    const std::string address =
        current.FarmHost.empty() ? std::string() : farm::FarmAddress(current);
    dialogs::TfrmFarm dialog(*store_, client_, *lang_, address, dialogMessages(), this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    hideForm_->setAutoDock(autoDock);
    actFarmManage->setEnabled(true);
    // Cancel keeps the farm as it was: edits the user threw away must not become the
    // current farm, which the next sign-in would store.
    if (accepted && signInPanelVisible()) {
        connection_.Farm = dialog.selectedFarm();
        actLogoutExecute();
    }
}

void TfrmClientMain::actExitExecute() {
    // Goes through closeEvent, which hides the tray icon and the board and emits closed().
    close();
}

bool TfrmClientMain::leaveConfirmed(LeaveReason reason) {
    // The number of ZepClient sessions started from this window that are still running.
    // asksBeforeLeaving decides from it and the reason whether to ask at all.
    const std::size_t running = sessionClients_.running();
    if (!asksBeforeLeaving(reason, running)) {
        return true;
    }
    const char* key = reason == LeaveReason::UserExit ? "Agent_RunningSessionsExit"
                                                      : "Agent_RunningSessionsSignOut";
    // The question names the number of running sessions. No keeps the user signed in, or the
    // program running.
    return message(MessageRequest::Question, text("Agent_InfoTip"),
                   text(key).arg(QString::number(running)));
}

void TfrmClientMain::userSignOut() {
    if (leaveConfirmed(LeaveReason::UserSignOut)) {
        actLogoutExecute();
    }
}

void TfrmClientMain::userExit() {
    if (leaveConfirmed(LeaveReason::UserExit)) {
        actExitExecute();
    }
}

void TfrmClientMain::actThumbExecute() {
    const int pages = catalogue_->pageCount();
    // No pages: the thumbnails window does not open.
    if (pages == 0) {
        return;
    }
    // Set on each opening; picking the page already shown does nothing.
    thumb_->setPageCallback([this](int page) {
        if (page != catalogue_->currentPage()) {
            catalogue_->setPage(page);
        }
    });
    thumb_->clear();
    for (int page = 0; page < pages; ++page) {
        // Each page is rendered afresh on every opening, so the pictures follow the latest
        // arrangement and sort order.
        thumb_->addPagePicture(catalogue_->renderPage(page));
    }
    // Above the task bar, from its left edge.
    thumb_->showAt(this, QPoint(pnlTask->x(), pnlTask->y() - thumb_->height()));
    thumb_->markPage(catalogue_->currentPage());
}

void TfrmClientMain::actBoardExecute() {
    board_->show();
    board_->raise();
    board_->activateWindow();
}

void TfrmClientMain::miAppPropertyClick() {
    TQvtApplication* entry = catalogue_->highlighted();
    if (!entry) {
        return;
    }
    std::vector<gateway::TApplicationRecord> records;
    // The dialog gets the records of every entry in the catalogue, together with the highlighted
    // entry and its drawn picture.
    for (const auto& e : catalogue_->entries()) {
        records.push_back(e->record());
    }
    dialogs::TfrmAppProperty dialog(*lang_, this);
    dialog.setScheme(scheme_);
    dialog.load(entry->record(), records, entry->image());
    dialog.exec();
}

void TfrmClientMain::tmrAutoLoginTimer() {
    // Stopped explicitly because showEvent calls this while the timer is still running.
    tmrAutoLogin->stop();
    // Marks the attempt as automatic; actLoginExecute reads this into automaticAttempt_.
    connection_.Farm.LoginState = 1;
    actLoginExecute();
}

void TfrmClientMain::TimerInfoTimer() {
    TimerInfo->stop();
    pnlInfo->hide();
    hideBalloon();
}

// Each time the window appears, showEvent puts focus in the sign-in panel, points a first-time
// user at the farm field, and starts a waiting automatic sign-in.
void TfrmClientMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (pnlLogin->isVisibleTo(this)) {
        editPassword->setFocus();
        const farm::TFarm& farm = connection_.Farm;
        if (farm.FarmName.empty() && farm.FarmHost.empty() && farm.FarmPort == 0) {
            btneFarm->setText(text("Agent_NoFarm"));
        }
        if (!hasFarm()) {
            // The first start: say where to begin.
            btneFarm->setFocus();
            // Deferred until the show has been handled, when the field's global position is that
            // of the shown window. It is skipped if the window was hidden again or a farm was
            // chosen meanwhile.
            QTimer::singleShot(0, this, [this] {
                if (isVisible() && !hasFarm()) {
                    showBalloon(btneFarm->mapToGlobal(QPoint(btneFarm->width() / 2, 4)),
                                text("Agent_NoFarmHint"));
                }
            });
        }
    }
    // Showing the window while the automatic sign-in waits starts it at once.
    if (tmrAutoLogin->isActive()) {
        tmrAutoLoginTimer();
    }
}

// Any move of the window, a drag or a slide to an edge, removes the balloon.
void TfrmClientMain::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A balloon points at a control of the window where it was.
    hideBalloon();
}

void TfrmClientMain::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    hideBalloon();
}

bool TfrmClientMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btneFarm && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            // Enter, Return and Space on the farm field open the farm dialog. The key is consumed,
            // so the read-only field never sees it.
            actFarmManage->trigger();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmClientMain::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The frame is painted around the screen at its signed-out size, which includes the task bar's
    // strip.
    const QRect screen = kDesktopSignedIn.adjusted(0, 0, 0, kTaskBarHeight);
    ui::paintScreenFrame(p, rect(), screen, scheme_);
}

void TfrmClientMain::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only a left press on the window itself (the frame) starts moving it; drag_ follows the
        // pointer in screen coordinates.
        drag_.press(this, event->globalPosition());
    }
}

void TfrmClientMain::mouseMoveEvent(QMouseEvent* event) {
    drag_.move(this, event->globalPosition());
}

void TfrmClientMain::mouseReleaseEvent(QMouseEvent* event) {
    const bool dragged = event->button() == Qt::LeftButton;
    drag_.release();
    // The position is saved after a left-button release, which ends a possible drag.
    if (dragged) {
        rememberPosition();
    }
}

void TfrmClientMain::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program.
    tray_->hide();
    // The board is a separate top-level window and would otherwise stay open.
    board_->hide();
    event->accept();
    Q_EMIT closed();
}

}  // namespace zep::agent::window
