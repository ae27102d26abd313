// The real main window, without a display (QT_QPA_PLATFORM=offscreen), against the
// farm simulator on loopback: sign-in, the desktop's icons, folders, paging, a launch
// with the session client missing, sign-out, automatic sign-in and the refusals. The
// run leaves screenshots of the window in Chinese and English in the build folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "agent/dialogs/UnitAppProperty.h"
#include "agent/dialogs/UnitBoard.h"
#include "agent/dialogs/UnitThumb.h"
#include "agent/dialogs/viewrules.h"
#include "agent/window/UnitAppsManager.h"
#include "agent/window/UnitClientMain.h"
#include "agent/window/ZnHideForm.h"
#include "agent/window/app.h"
#include "common/encoding/md5.h"
#include "common/farm/address.h"
#include "common/farm/fields.h"
#include "common/farm/store.h"
#include "common/ini/ini.h"
#include "common/profile/reader.h"
#include "platform/base/paths.h"
#include "platform/secrets/secrets.h"
#include "testing/farmsim.h"
#include "testing/process.h"
#include "testing/tempdir.h"
#include "ui/translations.h"

namespace zep::agent::window {
namespace {

namespace fs = std::filesystem;
using zep::testing::readFile;
using zep::testing::TempDir;
using zep::testing::writeFile;

constexpr int kRequestWaitMs = 60000;

// One QApplication for the whole program. The gateway's texts are GBK whatever the
// desktop's language: the client settings say so, as an English desktop talking to a
// Chinese farm would.
QApplication& application() {
    static TempDir* settings = [] {
        auto* dir = new TempDir;
        // No token module here: token sign-ins meet a module that cannot be loaded.
        writeFile(*dir / "ZepClient.ini",
                  "[Local Property]\r\nAnsiCodePage=936\r\n[Token]\r\nModule=/nonexistent.so\r\n");
        setenv("ZEP_SETTINGS_DIR", dir->path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return dir;
    }();
    (void)settings;
    static int argc = 1;
    static char name[] = "agent_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Farm {
    explicit Farm(const std::string& config, const std::string& requestLog = {})
        : sim({.config = config, .requestLog = requestLog, .extra = {"--gateway-port", "0"}}) {
        port = sim.ready() ? sim.gatewayPort() : 0;
    }
    zep::testing::FarmSim sim;
    int port = 0;
};

class AgentWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        setenv("LANG", "zh_CN.UTF-8", 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        // The program folder: the language files, and neither ZepClient nor ZepUpdater.
        fs::create_directories(programDir_);
        for (const char* f :
             {"Resource.ini", "Language.ini", "Language_zh_TW.ini", "Language_en.ini"}) {
            fs::copy_file(fs::path(ZEP_PROGRAM_DIR) / f, programDir_ / f);
        }
        TfrmClientMain::setMessagePresenter([this](QWidget*, const MessageRequest& r) {
            messages_.push_back(r);
            return answer_;
        });
    }
    void TearDown() override {
        window_.reset();
        TfrmClientMain::setMessagePresenter(nullptr);
    }

    // Stores the farm as the auto farm, as the farm dialog or an earlier sign-in would.
    void storeFarm(int port, int authType = 0, const std::string& user = {},
                   const std::string& password = {}, bool autoLogin = false) {
        farm::FarmStore store(platform::dataDir(), platform::userSecrets());
        farm::TFarm f;
        f.FarmName = "演示服务器群";
        f.Farmprotocol = "http";
        f.FarmHost = "127.0.0.1";
        f.FarmPort = port;
        f.Auth_Type = authType;
        f.UserName = user;
        if (!password.empty()) {
            f.PassWord = encoding::Md5Hex(password);
            f.Policy = farm::PasswordComposition(password);
        }
        f.DefaultAppID = farm::kNoAppId;
        ASSERT_TRUE(store.saveFarm(f));
        ASSERT_TRUE(store.storeAutoFarm(farm::FarmAddress(f), autoLogin));
    }

    TfrmClientMain& openWindow() {
        window_ = std::make_unique<TfrmClientMain>(programDir_, false);
        applyLanguageFont(window_->language());
        window_->show();
        return *window_;
    }

    // Runs the sign-in button and waits for its end.
    bool signIn(const QString& user, const QString& password) {
        window_->setCredentials(user, password);
        QSignalSpy done(window_.get(), &TfrmClientMain::signInFinished);
        window_->actLoginExecute();
        if (done.empty() && !done.wait(kRequestWaitMs)) {
            ADD_FAILURE() << "the sign-in never ended";
            return false;
        }
        return done.front().front().toBool();
    }

    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (const auto& e : window_->catalogue().entries()) {
            if (e->isShown()) {
                names.push_back(e->record().Name);
            }
        }
        return names;
    }

    void screenshot(const std::string& name, QWidget* widget = nullptr) {
        QApplication::processEvents();
        fs::create_directories(ZEP_SCREENSHOT_DIR);
        const std::string file = std::string(ZEP_SCREENSHOT_DIR) + "/" + name + ".png";
        EXPECT_TRUE((widget ? widget : window_.get())->grab().save(QString::fromStdString(file)))
            << file;
    }

    // A farm of `count` applications at the top level, "App 1" ... .
    fs::path wideFarm(int count) {
        std::string config =
            "[Farm]\nName=Wide\nClientVersion=4.3.0.0\n[User:demo]\nPassword=Demo1234\n";
        for (int i = 1; i <= count; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "APP%08d", i);
            config += "[App:" + std::string(id) + "]\nName=App " + std::to_string(i) + "\n";
        }
        writeFile(dir_ / "wide.ini", config);
        return dir_ / "wide.ini";
    }

    std::vector<gateway::TApplicationRecord> records() const {
        std::vector<gateway::TApplicationRecord> out;
        for (const auto& e : window_->catalogue().entries()) {
            out.push_back(e->record());
        }
        return out;
    }

