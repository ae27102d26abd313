/*
 * Runs one session from start-up to teardown. start() opens the shared block, loads the language,
 * and lets SessionStartup read the command line and profile and settle trust. startConnection()
 * then builds, in order, the state machine, the channel handlers, the traffic meter, the
 * remote-desktop control and its controller, and connects. The control's events, the timers and
 * the outside requests pass through gate_, so they wait while a box or question is open. As
 * ISessionView and as channel host, the class mostly forwards to the front end or to the shell
 * handler, and FormDestroy frees everything in a fixed order.
 */
#include "client/session/clientsession.h"

#include <QMetaObject>

#include "client/channels/UnitMsgFolder.h"
#include "client/channels/UnitMsgPrint.h"
#include "client/session/startup.h"
#include "common/ipc/messages.h"
#include "common/session/geometry.h"
#include "common/session/usertext.h"
#include "platform/base/drivemap.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "platform/base/settings.h"
#include "platform/shell/filetypes.h"
#include "platform/traffic/trafficcounter.h"

namespace zep::client {

namespace rdp = platform::rdp;
using session::SessionTimer;

namespace {

log::DebugLog& clientLogRef() {
    return channel::clientLog();
}

}  // namespace

// Makes one single-shot QTimer per SessionTimer value plus two repeating one-second timers. No
// timer is started here: the state machine and the traffic meter start them later.
ClientSession::ClientSession(ISessionFrontEnd& frontEnd, SessionOptions options, QObject* parent)
    : QObject(parent), front_(frontEnd), options_(options) {
    for (size_t i = 0; i < timers_.size(); ++i) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        // The array index is the timer's identity; startTimer and stopTimer find the timer again
        // by casting the enum back to this index.
        const auto which = static_cast<SessionTimer>(i);
        // The timeout goes through gate_.run, so a timer that fires while a box is open is handled
        // only after the box closes.
        connect(timer, &QTimer::timeout, this,
                [this, which] { gate_.run([this, which] { onTimerFired(which); }); });
        timers_[i] = timer;
    }
    // Repeats every second once the state machine asks for SessionTimer::Speed; the ms that
    // startTimer receives for it is ignored.
    speed_ = new QTimer(this);
    speed_->setInterval(1000);
    // A tick while a box is open is skipped, not replayed: the next one reports.
    connect(speed_, &QTimer::timeout, this, [this] {
        if (!gate_.boxOpen()) {
            speedTick();
        }
    });
    // Started only through the meter's start-sampling callback, which is set in startConnection.
    sampling_ = new QTimer(this);
    sampling_->setInterval(1000);
    connect(sampling_, &QTimer::timeout, this, [this] {
        // netSpd_ is null before startConnection and after FormDestroy, so a late tick does
        // nothing.
        if (netSpd_) {
            netSpd_->sample();
        }
    });
}

// FormDestroy guards itself with destroyed_, so calling it here after the window already did is
// harmless.
ClientSession::~ClientSession() {
    FormDestroy();
}

// Returns an empty string until start() has loaded the language.
std::string ClientSession::text(std::string_view key) const {
    return language_ ? language_->getText(key) : std::string();
}

// ---- start-up -------------------------------------------------------------------

