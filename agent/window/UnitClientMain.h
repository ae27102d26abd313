#pragma once
// TfrmClientMain: the agent's main window, a small borderless "computer screen".
// Signed out, the screen shows the sign-in panel; signed in, it is a little desktop
// with the user's published applications (TAppsManager), a task bar with the Start
// button and a clock. The window also owns the tray icon and its menu.
//
// Sign-in, refresh and launch follow the agent's sign-in flow (agent/core/signinflow.h),
// whose front end the window is. Its requests run on a worker thread (TProxyClient is
// thread-safe); the controls that would start a second request are disabled until
// the answer is back on the UI thread. The farm record is copied to the worker and
// the worker's result copied back: the worker never touches the window's state, and
// an answer that comes after a sign-out or a farm switch is dropped.
//
// UI thread only.

#include <QAction>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "agent/core/UnitProxyClient.h"
#include "agent/core/dockrules.h"
#include "agent/core/sessionclients.h"
#include "agent/core/signinflow.h"
#include "agent/window/widgets.h"
#include "common/farm/connection.h"
#include "common/farm/store.h"
#include "common/lang/LanguageStyle.h"
#include "ui/artwork.h"
#include "ui/dragger.h"
#include "ui/headerpanel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace zep::agent::dialogs {
class TfrmBoard;
class TfrmThumb;
}  // namespace zep::agent::dialogs

namespace zep::agent::window {

class TAppsManager;
class TQvtApplication;
class TZnHideForm;

// A message box the window wants to show. Tests replace the presenter to answer
// boxes without a person in front of the screen.
struct MessageRequest {
    enum Kind { Information, Warning, Error, Question };
    Kind kind = Information;
    QString caption;
    QString text;
};
// The answer: true for OK or Yes.
using MessagePresenter = std::function<bool(QWidget* parent, const MessageRequest&)>;

class TfrmClientMain : public QWidget, private ISignInFrontEnd {
    Q_OBJECT
  public:
    // programDir holds Resource.ini, the language files and the programs the agent
    // starts (ZepClient, ZepUpdater).
    explicit TfrmClientMain(std::filesystem::path programDir, bool trayAvailable);
    ~TfrmClientMain() override;

    static void setMessagePresenter(MessagePresenter presenter);

    const lang::AgentLanguage& language() const { return *lang_; }
    QString text(const char* key) const;
    farm::TFarm& currentFarm() { return connection_.Farm; }
    TAppsManager& catalogue() { return *catalogue_; }
    bool busy() const { return busy_ > 0; }
    bool signInPanelVisible() const;
    // Whether a farm is chosen; a first start has none, and then shows its window.
    bool hasFarm() const;
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // Whether a tray holds the icon; false until one comes.
    bool trayAvailable() const { return trayAvailable_; }
    TZnHideForm& dockHelper() { return *hideForm_; }
    dialogs::TfrmBoard& board() { return *board_; }
    dialogs::TfrmThumb& thumbWindow() { return *thumb_; }
    bool staysOnTop() const { return onTop_; }
    // The balloon hint pointing at a control; null until the first one.
    QLabel* balloon() const { return balloon_; }

    // Fills the sign-in panel's fields (what the user would type).
    void setCredentials(const QString& user, const QString& password);

  public Q_SLOTS:
    void actLoginExecute();
    void actLogoutExecute();
    // The farm dialog; while signed out the farm selected there becomes the current one.
    void actFarmManageExecute();
    void actRefreshExecute();
    void actHomeDirExecute();
    void actHideWinExecute();
    void actShowWinExecute();
    void actExitExecute();
    // The user's Sign Out and Exit (menus, buttons, shortcuts): while a session client
    // the agent started still runs, they ask first; the sessions keep running.
    void userSignOut();
    void userExit();
    // The strip of page pictures above the task bar.
    void actThumbExecute();
    void actBoardExecute();
    // The properties of the highlighted entry; nothing without one.
    void miAppPropertyClick();
    // The dock helper docked the window at an edge: it stays on top until shown again.
    void ZnHideFormDock(TDockPos pos);
    void tmrAutoLoginTimer();
    void TimerInfoTimer();