    // Opens the properties of the entry as the entry menu does, shoots the dialog and
    // closes it; the dialog's texts by control name.
    std::map<QString, QString> propertiesOf(const std::string& id, const std::string& shot) {
        TAppsManager& catalogue = window_->catalogue();
        catalogue.entryHovered(*catalogue.find(id));
        std::map<QString, QString> texts;
        QTimer::singleShot(0, [&] {
            auto* dialog =
                qobject_cast<dialogs::TfrmAppProperty*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no properties dialog";
                return;
            }
            for (const char* name : {"lbAppID", "lbLocation", "lbFileType", "NxLabel1", "NxLabel2",
                                     "NxLabel3", "NxLabel4"}) {
                texts[QString::fromLatin1(name)] =
                    dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
            }
            texts[QStringLiteral("editName")] =
                dialog->findChild<QLineEdit*>(QStringLiteral("editName"))->text();
            texts[QStringLiteral("NxMemo1")] =
                dialog->findChild<QPlainTextEdit*>(QStringLiteral("NxMemo1"))->toPlainText();
            texts[QStringLiteral("picture")] =
                dialog->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().isNull()
                    ? QString()
                    : QStringLiteral("yes");
            if (!shot.empty()) {
                screenshot(shot, dialog);
            }
            dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        window_->miAppPropertyClick();
        return texts;
    }

    TempDir dir_;
    fs::path programDir_ = dir_ / "program";
    std::vector<MessageRequest> messages_;
    bool answer_ = true;
    std::unique_ptr<TfrmClientMain> window_;
};

TEST_F(AgentWindow, SignInOpenAFolderLaunchAndSignOut) {
    Farm farm(ZEP_DEMO_FARM);
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    TfrmClientMain& w = openWindow();
    EXPECT_TRUE(w.signInPanelVisible());
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("btneFarm"))->text(),
              QStringLiteral("演示服务器群"));
    screenshot("signed-out-zh");

    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    EXPECT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    EXPECT_FALSE(w.signInPanelVisible());
    EXPECT_EQ(w.currentFarm().LoginState, 2);
    // The top level: the two folders and the two applications outside them.
    EXPECT_EQ(shownNames().size(), 4u);
    // One page: neither the thumbnails button nor its balloon.
    EXPECT_FALSE(w.findChild<QToolButton*>(QStringLiteral("sbtnThumb"))->isVisible());
    EXPECT_TRUE(w.balloon() == nullptr || !w.balloon()->isVisible());
    const QString info = w.findChild<QLabel*>(QStringLiteral("lbInfo"))->text();
    EXPECT_TRUE(info.contains(QStringLiteral("6"))) << info.toStdString();
    screenshot("signed-in-zh-info");
    w.TimerInfoTimer();
    screenshot("signed-in-zh");
    // The Start menu, with its blue stripe and the program tree.
    auto* start = w.findChild<QMenu*>(QStringLiteral("pmnStart"));
    start->popup(w.mapToGlobal(QPoint(20, 100)));
    QApplication::processEvents();
    start->grab().save(
        QString::fromStdString(std::string(ZEP_SCREENSHOT_DIR) + "/start-menu-zh.png"));
    start->hide();

    // The icon cache: every entry's picture and web-launch text.
    const fs::path farmFolder =
        platform::dataDir() / farm::FarmKey("http://127.0.0.1:" + std::to_string(farm.port));
    for (const char* id : {"DIR00000001", "APP00000001", "APP00000006"}) {
        const std::string ico = readFile(farmFolder / (std::string(id) + ".ico"));
        ASSERT_GT(ico.size(), 6u) << id;
        EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4)) << id;
        EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(ico), "ICO").isNull()) << id;
        EXPECT_TRUE(fs::exists(farmFolder / (std::string(id) + ".qvt"))) << id;
    }

    // A folder shows its own entries.
    TAppsManager& catalogue = w.catalogue();
    catalogue.open(*catalogue.find("DIR00000001"));
    EXPECT_EQ(catalogue.currentFolder(), "DIR00000001");
    auto names = shownNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"电子表格", "记事本"}));
    screenshot("folder-zh");

    // Launch: the profile is written under the application's id, and the missing
    // session client is reported by its path.
    QSignalSpy launched(&w, &TfrmClientMain::launchFinished);
    TQvtApplication& notepad = *catalogue.find("APP00000001");
    catalogue.open(notepad);
    ASSERT_TRUE(launched.wait(kRequestWaitMs));
    const fs::path profile = farmFolder / "APP00000001.zep";
    ASSERT_TRUE(fs::exists(profile));
    profile::ReadOptions options;
    options.codePage = 936;
    options.localDriveList = "C1";
    profile::TZEPFile record;
    ASSERT_EQ(profile::readProfile(readFile(profile), options, record), 0);
    EXPECT_EQ(record.App_name, "记事本");
    EXPECT_TRUE(fs::exists(platform::dataDir() / "DefaultFarm.ini"));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].kind, MessageRequest::Error);
    EXPECT_TRUE(
        messages_[0].text.contains(QString::fromStdString((programDir_ / "ZepClient").string())))
        << messages_[0].text.toStdString();
    // Opened again at once: ignored, no second request.
    catalogue.open(notepad);
    QApplication::processEvents();
    EXPECT_EQ(launched.size(), 1);

    // The successful sign-in stored the farm with its credentials (protected).
    farm::FarmStore store(platform::dataDir(), platform::userSecrets());
    farm::TFarm stored;
    ASSERT_TRUE(store.loadAutoFarm(stored));
    EXPECT_EQ(stored.UserName, "demo");
    EXPECT_EQ(stored.PassWord, encoding::Md5Hex("Demo1234"));

    w.actLogoutExecute();
    EXPECT_TRUE(w.signInPanelVisible());
    EXPECT_TRUE(w.catalogue().entries().empty());
    EXPECT_EQ(w.currentFarm().LoginState, 0);
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("editUser"))->text(), QStringLiteral("demo"));
    EXPECT_TRUE(w.findChild<QLineEdit*>(QStringLiteral("editPassword"))->text().isEmpty());
}