bool ClientSession::start(const std::vector<std::string>& args) {
    // 1. The session's shared block (its content is not used).
    if (!clientMap_.openOrCreate(ipc::kClientMapName, ipc::kClientMapSize)) {
        // The language is loaded on this failure path too, so the error box can find its texts.
        language_ = std::make_unique<lang::ClientLanguage>(platform::programDir() / "Resource.ini",
                                                           platform::systemLanguageId());
        // The key is not empty, so the literal argument is not used and the text comes from the
        // language.
        plainErrorBox("ShareMemoryError", {});
        return false;
    }
    // 2. Language resources.
    language_ = std::make_unique<lang::ClientLanguage>(platform::programDir() / "Resource.ini",
                                                       platform::systemLanguageId());
    codePage_ = platform::systemAnsiCodePage();
    // 3 to 6: command line, fetch, profile, local settings.
    SessionStartup startup(*language_, codePage_);
    // Desktops hand over a file as a "file://" URL: the profile or document is local.
    std::vector<std::string> given;
    given.reserve(args.size());
    for (const std::string& arg : args) {
        // Each argument is converted in order, so given has one entry per argument.
        given.push_back(platform::shell::localPathFromArgument(arg));
    }
    // This is the same condition under which settleTrust refuses an untrusted launch: headless and
    // without trustLaunch.
    startup.refuseUntrustedLinks(options_.headless && !options_.trustLaunch);
    if (!options_.headless) {
        // The window stays responsive while a web launch is fetched: the progress
        // dialog shows the wait and its cancel ends the start.
        startup.waitForFetchWith({[this] {
                                      // The dialog opens at 0, with a step of 5 and a limit of 90,
                                      // for as long as the fetch lasts; the second callback closes
                                      // it.
                                      front_.createProgress(text("QVTRemoteConn"));
                                      front_.setStepText(text("ZEPFetching"));
                                      front_.progressStyle("Connect");
                                      front_.progress(0, 5, 90);
                                  },
                                  [this] { front_.closeProgress(); }});
    }
    // Points at the local startup only while readProfile runs, so onCancel can cancel the fetch.
    // It is cleared before startup goes out of scope.
    fetching_ = &startup;
    const StartupResult read = startup.readProfile(given);
    fetching_ = nullptr;
    if (!goOn(read)) {
        return false;
    }
    if (!settleTrust(startup)) {
        return false;
    }
    // The record, drives and settings are copied out here, because startup is destroyed when
    // start() returns.
    record_ = startup.record();
    sessionDrives_ = startup.sessionDrives();
    settings_ = startup.settings();
    // 7. Captions; the window stays hidden until the shell has started. The titles say
    // what the user runs and nothing else: programs find the session window by its
    // endpoint, never by a marker in its title.
    const std::string caption = record_.App_name + " - " + text("QVTRemoteConn");
    front_.setCaption(caption);
    front_.hideWindow();
    // 8. The ".zep" type and "zep" links open this program.
    if (options_.desktopIntegration) {
        integrateWithDesktop(text("KeyDes"));
    }
    // 9. The progress dialog.
    front_.createProgress(caption);
    // 10. The token, the connect plan and what this build can run.
    if (!goOn(startup.prepareConnection())) {
        return false;
    }
    // 11, 12: handlers, controller, connection.
    return startConnection(startup.plan());
}

// Settles an untrusted launch in one of three ways. Headless, it is refused with a box unless
// trustLaunch is set. Interactive, the user is asked only when devices were requested. A refused
// consent keeps the launch going but withholds its devices, so only the headless refusal returns
// false.
bool ClientSession::settleTrust(SessionStartup& startup) {
    if (startup.trusted()) {
        return true;
    }
    const std::string server = startup.record().Server_Address;
    if (options_.headless) {
        if (options_.trustLaunch) {
            return true;
        }
        box(boxOf("UntrustedLaunch", session::formatText(text("UntrustedLaunch"), {server}),
                  "ErrorCap", 2, false));
        return false;
    }
    const session::Redirections asked = startup.requested();
    if (!asked.any()) {
        return true;
    }
    std::vector<std::string> devices;
    // The order of this table is the order of the device names in the consent question. For
    // example, drives and sound requested gives two entries: Consent_Drives, then Consent_Sound.
    const std::pair<bool, const char*> named[] = {
        {asked.drives, "Consent_Drives"},         {asked.clipboard, "Consent_Clipboard"},
        {asked.smartCards, "Consent_SmartCards"}, {asked.printers, "Consent_Printers"},
        {asked.sound, "Consent_Sound"},           {asked.ports, "Consent_Ports"},
    };
    for (const auto& [wanted, key] : named) {
        if (wanted) {
            devices.push_back(text(key));
        }
    }
    if (!front_.askLaunchConsent(server, devices)) {
        startup.withholdDevices();
    }
    return true;
}