  Q_SIGNALS:
    // Ends of the asynchronous work, for whoever waits for them (tests, scripts).
    void signInFinished(bool signedIn);
    void refreshFinished(bool ok);
    void launchFinished();
    // The window was closed, which ends the program.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void createActions();
    void createControls();
    void createMenus();
    void applyTexts();
    void applyScheme();
    void setBusy(bool busy);
    bool message(MessageRequest::Kind kind, const QString& caption, const QString& text);
    // The sign-in flow's front end.
    bool updateAvailable(int checkResult, const std::string& downloadUrl) override;
    void tokenFailed(const TokenFailure& failure) override;
    void appListFailed(const GatewayReply& reply) override;
    void appListArrived(const std::vector<gateway::TApplicationRecord>& records) override;
    void catalogueCut(size_t kept) override;
    void appListFinished(bool ok) override;
    void signInEnded(bool signedIn) override;
    void launchEnded(const std::string& appId, const LaunchOutcome* outcome) override;
    void showSignedInDesktop();
    void openApplication(TQvtApplication& entry);
    bool startFromProgramDir(const std::string& name, const std::vector<std::string>& args);
    // The updater for a download of the current farm (updaterArguments).
    bool startUpdater(const std::string& downloadAddress);
    // Whether the user goes on with sign-out or exit (the question, when one is due).
    bool leaveConfirmed(LeaveReason reason);
    void setArrangement(int arrangement);
    void setSortOrder(int order);
    QAction* newAction(const char* name);
    void setStaysOnTop(bool on);
    void applyRoundedRegion();
    // A balloon hint whose tip is at the screen point; TimerInfo takes it away.
    void showBalloon(const QPoint& tip, const QString& hint);
    // Where the window opens, and where the user left it.
    QPoint startPosition() const;
    void rememberPosition();
    // A tray is there (at start, or later): the window leaves the task bar.
    void trayArrived();
    void hideBalloon();

    std::filesystem::path programDir_;
    std::unique_ptr<lang::AgentLanguage> lang_;
    std::unique_ptr<farm::FarmStore> store_;
    std::shared_ptr<TProxyClient> client_;
    farm::TFarmConnction connection_;
    std::unique_ptr<TSignInFlow> flow_;
    // The session clients started from this window.
    SessionClients sessionClients_;
    int codePage_;
    ui::ColorScheme scheme_;
    bool trayAvailable_;
    int busy_ = 0;
    bool closing_ = false;
    bool automaticAttempt_ = false;  // the running sign-in was started by tmrAutoLogin
    ui::WindowDragger drag_;

    // Controls, named as in the window's design.
    TDesktopArea* imgDesktop = nullptr;
    QToolButton* btnPowerOff = nullptr;
    QToolButton* btnHide = nullptr;
    ui::THeaderPanel* pnlLogin = nullptr;
    QLabel* lbFarm = nullptr;
    QLineEdit* btneFarm = nullptr;
    QLabel* lbUser = nullptr;
    QLineEdit* editUser = nullptr;
    QLabel* lbPassword = nullptr;
    QLineEdit* editPassword = nullptr;
    QCheckBox* chbAutoLogin = nullptr;
    QLabel* gifLogin = nullptr;
    QFrame* Bevel1 = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* btnExit = nullptr;
    QFrame* pnlTask = nullptr;
    QToolButton* btnStart = nullptr;
    QToolButton* sbtnHome = nullptr;
    QToolButton* sbtnRefresh = nullptr;
    QToolButton* sbtnThumb = nullptr;
    QLabel* RxClock1 = nullptr;
    ui::THeaderPanel* pnlInfo = nullptr;
    QLabel* lbInfo = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QTimer* TimerInfo = nullptr;
    QTimer* tmrAutoLogin = nullptr;
    QTimer* clockTimer_ = nullptr;
    QLabel* balloon_ = nullptr;
    QWidget* edgeStrip_ = nullptr;  // the accent over the strip of a slid-out window
    QTimer* trayWatch_ = nullptr;   // looks for a tray that was not there at start

    // Actions and menus.
    QAction *actIconList, *actRefresh, *actHomeDir, *actSetting, *actLogout, *actExit,
        *actAllProgram, *actLogin, *actHideWin, *actShowWin, *actAllToDesktop, *actListAtLeft,
        *actListAtTop, *actListAtRight, *actListAtBottom, *actListAtNone, *actListByName,
        *actListByID, *actListByType, *actThumb, *actFarmManage, *actBoard, *actLocalFileExt,
        *actSspdfm;
    TStripeMenu* pmnStart = nullptr;
    QMenu* miPrograms = nullptr;
    QAction* miShowWin = nullptr;
    QMenu* pmnDesktop = nullptr;
    QMenu* pmnApplication = nullptr;
    QAction *miAppExecute = nullptr, *miAppDesktopLink = nullptr, *miAppProperty = nullptr,
            *miAppAutoSetup = nullptr;

    TAppsManager* catalogue_ = nullptr;
    TZnHideForm* hideForm_ = nullptr;
    std::unique_ptr<dialogs::TfrmBoard> board_;
    dialogs::TfrmThumb* thumb_ = nullptr;
    bool onTop_ = false;
};

}  // namespace zep::agent::window