TEST_F(AgentWindow, OpeningStartsTheProgramsOfTheProgramFolder) {
    writeFile(dir_ / "web.ini",
              "[Farm]\nClientVersion=4.3.0.0\n[User:demo]\nPassword=Demo1234\n"
              "[App:APP00000001]\nName=Notes\n"
              "[App:APP00000002]\nName=Web\nURL=ZEP://127.0.0.1/launch?t=1\n"
              "[App:APP00000003]\nName=Setup\nApp_Type_mode=2\nURL=http://127.0.0.1/setup\n");
    Farm farm((dir_ / "web.ini").string(), (dir_ / "requests.log").string());
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    // Stand-ins for the session client and the updater note how they were started (the
    // updater with the farm it takes downloads from).
    const fs::path started = dir_ / "started.txt";
    for (const char* name : {"ZepClient", "ZepUpdater"}) {
        writeFile(programDir_ / name,
                  "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + started.string() + "'\n");
        fs::permissions(programDir_ / name, fs::perms::owner_all);
    }
    TfrmClientMain& w = openWindow();
    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    QSignalSpy launched(&w, &TfrmClientMain::launchFinished);
    for (const char* id : {"APP00000002", "APP00000003", "APP00000001"}) {
        w.catalogue().open(*w.catalogue().find(id));
    }
    ASSERT_TRUE(launched.size() == 3 || launched.wait(kRequestWaitMs));
    EXPECT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    const fs::path profile = platform::dataDir() /
                             farm::FarmKey("http://127.0.0.1:" + std::to_string(farm.port)) /
                             "APP00000001.zep";
    const std::string expected =
        "ZepClient ZEP://127.0.0.1/launch?t=1\n"
        "ZepUpdater http://127.0.0.1/setup --farm http://127.0.0.1:" +
        std::to_string(farm.port) + "\n" + "ZepClient " + profile.string() + "\n";
    // The started programs write their line on their own time: poll for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!fs::exists(started) || readFile(started).size() < expected.size()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The three run side by side: their lines may come in any order.
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(lines(readFile(started)), lines(expected));
    // Web-launch entries never ask the gateway.
    const std::string log = readFile(dir_ / "requests.log");
    EXPECT_EQ(log.find("AppID=APP00000002"), std::string::npos);
    EXPECT_EQ(log.find("AppID=APP00000003"), std::string::npos);
    EXPECT_NE(log.find("CMD=GETApplication&"), std::string::npos);
}

// Sign Out and Exit while a session client the agent started still runs: the user is
// asked first, and the session client is left running whatever the answer.
TEST_F(AgentWindow, SignOutAndExitAskWhileASessionClientRuns) {
    Farm farm(ZEP_DEMO_FARM);
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    // A stand-in for the session client that runs until the test ends it.
    const fs::path pidFile = dir_ / "client.pid";
    writeFile(programDir_ / "ZepClient", "#!/bin/sh\necho $$ > '" + pidFile.string() +
                                             ".new'\nmv '" + pidFile.string() + ".new' '" +
                                             pidFile.string() + "'\nexec sleep 600\n");
    fs::permissions(programDir_ / "ZepClient", fs::perms::owner_all);
    TfrmClientMain& w = openWindow();
    auto* signOut = w.findChild<QAction*>(QStringLiteral("actLogout"));
    auto* exit = w.findChild<QAction*>(QStringLiteral("actExit"));
    ASSERT_TRUE(signOut && exit);

    // Nothing started yet: Sign Out asks nothing.
    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    signOut->trigger();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(w.signInPanelVisible());

    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    QSignalSpy launched(&w, &TfrmClientMain::launchFinished);
    w.catalogue().open(*w.catalogue().find("APP00000001"));
    ASSERT_TRUE(launched.wait(kRequestWaitMs));
    ASSERT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const pid_t client = static_cast<pid_t>(std::stol(readFile(pidFile)));
    ASSERT_GT(client, 0);

    // Sign Out: the question; No keeps the user signed in.
    answer_ = false;
    signOut->trigger();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].kind, MessageRequest::Question);
    EXPECT_EQ(messages_[0].text, w.text("Agent_RunningSessionsSignOut").arg(QStringLiteral("1")));
    EXPECT_FALSE(w.signInPanelVisible());
    // Yes signs out; the session goes on.
    answer_ = true;
    signOut->trigger();
    EXPECT_EQ(messages_.size(), 2u);
    EXPECT_TRUE(w.signInPanelVisible());
    EXPECT_EQ(::kill(client, 0), 0);

    // Exit: its own question; No keeps the agent, Yes closes the window.
    QSignalSpy closed(&w, &TfrmClientMain::closed);
    answer_ = false;
    exit->trigger();
    ASSERT_EQ(messages_.size(), 3u);
    EXPECT_EQ(messages_[2].text, w.text("Agent_RunningSessionsExit").arg(QStringLiteral("1")));
    EXPECT_TRUE(closed.empty());
    answer_ = true;
    exit->trigger();
    EXPECT_EQ(messages_.size(), 4u);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(::kill(client, 0), 0);
    ::kill(client, SIGKILL);
}

TEST_F(AgentWindow, EnglishScreens) {
    setenv("LANG", "en_US.UTF-8", 1);
    Farm farm(ZEP_DEMO_FARM);
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    TfrmClientMain& w = openWindow();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zep Client Agent"));
    screenshot("signed-out-en");
    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    screenshot("signed-in-en-info");
    w.TimerInfoTimer();
    screenshot("signed-in-en");
    const auto texts = propertiesOf("APP00000001", "properties-en");
    EXPECT_EQ(texts.at(QStringLiteral("NxLabel4")), QStringLiteral("ID:"));
    w.actThumbExecute();
    screenshot("thumbs-en", &w.thumbWindow());
    w.thumbWindow().close();
}

// Qt's own texts (the message boxes' buttons) speak the language of the language files.
TEST_F(AgentWindow, QtsOwnTextsFollowTheLanguageFiles) {
    const struct {
        const char* lang;
        const char* yes;  // what a box's Yes button says; null: Qt's English
    } cases[] = {
        {"zh_CN.UTF-8", "是"},
        {"zh_TW.UTF-8", "是"},
        {"en_US.UTF-8", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        setenv("LANG", c.lang, 1);
        QTranslator* installed = ui::installToolkitTranslations(programDir_);
        const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
        if (c.yes) {
            ASSERT_NE(installed, nullptr);
            EXPECT_TRUE(yes.contains(QString::fromUtf8(c.yes))) << yes.toStdString();
        } else {
            EXPECT_EQ(installed, nullptr);
            EXPECT_EQ(yes, QStringLiteral("&Yes"));
        }
        if (installed) {
            QCoreApplication::removeTranslator(installed);
            delete installed;
        }
    }
}

TEST_F(AgentWindow, RefusedSignInsShowTheGatewayTextAndReturnToThePanel) {
    Farm farm(ZEP_DEMO_FARM);
    ASSERT_NE(farm.port, 0);
    const struct {
        const char* user;
        const char* password;
    } cases[] = {
        {"demo", "wrong"}, {"newbie", "Start123"},  // must change the password first (MsgID 20)
    };
    for (const auto& c : cases) {
        storeFarm(farm.port);
        messages_.clear();
        TfrmClientMain& w = openWindow();
        // MsgID 20 opens the password change; cancelled, it adds no box of its own.
        QTimer cancelPasswordChange;
        cancelPasswordChange.setInterval(0);
        QObject::connect(&cancelPasswordChange, &QTimer::timeout, [&cancelPasswordChange] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                cancelPasswordChange.stop();
                d->reject();
            }
        });
        cancelPasswordChange.start();
        EXPECT_FALSE(signIn(QString::fromUtf8(c.user), QString::fromUtf8(c.password))) << c.user;
        ASSERT_EQ(messages_.size(), 1u) << c.user;
        EXPECT_EQ(messages_[0].kind, MessageRequest::Warning);
        EXPECT_EQ(messages_[0].caption, w.text("Agent_LoginErrCaption"));
        EXPECT_FALSE(messages_[0].text.isEmpty());
        EXPECT_NE(messages_[0].text, w.text("Agent_ConnectError")) << "the gateway's own text";
        EXPECT_TRUE(w.signInPanelVisible());
        EXPECT_EQ(w.currentFarm().LoginState, 0);
    }
}