// Without a box the start ends quietly and exitCode_ stays 0. With a box, box() sets exitCode_ to
// 1 and then ends the start.
bool ClientSession::goOn(StartupResult result) {
    if (result.ready) {
        return true;
    }
    if (result.box) {
        box(std::move(*result.box));
    } else {
        endStartup();
    }
    return false;
}

bool ClientSession::startConnection(const session::ConnectPlan& plan) {
    // The display mode the front end can run: without seamless windows mode 3 runs on
    // the whole work area.
    const int mode = session::effectiveScreenMode(record_.Screen_FULL, seamlessSupported());
    // Only this copy carries the effective mode for the geometry. record_ keeps the requested
    // mode, which handlerRules and seamlessMode() read.
    profile::TZEPFile shown = record_;
    shown.Screen_FULL = mode;
    geometry_ = session::sessionWindowGeometry(shown, front_.workArea());

    // The state machine exists before the handlers and the control, so its view calls can already
    // reach this object.
    machine_ = std::make_unique<session::SessionStateMachine>(
        *this, session::SessionTiming{.logonTimeoutMs = settings_.FLogonTimeout});

    // The channel handlers, before the connection.
    handlers_ = std::make_unique<channel::ChannelHandlers>(
        *this, *this, codePage_, channel::handlerRules(record_.Screen_FULL, record_.App_type_mode));
    // The print link gets no window of ours: it places its progress window by itself.
    handlers_->installVPrint(std::make_unique<channels::TMsgVPrint>(*this, nullptr, codePage_));
    // The shared-directory library answers the server only when the launch shares drives.
    handlers_->installFolder(
        std::make_unique<channels::TMsgFolder>(*this, nullptr, !sessionDrives_.empty()));
    // The seamless handler is installed only when the front end has a host and the effective mode
    // is 3. The front end gets the raw pointer only if installSml accepts it, and handlers_ keeps
    // ownership.
    if (seamless::ISmlHost* host = front_.seamlessHost(); host && mode == 3) {
        auto sml = std::make_unique<seamless::TMsgSml>(
            *this, *host, codepage::SessionText(settings_.CodeConversion, codePage_));
        // The pointer is taken before the move, because sml is empty afterwards.
        seamless::TMsgSml* raw = sml.get();
        if (handlers_->installSml(std::move(sml))) {
            front_.seamlessHandler(raw);
        }
    }

    // Starting the connection: the first start request, the reading stage.
    machine_->beginConnection(record_.App_ID, settings_.OpenDocument);
    netSpd_ = std::make_unique<traffic::TCltNetSpd>();
    // The meter may call this from the control's worker, so starting the QTimer is queued onto
    // this object's thread.
    netSpd_->setStartSampling([this] {
        QMetaObject::invokeMethod(
            this, [this] { sampling_->start(); }, Qt::QueuedConnection);
    });

    // The control hands its calls to this function, and each one is queued to run on this object's
    // thread.
    control_ = rdp::createRdpControl([this](std::function<void()> call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    });
    auto& host = control_->hostSettings();
    // The front end fills the host's width, height and scale from the window geometry.
    front_.sessionSize(geometry_, host.width, host.height, host.desktopScaleFactor);
    host.acceptNewCertificate = options_.acceptNewCertificate;
    traffic::TCltNetSpd* meter = netSpd_.get();
    // Captures the meter's raw pointer. Its lifetime covers the control's, because FormDestroy
    // resets the control first.
    host.onSessionSocket = [meter](int fd, bool opened) {
        if (opened) {
            platform::traffic::registerCountedSocket(fd, meter);
        } else {
            platform::traffic::unregisterCountedSocket(fd);
        }
    };
    // The drives the launch may share (SessionStartup::sessionDrives).
    for (const auto& drive : sessionDrives_) {
        // Each drive is named by its one-letter string and shared through its root path.
        host.drives.push_back({std::string(1, drive.letter), drive.root.string()});
    }

    // Ports are redirected only when the record sets Redirect_port to 1. A settings file that
    // cannot be read leaves the list empty.
    if (record_.Redirect_port == 1) {
        try {
            const platform::SettingsFile clientIni(platform::kClientSettings);
            for (const session::PortRedirect& port : session::portRedirects(clientIni)) {
                host.ports.push_back({port.name, port.device});
            }
        } catch (const std::exception&) {
            // No local settings: no port is redirected.
        }
    }

    rdp::Events hostEvents;
    hostEvents.OnPaint = [this](const std::vector<geometry::Rect>& dirty) {
        front_.picture().onPaint(dirty);
    };
    hostEvents.OnDesktopResize = [this](int w, int h) { front_.picture().onDesktopResize(w, h); };
    hostEvents.OnPointer = [this](const rdp::PointerShape* shape) {
        front_.picture().onPointer(shape);
    };
    hostEvents.OnRemoteClipboard = [this](const rdp::ClipboardContent& content) {
        front_.clipboard().onRemoteClipboard(content);
    };
    // Headless sessions install no certificate handler; there, host.acceptNewCertificate decides.
    if (!options_.headless) {
        hostEvents.OnCertificate = [this](const rdp::CertificateQuestion& question) {
            // Marks a box as open while the question is asked, so events arriving meanwhile wait
            // behind it.
            const session::ModalGate::Box open(gate_);
            return front_.acceptCertificate(question);
        };
    }
    TRdpClient::Callbacks callbacks;
    // Session events run through the gate like the timers, so they never reach the state machine
    // while a box is open.
    callbacks.sessionEvent = [this](std::uint16_t code, std::int32_t param) {
        gate_.run([this, code, param] { sessionEvent(code, param); });
    };
    callbacks.dispatch = [this](std::string_view channelName, std::string_view data) {
        // The views are copied into strings because the call may run later, after the control's
        // buffers are gone.
        gate_.run([this, channelName = std::string(channelName), data = std::string(data)] {
            // handlers_ may have been reset by FormDestroy before a deferred call runs.
            if (!handlers_) {
                return;
            }
            front_.reportChannelMessage(channelName, false, data);
            handlers_->DispatchChannelData(channelName, data);
        });
    };
    rdpClient_ =
        std::make_unique<TRdpClient>(*control_, std::move(hostEvents), std::move(callbacks));
    // The clipboard and picture attach only after the controller exists. FormDestroy detaches them
    // before the control is freed.
    front_.clipboard().attachControl(*control_);
    front_.picture().attachControl(*control_);

    try {
        // A plan the control rejects ends the start with a config error box that shows the
        // exception's message.
        rdpClient_->ClientConnectServer(plan);
    } catch (const std::exception& e) {
        box(boxOf("ZEPConfigParamErr", text("ZEPConfigParamErr") + "\n" + e.what(), "ErrorCap", 2,
                  false));
        return false;
    }
    // The window by its mode; it stays invisible with its empty region until the
    // shell has started.
    front_.placeWindow(geometry_);
    front_.hideWindow();
    // The token is watched only for Auth_Type 2.
    if (record_.Farm.Auth_Type == 2) {
        watchToken();
    }
    return true;
}