TEST_F(AgentWindow, AnUnreachableFarmLeavesTheWindowSignedOutWithTheConnectText) {
    storeFarm(1);  // nothing listens on port 1
    TfrmClientMain& w = openWindow();
    EXPECT_FALSE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, w.text("Agent_ConnectError"));
    EXPECT_TRUE(w.signInPanelVisible());
}

TEST_F(AgentWindow, ShowingTheWindowStartsThePendingAutomaticSignIn) {
    Farm farm(ZEP_DEMO_FARM);
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port, 0, "demo", "Demo1234", true);
    window_ = std::make_unique<TfrmClientMain>(programDir_, false);
    QSignalSpy done(window_.get(), &TfrmClientMain::signInFinished);
    EXPECT_TRUE(done.empty()) << "nothing happens before the window shows or the timer fires";
    window_->show();
    ASSERT_TRUE(done.wait(kRequestWaitMs));
    EXPECT_TRUE(done.front().front().toBool());
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(window_->signInPanelVisible());
}

TEST_F(AgentWindow, TheTimerSignsInWithoutTheWindowBeingShown) {
    Farm farm(ZEP_DEMO_FARM);
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port, 0, "demo", "Demo1234", true);
    window_ = std::make_unique<TfrmClientMain>(programDir_, true);
    QSignalSpy done(window_.get(), &TfrmClientMain::signInFinished);
    ASSERT_TRUE(done.wait(kRequestWaitMs));
    EXPECT_TRUE(done.front().front().toBool());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(window_->currentFarm().LoginState, 2);
}

TEST_F(AgentWindow, UpdatePromptsBeforeSignIn) {
    const struct {
        const char* farmVersion;
        bool answer;
        std::vector<MessageRequest::Kind> boxes;
        bool signedIn;
        bool closed;
    } cases[] = {
        // A newer minor version must be installed: the agent starts the updater
        // (missing here, which it says) and closes.
        {"4.4.0.0", true, {MessageRequest::Information, MessageRequest::Error}, false, true},
        // A newer build is offered; declined, the sign-in goes on.
        {"4.3.0.5", false, {MessageRequest::Question}, true, false},
        // Accepted, but the updater is missing: said, and the sign-in goes on.
        {"4.3.1.0", true, {MessageRequest::Question, MessageRequest::Error}, true, false},
    };
    for (const auto& c : cases) {
        writeFile(dir_ / "versioned.ini", std::string("[Farm]\nClientVersion=") + c.farmVersion +
                                              "\n[User:demo]\nPassword=Demo1234\n"
                                              "[App:APP00000001]\nName=One\n");
        Farm farm((dir_ / "versioned.ini").string());
        ASSERT_NE(farm.port, 0);
        storeFarm(farm.port);
        messages_.clear();
        answer_ = c.answer;
        TfrmClientMain& w = openWindow();
        QSignalSpy closed(&w, &TfrmClientMain::closed);
        EXPECT_EQ(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")), c.signedIn)
            << c.farmVersion;
        std::vector<MessageRequest::Kind> kinds;
        for (const auto& m : messages_) {
            kinds.push_back(m.kind);
        }
        EXPECT_EQ(kinds, c.boxes) << c.farmVersion;
        if (c.boxes.front() != MessageRequest::Question) {
            EXPECT_EQ(messages_.front().text, w.text("Agent_MustUpdate"));
        }
        if (c.boxes.back() == MessageRequest::Error) {
            EXPECT_TRUE(messages_.back().text.contains(QStringLiteral("ZepUpdater")));
        }
        EXPECT_EQ(closed.size(), c.closed ? 1 : 0) << c.farmVersion;
    }
}

TEST_F(AgentWindow, ColourSchemesAndTheSignInWallpaper) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString((dir_ / "wall.png").string())));
    writeFile(dir_ / "broken.png", "not a picture");
    const struct {
        int scheme;
        std::string wallpaper;
        bool shown;
    } cases[] = {
        {0, (dir_ / "wall.png").string(), true},
        {1, (dir_ / "broken.png").string(), false},  // does not load: no picture
        {2, (dir_ / "missing.png").string(), false},
    };
    for (const auto& c : cases) {
        farm::FarmStore store(platform::dataDir(), platform::userSecrets());
        farm::TFarmsDisplaySettings display = store.readDisplaySettings();
        display.ColorScheme = c.scheme;
        display.LoginWallPaper = c.wallpaper;
        ASSERT_TRUE(store.writeDisplaySettings(display));
        TfrmClientMain& w = openWindow();
        EXPECT_EQ(w.findChild<TDesktopArea*>(QStringLiteral("imgDesktop"))->hasWallpaper(), c.shown)
            << c.wallpaper;
        if (c.scheme != 0) {
            screenshot("signed-out-zh-scheme" + std::to_string(c.scheme));
        }
    }
}

TEST_F(AgentWindow, TokenFarmsAskForThePinAndReportAMissingToken) {
    storeFarm(1, 1);
    TfrmClientMain& w = openWindow();
    EXPECT_FALSE(w.findChild<QLineEdit*>(QStringLiteral("editUser"))->isVisible());
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lbPassword"))->text(), w.text("Agent_PIN"));
    // The update check fails (nothing listens) and sign-in goes on to the token step.
    EXPECT_FALSE(signIn({}, QStringLiteral("1234")));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].caption, w.text("CD_ERRORTITLE"));
    EXPECT_EQ(messages_[0].text, w.text("EkeyErrNoEkey"));
    EXPECT_TRUE(w.signInPanelVisible());
}