// Without a token module in the local settings, or without the settings file, no watch is started.
void ClientSession::watchToken() {
    std::string module;
    try {
        const platform::SettingsFile clientIni(platform::kClientSettings);
        module = platform::tokenModule(clientIni);
    } catch (const std::exception&) {
        return;
    }
    // The watch is created here with the configured module, and the question polls it through this
    // member.
    tokenWatch_ = std::make_unique<platform::TokenPresenceWatch>(module);
    tokenWatch_->poll();  // learns the state the session started with
    // Inserted or removed: the question is asked once, whatever follows.
    tokenQuestion_ = std::make_unique<TokenChangeQuestion>(
        [this] { return tokenWatch_->poll(); }, [this] { return gate_.boxOpen(); },
        [this] {
            log(session::LogCategory::Main, "[TokenEvent]token changed, asking to disconnect");
            onDisconnectRequest();
        });
    tokenTimer_ = new QTimer(this);
    tokenTimer_->setInterval(1000);
    connect(tokenTimer_, &QTimer::timeout, this, [this] {
        // The timer stops for good once check() returns false; until then it checks every second.
        if (!tokenQuestion_->check()) {
            tokenTimer_->stop();
        }
    });
    tokenTimer_->start();
}

// ---- boxes and closing ----------------------------------------------------------