// A first start: no farm. The window says where to begin, Tab reaches the farm field,
// and signing in sends nothing and writes nothing.
TEST_F(AgentWindow, AFirstStartWithoutAFarmPointsAtTheFarmField) {
    TfrmClientMain& w = openWindow();
    EXPECT_FALSE(w.hasFarm());
    auto* farmField = w.findChild<QLineEdit*>(QStringLiteral("btneFarm"));
    EXPECT_EQ(farmField->text(), w.text("Agent_NoFarm"));
    EXPECT_TRUE(farmField->focusPolicy() & Qt::TabFocus);
    QApplication::processEvents();
    ASSERT_NE(w.balloon(), nullptr);
    EXPECT_TRUE(w.balloon()->isVisible());
    EXPECT_EQ(w.balloon()->text(), w.text("Agent_NoFarmHint"));
    EXPECT_FALSE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(fs::is_empty(platform::dataDir()));
}

// An automatic sign-in whose token fails leaves the window signed out with its panel
// filled, so that the next attempt takes the PIN the user types.
TEST_F(AgentWindow, AFailedAutomaticTokenSignInFillsThePanel) {
    storeFarm(1, 1, {}, {}, true);
    window_ = std::make_unique<TfrmClientMain>(programDir_, false);
    QSignalSpy done(window_.get(), &TfrmClientMain::signInFinished);
    window_->show();
    ASSERT_TRUE(!done.empty() || done.wait(kRequestWaitMs));
    EXPECT_FALSE(done.front().front().toBool());
    // The stored PIN (none here) was tried.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, window_->text("NoPinKey"));
    EXPECT_EQ(window_->currentFarm().LoginState, 0);
    EXPECT_TRUE(window_->signInPanelVisible());
    EXPECT_EQ(window_->findChild<QLineEdit*>(QStringLiteral("btneFarm"))->text(),
              QStringLiteral("演示服务器群"));
}

TEST_F(AgentWindow, TwentyOneApplicationsMakeTwoPages) {
    std::string config =
        "[Farm]\nName=Wide\nClientVersion=4.3.0.0\n[User:demo]\nPassword=Demo1234\n";
    for (int i = 1; i <= 21; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "APP%08d", i);
        config += "[App:" + std::string(id) + "]\nName=App " + std::to_string(i) + "\n";
    }
    writeFile(dir_ / "wide.ini", config);
    Farm farm((dir_ / "wide.ini").string());
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    TfrmClientMain& w = openWindow();
    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    TAppsManager& catalogue = w.catalogue();
    EXPECT_EQ(catalogue.pageCount(), 2);
    EXPECT_EQ(shownNames().size(), 20u);
    // More than one page: the thumbnails button, and a balloon pointing at it.
    auto* thumbButton = w.findChild<QToolButton*>(QStringLiteral("sbtnThumb"));
    EXPECT_TRUE(thumbButton->isVisible());
    ASSERT_NE(w.balloon(), nullptr);
    EXPECT_TRUE(w.balloon()->isVisible());
    EXPECT_EQ(w.balloon()->text(),
              w.text("Agent_ThumbVisibleHint").replace(QLatin1String("\\n"), QLatin1String("\n")));
    EXPECT_TRUE(w.balloon()->text().contains(QLatin1Char('\n')));
    const QPoint tip = thumbButton->mapToGlobal(QPoint(5, 5));
    EXPECT_EQ(w.balloon()->geometry().left(), tip.x());
    EXPECT_LT(w.balloon()->geometry().bottom(), tip.y());
    w.TimerInfoTimer();
    EXPECT_FALSE(w.balloon()->isVisible());
    catalogue.setPage(1);
    ASSERT_EQ(shownNames().size(), 1u);
    for (const auto& e : catalogue.entries()) {
        if (e->isShown()) {
            // The first position of the stored arrangement (left, from the top left).
            EXPECT_EQ(e->picture()->pos(), QPoint(10 + (kLabelWidth - kPictureSize) / 2, 10));
        }
    }
    // A refresh rebuilds the catalogue from a new list and keeps the user signed in.
    QSignalSpy refreshed(&w, &TfrmClientMain::refreshFinished);
    w.actRefreshExecute();
    ASSERT_TRUE(refreshed.wait(kRequestWaitMs));
    EXPECT_TRUE(refreshed.front().front().toBool());
    EXPECT_EQ(catalogue.entries().size(), 21u);
    EXPECT_FALSE(w.signInPanelVisible());
    // With no icons on the desktop the Start menu still lists every application.
    catalogue.show(ListAtNone, {});
    EXPECT_TRUE(shownNames().empty());
    EXPECT_EQ(w.findChild<QMenu*>(QStringLiteral("miPrograms"))->actions().size(), 21);
}