void ClientSession::box(BoxRequest request) {
    // Any box ends the process with 1. The gate counts as open only while showBox runs, and the
    // start ends after the box is closed.
    exitCode_ = 1;
    {
        const session::ModalGate::Box open(gate_);
        front_.showBox(request);
    }
    endStartup();
}

void ClientSession::plainErrorBox(const std::string& key, const std::string& literal) {
    // An empty key shows the literal text; any other key is looked up in the language.
    box(boxOf(key, key.empty() ? literal : text(key), "ErrorCap", 2, false));
}

BoxRequest ClientSession::boxOf(std::string key, std::string shown, std::string_view captionKey,
                                int icon, bool withRecord) const {
    return makeBox(language_.get(), std::move(key), std::move(shown), captionKey, icon, withRecord);
}

void ClientSession::endStartup() {
    // Marks the close as requested before the front end closes the window, so closing() already
    // reads true.
    closeRequested_ = true;
    front_.closeWindow();
}

// ---- session events -------------------------------------------------------------

void ClientSession::sessionEvent(std::uint16_t code, std::int32_t param) {
    // Every event, whether from the control or forwarded from the server, is reported to the front
    // end first and then reaches the state machine if one exists.
    front_.reportSessionEvent(code, param);
    if (machine_) {
        machine_->funOnSessionStateChanged(code, param);
    }
}

void ClientSession::postSessionEvent(std::uint16_t code, std::int32_t param1, std::int32_t) {
    // From the server's shell channel: the connection's own stages are the control's
    // to report, never the server's.
    if (session::event::isLocalOnly(code)) {
        // The code goes into the log line in hex; param2 is always ignored.
        log(session::LogCategory::Main,
            session::formatText("[OnRecvbuffer]local event %x from the server dropped",
                                {std::int64_t{code}}));
        return;
    }
    sessionEvent(code, param1);
}

// While a box is open, the same request is queued on the gate and returns true. When it runs after
// the box closes, boxOpen() is false and the request proceeds. Only methods without arguments can
// be deferred this way.
bool ClientSession::deferredWhileBoxOpen(void (ClientSession::*request)()) {
    if (!gate_.boxOpen()) {
        return false;
    }
    gate_.run([this, request] { (this->*request)(); });
    return true;
}

void ClientSession::onTimerFired(SessionTimer timer) {
    if (machine_) {
        machine_->onTimer(timer);
    }
}

void ClientSession::speedTick() {
    if (!netSpd_ || !handlers_) {
        return;
    }
    // Sends the byte counts of the last second through the shell handler; a tick skipped by the
    // constructor's check is not replayed.
    const traffic::TrafficValues values = netSpd_->values();
    handlers_->shell().SendTraffic(values.sentLastSecond, values.receivedLastSecond);
}

// Without a state machine the start never connected, so the window may close.
bool ClientSession::FormClose() {
    if (!machine_) {
        return true;
    }
    return machine_->FormClose();
}

void ClientSession::onCloseRequest() {
    if (deferredWhileBoxOpen(&ClientSession::onCloseRequest)) {
        return;
    }
    if (machine_) {
        machine_->onCloseRequest();
    } else {
        // Before a connection exists, a close simply ends the start.
        endStartup();
    }
}