// A right press on an icon opens the icon's menu, not the desktop's, set up for the
// entry: no shortcut for entries the updater starts, the auto-login item only for
// applications that offer it, the separators between the groups.
TEST_F(AgentWindow, TheIconsMenuOpensOnTheIconWithItsItems) {
    writeFile(dir_ / "menu.ini",
              "[Farm]\nName=Menu\nClientVersion=4.3.0.0\n[User:demo]\nPassword=Demo1234\n"
              "[Folder:f]\nID=DIR00000001\nName=Folder\n"
              "[App:APP00000001]\nName=Plain\n"
              "[App:APP00000002]\nName=Setup\nApp_Type_mode=2\nURL=http://x/setup\n"
              "[App:APP00000003]\nName=Erp\nIsAutoLogin=1\n");
    Farm farm((dir_ / "menu.ini").string());
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    TfrmClientMain& w = openWindow();
    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    w.TimerInfoTimer();
    auto* entryMenu = w.findChild<QMenu*>(QStringLiteral("pmnApplication"));
    auto* desktopMenu = w.findChild<QMenu*>(QStringLiteral("pmnDesktop"));
    ASSERT_TRUE(entryMenu && desktopMenu);
    QStringList layout;
    for (QAction* a : entryMenu->actions()) {
        layout << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    }
    EXPECT_EQ(layout.join(QLatin1Char(' ')),
              QStringLiteral("miAppExecute - miAppDesktopLink - miAppProperty miAppAutoSetup"));
    for (QAction* a : entryMenu->actions()) {
        if (a->isSeparator()) {
            EXPECT_TRUE(a->isVisible());
        }
    }
    auto item = [&](const char* name) {
        return entryMenu->findChild<QAction*>(QString::fromLatin1(name));
    };
    const struct {
        const char* id;
        bool shortcut;
        bool autoLogin;
    } cases[] = {
        {"APP00000001", true, false},
        {"APP00000002", false, false},
        {"APP00000003", true, true},
        {"DIR00000001", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        TQvtApplication* entry = w.catalogue().find(c.id);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isShown());
        // The context-menu request the window system makes of a right click; what the
        // icon leaves unhandled goes on to the desktop area below it.
        const QPoint at(10, 10);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, entry->picture()->mapToGlobal(at));
        QApplication::sendEvent(entry->picture(), &request);
        QApplication::processEvents();
        EXPECT_TRUE(entryMenu->isVisible());
        EXPECT_FALSE(desktopMenu->isVisible());
        EXPECT_EQ(w.catalogue().highlighted(), entry);
        EXPECT_EQ(item("miAppDesktopLink")->isEnabled(), c.shortcut);
        EXPECT_EQ(item("miAppAutoSetup")->isVisible(), c.autoLogin);
        entryMenu->hide();
    }
    // The desktop's own menu still opens on the background.
    auto* area = w.findChild<QWidget*>(QStringLiteral("imgDesktop"));
    const QPoint corner(area->width() - 5, area->height() - 5);
    QContextMenuEvent request(QContextMenuEvent::Mouse, corner, area->mapToGlobal(corner));
    QApplication::sendEvent(area, &request);
    QApplication::processEvents();
    EXPECT_TRUE(desktopMenu->isVisible());
    EXPECT_FALSE(entryMenu->isVisible());
    desktopMenu->hide();
}

// Icon labels show whole lines only: two at most, each within the label's width, the
// second shortened with "…" and the whole name in the hint when it does not fit.
TEST_F(AgentWindow, IconLabelsShowTwoWholeLines) {
    writeFile(dir_ / "names.ini",
              "[Farm]\nName=Names\nClientVersion=4.3.0.0\n[User:demo]\nPassword=Demo1234\n"
              "[App:APP00000001]\nName=Remote Desktop 远程桌面\n"
              "[App:APP00000002]\nName=记事本\n"
              "[App:APP00000003]\nName=财务报表与预算管理系统二零二六版\n"
              "[App:APP00000004]\nName=Supercalifragilisticexpialidocious\n");
    Farm farm((dir_ / "names.ini").string());
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    TfrmClientMain& w = openWindow();
    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    for (const auto& e : w.catalogue().entries()) {
        const QString name = QString::fromStdString(e->record().Name);
        SCOPED_TRACE(e->record().Name);
        QLabel* label = e->label();
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), 2);
        const QFontMetrics metrics(label->font());
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
        }
        EXPECT_LE(metrics.lineSpacing() * lines.size(), label->height());
        const bool shortened = label->text().endsWith(QChar(0x2026));
        EXPECT_EQ(QString(label->text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')) ==
                      QString(name).remove(QLatin1Char(' ')),
                  !shortened);
        if (shortened) {
            EXPECT_TRUE(label->toolTip().startsWith(name));
        }
    }
    // A short name stays as it is.
    EXPECT_EQ(w.catalogue().find("APP00000002")->label()->text(), QStringLiteral("记事本"));
    // The Chinese words of a mixed name are not torn apart between lines, and a Latin
    // word is broken only when it alone is wider than the label.
    const QStringList words = QStringLiteral("Remote Desktop 远程桌面").split(QLatin1Char(' '));
    const QStringList mixed =
        w.catalogue().find("APP00000001")->label()->text().split(QLatin1Char('\n'));
    for (const QString& line : mixed) {
        for (const char* part : {"远", "远程", "远程桌"}) {
            EXPECT_FALSE(line.endsWith(QString::fromUtf8(part))) << line.toStdString();
        }
        EXPECT_FALSE(line.startsWith(QStringLiteral("程")) ||
                     line.startsWith(QStringLiteral("桌")) || line.startsWith(QStringLiteral("面")))
            << line.toStdString();
        // Every piece of a line starts a word of the name: no word's tail begins a line.
        for (const QString& piece : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString head = QString(piece).remove(QChar(0x2026));
            EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const QString& word) {
                return word.startsWith(head);
            })) << line.toStdString();
        }
    }
    screenshot("icon-labels-zh");
}

TEST_F(AgentWindow, PropertiesOfTheHighlightedEntry) {
    Farm farm(ZEP_DEMO_FARM);
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    TfrmClientMain& w = openWindow();
    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    w.TimerInfoTimer();
    // Nothing highlighted: no dialog.
    w.catalogue().unhighlightAll();
    w.miAppPropertyClick();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    TAppsManager& catalogue = w.catalogue();
    const gateway::TApplicationRecord& notepad = catalogue.find("APP00000001")->record();
    const gateway::TApplicationRecord& folder = catalogue.find(notepad.ParentID)->record();
    auto texts = propertiesOf("APP00000001", "properties-zh");
    EXPECT_EQ(texts[QStringLiteral("editName")], QString::fromStdString(notepad.Name));
    EXPECT_EQ(texts[QStringLiteral("lbAppID")], QStringLiteral("APP00000001"));
    EXPECT_EQ(texts[QStringLiteral("lbLocation")],
              QStringLiteral("\\") + QString::fromStdString(entryFileName(folder.Name)));
    EXPECT_EQ(
        texts[QStringLiteral("lbFileType")],
        w.text(("Agent_AppProperty_FileType" + std::to_string(notepad.App_Type_mode)).c_str()));
    EXPECT_FALSE(texts[QStringLiteral("lbFileType")].isEmpty());
    EXPECT_EQ(texts[QStringLiteral("NxMemo1")], QString::fromStdString(notepad.URL));
    EXPECT_EQ(texts[QStringLiteral("picture")], QStringLiteral("yes"));
    for (const char* label : {"NxLabel1", "NxLabel2", "NxLabel3", "NxLabel4"}) {
        EXPECT_EQ(texts[QString::fromLatin1(label)],
                  w.text((std::string("Agent_AppProperty_") + label).c_str()));
    }
    // A folder is a folder whatever its kind; the top level is "\".
    texts = propertiesOf(folder.ID, {});
    EXPECT_EQ(texts[QStringLiteral("lbFileType")], w.text("Agent_AppProperty_IsDir"));
    EXPECT_EQ(texts[QStringLiteral("lbLocation")], QStringLiteral("\\"));
}