void ClientSession::onCancel() {
    // A running fetch is cancelled before the gate is checked, so this cancel is never deferred.
    if (fetching_ && fetching_->fetching()) {
        fetching_->cancelFetch();
        return;
    }
    if (deferredWhileBoxOpen(&ClientSession::onCancel)) {
        return;
    }
    if (machine_) {
        machine_->onCancel();
    } else {
        endStartup();
    }
}

void ClientSession::onLogoffRequest() {
    if (deferredWhileBoxOpen(&ClientSession::onLogoffRequest)) {
        return;
    }
    // Without a state machine, a log-off request is dropped; it is not the same as a close.
    if (machine_) {
        machine_->onLogoffRequest();
    }
}

void ClientSession::onDisconnectRequest() {
    if (deferredWhileBoxOpen(&ClientSession::onDisconnectRequest)) {
        return;
    }
    // Without a state machine, a disconnect request is dropped.
    if (machine_) {
        machine_->onDisconnectRequest();
    }
}

void ClientSession::onStartText(std::string_view startText) {
    // Start text reaching the session before the handlers exist is dropped.
    if (handlers_) {
        handlers_->shell().SendStartText(startText);
    }
}

void ClientSession::onDebugStart() {
    if (handlers_) {
        handlers_->shell().SendDebugStart();
    }
}

void ClientSession::onShowRequest(bool wholeWorkArea) {
    // The deferred method is chosen by the flag, because a member pointer passed to the gate takes
    // no argument.
    if (deferredWhileBoxOpen(wholeWorkArea ? &ClientSession::showOnWorkArea
                                           : &ClientSession::showWindowRequested)) {
        return;
    }
    if (wholeWorkArea) {
        showOnWorkArea();
    } else {
        showWindowRequested();
    }
}

void ClientSession::showWindowRequested() {
    showWindow();
}

void ClientSession::showOnWorkArea() {
    const session::Rect work = front_.workArea();
    // Overwrites the stored frame, so later showWindow calls keep the work-area size.
    geometry_.frame = work;
    front_.placeWindow(geometry_);
    front_.showWindow(session::workAreaRegion(work));
}

void ClientSession::logOffDebug() {
    if (deferredWhileBoxOpen(&ClientSession::logOffDebug)) {
        return;
    }
    if (machine_) {
        machine_->logOff();
    }
}

void ClientSession::disconnectDebug() {
    if (deferredWhileBoxOpen(&ClientSession::disconnectDebug)) {
        return;
    }
    if (machine_) {
        machine_->disconnectAndClose();
    }
}

// Sets closeRequested_ even when FormClose keeps the window open because a running shell is asked
// to log off first.
void ClientSession::closeWithoutQuestion() {
    if (deferredWhileBoxOpen(&ClientSession::closeWithoutQuestion)) {
        return;
    }
    closeRequested_ = true;
    if (!machine_) {
        front_.closeWindow();
        return;
    }
    // As the window's close: a running shell is asked to log off first.
    if (machine_->FormClose()) {
        // Disconnects only a controller that is still connected before the window closes.
        if (control_ && rdpClient_ && rdpClient_->connected()) {
            rdpClient_->Disconnect();
        }
        front_.closeWindow();
    }
}

void ClientSession::endOfDesktopSession() {
    // The gate is cleared first, so this end does not wait behind an open box, as the header
    // requires.
    gate_.clear();
    closeRequested_ = true;
    if (machine_) {
        machine_->disconnectAndClose();
    } else {
        front_.closeWindow();
    }
}

void ClientSession::FormDestroy() {
    // Runs its teardown once; later calls, including the destructor's, return here.
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    gate_.clear();
    // All timers stop first, so no callback fires into objects that are being freed.
    for (QTimer* timer : timers_) {
        timer->stop();
    }
    speed_->stop();
    sampling_->stop();
    if (tokenTimer_) {
        tokenTimer_->stop();
    }
    front_.ime().tearDownIme();
    front_.seamlessHandler(nullptr);
    // The handlers go before the control; the dispatch callback checks for null in case a call is
    // still queued.
    handlers_.reset();
    if (control_) {
        front_.clipboard().detachControl();
        front_.picture().detachControl();
    }
    // The control's destruction ends its connection and joins its worker; the
    // traffic meter goes after it, when nothing counts into it any more.
    rdpClient_.reset();
    control_.reset();
    if (countedSocket_ >= 0) {
        platform::traffic::unregisterCountedSocket(countedSocket_);
    }
    // The meter is freed only after the control and its sockets are gone.
    netSpd_.reset();
    // The state machine goes after the control, so the control's teardown still has the state
    // machine to run against.
    machine_.reset();
    clientMap_.close();
}

// ---- ISessionView ---------------------------------------------------------------

void ClientSession::setStepText(const session::UserText& userText) {
    // Language keys inside the user text are resolved through text(). The rendered line also goes
    // to the log when the Speed category is enabled.
    const std::string shown =
        session::renderText(userText, [this](std::string_view key) { return text(key); });
    front_.setStepText(shown);
    if (clientLogRef().enabled(log::Category::Speed)) {
        clientLogRef().write(shown);
    }
}

void ClientSession::progress(int32_t from, int32_t step, int32_t limit) {
    front_.progress(from, step, limit);
}

void ClientSession::progressTo100() {
    front_.progressTo100();
}

void ClientSession::progressStyle(std::string_view name) {
    front_.progressStyle(name);
}

void ClientSession::closeProgress() {
    front_.closeProgress();
}

void ClientSession::showErrorBox(const session::UserText& userText) {
    // Boxes of the session carry the launch record; the process then ends with 1.
    exitCode_ = 1;
    const session::ModalGate::Box open(gate_);
    front_.showBox(
        boxOf(userText.key,
              session::renderText(userText, [this](std::string_view key) { return text(key); }),
              "ErrorCap", 2, true));
}

void ClientSession::showInfoBox(const session::UserText& userText) {
    // Boxes of the session carry the launch record; the process then ends with 1.
    exitCode_ = 1;
    const session::ModalGate::Box open(gate_);
    front_.showBox(
        boxOf(userText.key,
              session::renderText(userText, [this](std::string_view key) { return text(key); }),
              "sInfoCaption", 0, true));
}

bool ClientSession::askQuestion(std::string_view captionKey, std::string_view textKey) {
    // The gate is open only while the question waits for its answer, so nothing runs in between.
    const session::ModalGate::Box open(gate_);
    return front_.askQuestion(boxOf(std::string(textKey), text(textKey), captionKey, 0, false));
}

void ClientSession::showWindow() {
    const session::Rect work = front_.workArea();
    // The visible region depends on the effective mode, the work area, the frame, and whether the
    // seamless handler lists any window.
    const int mode = session::effectiveScreenMode(record_.Screen_FULL, seamlessSupported());
    front_.placeWindow(geometry_);
    const auto* sml =
        handlers_ ? dynamic_cast<const seamless::TMsgSml*>(handlers_->sml()) : nullptr;
    front_.showWindow(
        session::shownRegion(mode, work, windowRect(), sml != nullptr && sml->List().Count() > 0));
}

session::Rect ClientSession::windowRect() const {
    return geometry_.frame;
}

void ClientSession::hideWindow() {
    front_.hideWindow();
}

void ClientSession::closeWindow() {
    closeRequested_ = true;
    front_.closeWindow();
}

void ClientSession::startTimer(SessionTimer timer, int32_t ms) {
    if (timer == SessionTimer::Speed) {
        speed_->start();
        return;
    }
    // Any other timer is single-shot and runs for the given ms.
    QTimer* t = timers_[static_cast<size_t>(timer)];
    t->start(ms);
}