TEST_F(AgentWindow, PageThumbnailsPreviewAPageAndChooseOne) {
    Farm farm(wideFarm(45).string());
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    TfrmClientMain& w = openWindow();
    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    w.TimerInfoTimer();
    TAppsManager& catalogue = w.catalogue();
    ASSERT_EQ(catalogue.pageCount(), 3);
    EXPECT_TRUE(catalogue.renderPage(3).isNull());
    // The last page holds 5 entries: its picture has far fewer drawn pixels.
    auto drawn = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += qAlpha(image.pixel(x, y)) != 0;
            }
        }
        return n;
    };
    const QImage first = catalogue.renderPage(0), last = catalogue.renderPage(2);
    EXPECT_EQ(first.size(), QSize(400, 272));
    EXPECT_GT(drawn(last), 0);
    EXPECT_GT(drawn(first), 3 * drawn(last));

    w.actThumbExecute();
    dialogs::TfrmThumb& thumbs = w.thumbWindow();
    ASSERT_TRUE(thumbs.isVisible());
    ASSERT_EQ(thumbs.pictures().size(), 3u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(thumbs.pictures()[n]->geometry(), QRect(10 + 110 * n, 10, 100, 68)) << n;
    }
    EXPECT_EQ(thumbs.size(), QSize(3 * 110 + 16 + 10, 88));
    // Above the task bar, from its left edge.
    const QWidget* task = w.findChild<QWidget*>(QStringLiteral("pnlTask"));
    EXPECT_EQ(thumbs.geometry().bottomLeft() + QPoint(0, 1), task->mapToGlobal(QPoint(0, 0)));
    auto hover = [](QWidget* widget, QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    };
    auto marked = [&](int n) {
        return thumbs.pictures()[n]->palette().color(QPalette::Window) == thumbs.activeColor();
    };
    EXPECT_EQ(thumbs.markedPage(), 0);
    EXPECT_TRUE(marked(0));
    screenshot("thumbs-zh", &thumbs);

    // Hovering previews a page; the strip between the pictures and the close button go
    // back to the page that was current.
    hover(thumbs.pictures()[2], QPoint(50, 30));
    EXPECT_EQ(catalogue.currentPage(), 2);
    EXPECT_TRUE(marked(2));
    EXPECT_FALSE(marked(0));
    hover(thumbs.strip(), QPoint(115, 5));
    EXPECT_EQ(catalogue.currentPage(), 0);
    hover(thumbs.pictures()[1], QPoint(50, 30));
    EXPECT_EQ(catalogue.currentPage(), 1);
    thumbs.findChild<QToolButton*>(QStringLiteral("sbtnClose"))->click();
    EXPECT_FALSE(thumbs.isVisible());
    EXPECT_EQ(catalogue.currentPage(), 0);

    // A press chooses the page, which stays after the strip has closed.
    w.actThumbExecute();
    hover(thumbs.pictures()[2], QPoint(50, 30));
    QTest::mousePress(thumbs.pictures()[2], Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    QApplication::processEvents();
    EXPECT_FALSE(thumbs.isVisible());
    EXPECT_EQ(catalogue.currentPage(), 2);
    // Reopened on page 2, that picture is the marked one.
    w.actThumbExecute();
    EXPECT_EQ(thumbs.markedPage(), 2);
    EXPECT_TRUE(marked(2));
    thumbs.close();
    EXPECT_EQ(catalogue.currentPage(), 2);
}

TEST_F(AgentWindow, TheBoardShowsTheUsersNoticesAfterSignIn) {
    Farm farm(ZEP_DEMO_FARM);
    ASSERT_NE(farm.port, 0);
    for (const bool autoShow : {true, false}) {
        farm::FarmStore store(platform::dataDir(), platform::userSecrets());
        farm::TFarmsDisplaySettings display = store.readDisplaySettings();
        display.AutoShowBoard = autoShow;
        ASSERT_TRUE(store.writeDisplaySettings(display));
        storeFarm(farm.port);
        TfrmClientMain& w = openWindow();
        dialogs::TfrmBoard& board = w.board();
        EXPECT_FALSE(board.isVisible());
        auto* actBoard = w.findChild<QAction*>(QStringLiteral("actBoard"));
        EXPECT_FALSE(actBoard->isEnabled()) << "not before sign-in";
        QSignalSpy loaded(&board, &dialogs::TfrmBoard::loaded);
        ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
        EXPECT_TRUE(actBoard->isEnabled());
        EXPECT_EQ(board.isVisible(), autoShow);
        EXPECT_EQ(board.address(), "http://127.0.0.1:" + std::to_string(farm.port) +
                                       "/AgentBoard.XGI?cmd=UserLogin&user=demo");
        ASSERT_TRUE(loaded.size() == 1 || loaded.wait(kRequestWaitMs));
        EXPECT_TRUE(loaded.front().front().toBool());
        const QString page = board.browser()->toPlainText();
        EXPECT_TRUE(page.contains(QStringLiteral("欢迎使用演示服务器群"))) << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("demo"))) << page.toStdString();
        if (autoShow) {
            screenshot("board-zh", &board);
        }
        // Closing only hides; the action shows it again.
        board.close();
        EXPECT_FALSE(board.isVisible());
        actBoard->trigger();
        EXPECT_TRUE(board.isVisible());
        // Signing out hides it and forgets the page.
        w.actLogoutExecute();
        EXPECT_FALSE(board.isVisible());
        EXPECT_TRUE(board.browser()->toPlainText().isEmpty());
        EXPECT_FALSE(actBoard->isEnabled());
    }
}

TEST_F(AgentWindow, ABoardThatCannotBeLoadedSaysSo) {
    storeFarm(1);
    TfrmClientMain& w = openWindow();
    dialogs::TfrmBoard& board = w.board();
    QSignalSpy loaded(&board, &dialogs::TfrmBoard::loaded);
    board.navigate("http://127.0.0.1:1/AgentBoard.XGI?cmd=UserLogin&user=x", {});
    ASSERT_TRUE(loaded.wait(kRequestWaitMs));
    EXPECT_FALSE(loaded.front().front().toBool());
    EXPECT_EQ(board.browser()->toPlainText(), w.text("Agent_BoardLoadError"));
}