void ClientSession::stopTimer(SessionTimer timer) {
    if (timer == SessionTimer::Speed) {
        speed_->stop();
        return;
    }
    timers_[static_cast<size_t>(timer)]->stop();
}

void ClientSession::setUpIme() {
    front_.ime().setUpIme();
}

void ClientSession::tearDownIme() {
    front_.ime().tearDownIme();
}

void ClientSession::sendStartRequest(const session::StartRequest& request) {
    if (handlers_) {
        handlers_->shell().SendStartApp(request.appId, request.document, request.param1);
    }
}

void ClientSession::sendShellEvent(uint16_t eventId) {
    if (!handlers_) {
        return;
    }
    // Log-off and reconnect have messages of their own; any other event goes as shell text with an
    // empty text and the event id.
    switch (eventId) {
        case session::event::Logoff:
            handlers_->shell().SendLogoff();
            break;
        case session::event::Reconnected:
            handlers_->shell().SendReconnected();
            break;
        default:
            handlers_->shell().SendShellText({}, eventId);
            break;
    }
}

void ClientSession::setAppStartCursor() {
    front_.setAppStartCursor();
}

void ClientSession::setDefaultCursor() {
    front_.setDefaultCursor();
}

int32_t ClientSession::extendedDisconnectReason() {
    // Returns 0 when no control exists.
    return control_ ? control_->ExtendedDisconnectReason() : 0;
}

void ClientSession::disconnect() {
    if (rdpClient_) {
        rdpClient_->Disconnect();
    }
}

std::string ClientSession::systemErrorText(int32_t code) {
    // The server's system error codes of a failed program start: the common ones have a
    // text of their own in the language files, any other says the server gave none
    // (the box shows the number either way).
    static constexpr std::int32_t kKnown[] = {2, 3, 5, 8, 32, 193, 216, 740, 1155, 1260};
    // A listed code gets its own key; for example 5 looks up SysErr_5, while 6 falls back to
    // SysErr_Other.
    for (const std::int32_t known : kKnown) {
        if (code == known) {
            return text("SysErr_" + std::to_string(code));
        }
    }
    return text("SysErr_Other");
}

void ClientSession::log(session::LogCategory category, std::string_view line) {
    // Only Speed keeps its category; every other category is written as Main.
    const log::Category logCategory =
        category == session::LogCategory::Speed ? log::Category::Speed : log::Category::Main;
    if (clientLogRef().enabled(logCategory)) {
        clientLogRef().write(line);
    }
}

// ---- channels -------------------------------------------------------------------

void ClientSession::OnChannelSendData(std::string_view channelName, std::string_view data) {
    // Reported as outgoing before sending. Without a controller the send gets a null link.
    front_.reportChannelMessage(channelName, true, data);
    channel::OnChannelSendData(rdpClient_ ? &rdpClient_->link() : nullptr, channelName, data);
}

bool ClientSession::seamlessSupported() {
    // Depends only on the front end offering a seamless host, not on the record's mode.
    return front_.seamlessHost() != nullptr;
}

bool ClientSession::seamlessMode() const {
    // Reads the requested mode from the record, not the effective one.
    return record_.Screen_FULL == 3;
}

std::optional<channel::NotificationArea> ClientSession::notificationArea() const {
    return front_.notificationArea();
}

geometry::Rect ClientSession::workArea() const {
    // By its edges again, so a front end's rect of negative size reaches the shell
    // handler as an empty one.
    const session::Rect r = front_.workArea();
    // Right and bottom are computed in 64 bits, so left plus width cannot overflow. For example,
    // left 100 and width -50 give a right edge of 50.
    return geometry::Rect::fromEdges(r.left, r.top, std::int64_t{r.left} + r.width,
                                     std::int64_t{r.top} + r.height);
}

void ClientSession::positionImeWindow(const channel::PackedRect& caret) {
    front_.ime().positionImeWindow(caret);
}

}  // namespace zep::client