// The window opens a margin away from the screen's edges, so it does not dock before
// the user drags it to one, and opens again where the user left it (while that is
// still on a screen).
TEST_F(AgentWindow, TheWindowOpensAwayFromTheEdgesAndWhereItWasLeft) {
    storeFarm(1);
    TfrmClientMain& w = openWindow();
    const QRect screen = w.screen()->availableGeometry();
    EXPECT_EQ(w.frameGeometry().right(), screen.right() - 24);
    EXPECT_EQ(w.y(), screen.top() + 24);
    w.actShowWinExecute();
    EXPECT_EQ(w.dockHelper().DockPos(), dpNone);
    EXPECT_FALSE(w.staysOnTop());

    // Dragged by the frame to the middle of the screen and released there.
    auto send = [&](QEvent::Type type, QPoint global) {
        QMouseEvent e(type, QPointF(w.mapFromGlobal(global)), QPointF(global), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    };
    QPoint pointer = w.mapToGlobal(QPoint(5, 5));
    send(QEvent::MouseButtonPress, pointer);
    const QPoint target(screen.left() + 300, screen.top() + 200);
    pointer += target - w.pos();
    send(QEvent::MouseMove, pointer);
    send(QEvent::MouseButtonRelease, pointer);
    ASSERT_EQ(w.pos(), target);
    window_.reset();
    EXPECT_EQ(openWindow().pos(), target);

    // A place no screen shows any more is forgotten.
    ini::IniFile farms(platform::dataDir() / "Farms.ini");
    farms.writeInt("ClientSet", "AgentLeft", screen.right() + 500);
    window_.reset();
    EXPECT_EQ(openWindow().y(), screen.top() + 24);
}

TEST_F(AgentWindow, DraggingTheWindowToAnEdgeDocksItThere) {
    storeFarm(1);
    TfrmClientMain& w = openWindow();
    TZnHideForm& dock = w.dockHelper();
    ASSERT_TRUE(dock.AutoDock());
    // A helper needs a window up its owner chain.
    QObject orphan;
    try {
        TZnHideForm helper(&orphan);
        ADD_FAILURE() << "made without a window";
    } catch (const DockError& e) {
        EXPECT_STREQ(e.what(), "未找到主窗体");
    }
    const QRect screen = w.screen()->availableGeometry();
    // A drag by the frame, as the mouse does it: press, then moves towards the top.
    w.move(screen.left() + 200, screen.top() + 150);
    const QPoint grip(5, 5);
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(w.mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    };
    QPoint pointer = w.mapToGlobal(grip);
    send(QEvent::MouseButtonPress, pointer, Qt::LeftButton);
    for (int step = 0; step < 14; ++step) {
        pointer -= QPoint(1, 10);
        send(QEvent::MouseMove, pointer, Qt::LeftButton);
    }
    EXPECT_EQ(w.pos(), QPoint(screen.left() + 186, screen.top() + 10)) << "not yet within 10";
    EXPECT_EQ(dock.DockPos(), dpNone);
    pointer -= QPoint(0, 4);
    send(QEvent::MouseMove, pointer, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, pointer, Qt::NoButton);
    EXPECT_EQ(w.pos(), QPoint(screen.left() + 186, screen.top()));
    EXPECT_EQ(dock.DockPos(), dpTop);
    EXPECT_TRUE(w.staysOnTop());

    // The pointer leaves: the window slides up, leaving three pixels; it comes back
    // when the pointer touches them.
    dock.formMouseLeft(screen.center() + QPoint(0, 200));
    EXPECT_TRUE(dock.isFormHidden());
    EXPECT_EQ(w.y(), screen.top() + 3 - w.height());
    dock.formMouseEntered();
    EXPECT_EQ(w.y(), screen.top());
    // Shown through the action: still docked, no longer on top.
    dock.formMouseLeft(screen.center() + QPoint(0, 200));
    w.actShowWinExecute();
    EXPECT_EQ(w.y(), screen.top());
    EXPECT_FALSE(dock.isFormHidden());
    EXPECT_FALSE(w.staysOnTop());

    // Dragged to the right edge from there.
    pointer = w.mapToGlobal(grip);
    send(QEvent::MouseButtonPress, pointer, Qt::LeftButton);
    for (int step = 0; step < 40; ++step) {
        pointer += QPoint(20, 5);
        send(QEvent::MouseMove, pointer, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, pointer, Qt::NoButton);
    EXPECT_EQ(dock.DockPos(), dpRight);
    EXPECT_EQ(w.frameGeometry().right(), screen.right());
    dock.formMouseLeft(screen.topLeft() + QPoint(5, 5));
    EXPECT_EQ(w.x(), screen.right() + 1 - 3);
}

TEST_F(AgentWindow, AnEntryDragsOutAsItsShortcutFile) {
    Farm farm(ZEP_DEMO_FARM);
    ASSERT_NE(farm.port, 0);
    storeFarm(farm.port);
    TfrmClientMain& w = openWindow();
    ASSERT_TRUE(signIn(QStringLiteral("demo"), QStringLiteral("Demo1234")));
    TAppsManager& catalogue = w.catalogue();
    const fs::path shortcut = catalogue.dragShortcut(*catalogue.find("APP00000001"));
    ASSERT_FALSE(shortcut.empty());
    EXPECT_EQ(shortcut.extension(), ".desktop");
    const std::string text = readFile(shortcut);
    EXPECT_NE(text.find("[Desktop Entry]"), std::string::npos);
    // The demo's entries have no web address: the launcher starts the agent for this
    // farm, not the client with an empty ".qvt" file.
    ASSERT_TRUE(catalogue.find("APP00000001")->record().URL.empty());
    EXPECT_NE(text.find("Exec=" + (programDir_ / "ZepAgent").string() +
                        " launch APP00000001 --farm http://127.0.0.1:" + std::to_string(farm.port) +
                        "\n"),
              std::string::npos)
        << text;
    // A folder drags out as the folder of its shortcuts.
    const fs::path folder =
        catalogue.dragShortcut(*catalogue.find(catalogue.find("APP00000001")->record().ParentID));
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::exists(folder / shortcut.filename()));

    std::unique_ptr<QMimeData> data(shortcutMimeData(shortcut));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front().toLocalFile().toStdString(), shortcut.string());
}

}  // namespace
}  // namespace zep::agent::window
