// The farm dialog and the password change on an offscreen display against the farm
// simulator: the farm list and its storage, the connection test, and a forced password
// change from the window's sign-in. The run leaves screenshots of both dialogs in
// Chinese and English in the build folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "agent/dialogs/UnitAppAutoSetup.h"
#include "agent/dialogs/UnitFarm.h"
#include "agent/dialogs/UnitRePWD.h"
#include "agent/window/UnitClientMain.h"
#include "common/codepage/codepage.h"
#include "common/encoding/md5.h"
#include "common/farm/address.h"
#include "common/farm/fields.h"
#include "common/farm/store.h"
#include "platform/base/codec.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "platform/secrets/secrets.h"
#include "testing/farmsim.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::agent::dialogs {
namespace {

namespace fs = std::filesystem;
using zep::testing::readFile;
using zep::testing::TempDir;
using zep::testing::writeFile;

constexpr int kRequestWaitMs = 60000;

QApplication& application() {
    static TempDir* settings = [] {
        auto* dir = new TempDir;
        writeFile(*dir / "ZepClient.ini", "[Local Property]\r\nAnsiCodePage=936\r\n");
        setenv("ZEP_SETTINGS_DIR", dir->path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return dir;
    }();
    (void)settings;
    static int argc = 1;
    static char name[] = "agent_dialogs_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Farm {
    explicit Farm(const std::string& config)
        : sim({.config = config, .extra = {"--gateway-port", "0"}}) {
        port = sim.ready() ? sim.gatewayPort() : 0;
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }
    zep::testing::FarmSim sim;
    int port = 0;
};

// Runs `answer` on the first shown top-level widget of type D, from the event loop of
// whatever modal dialog is running.
template <class D>
void whenShown(std::function<void(D&)> answer) {
    auto* poll = new QTimer(&application());
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<D*>(w);
            if (d != nullptr && d->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(*d);
                return;
            }
        }
    });
    poll->start();
}

template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        fs::create_directories(programDir_);
        for (const char* f :
             {"Resource.ini", "Language.ini", "Language_zh_TW.ini", "Language_en.ini"}) {
            fs::copy_file(fs::path(ZEP_PROGRAM_DIR) / f, programDir_ / f);
        }
        useLanguage("zh_CN.UTF-8");
        store_ = std::make_unique<farm::FarmStore>(platform::dataDir(), platform::userSecrets());
        client_ = std::make_shared<TProxyClient>(platform::systemLanguageId(), 936);
        window::TfrmClientMain::setMessagePresenter(
            [this](QWidget*, const window::MessageRequest& r) {
                messages_.push_back(box(r.caption, r.text));
                return true;
            });
    }
    void TearDown() override { window::TfrmClientMain::setMessagePresenter(nullptr); }

    void useLanguage(const char* lang) {
        setenv("LANG", lang, 1);
        language_ = std::make_unique<lang::AgentLanguage>(programDir_ / "Resource.ini",
                                                          platform::systemLanguageId());
    }
    // A box as the tests compare it: caption, "|", text.
    static std::string box(const QString& caption, const QString& body) {
        return caption.toStdString() + "|" + body.toStdString();
    }
    QString text(const char* key) const { return QString::fromStdString(language_->getText(key)); }

    MessageFn recorder() {
        return [this](QWidget*, BoxKind, const QString& caption, const QString& body) {
            messages_.push_back(box(caption, body));
            return answer_;
        };
    }
    std::unique_ptr<TfrmFarm> openFarmDialog(const std::string& agentAddress = {}) {
        auto d = std::make_unique<TfrmFarm>(*store_, client_, *language_, agentAddress, recorder());
        d->show();
        QApplication::processEvents();
        return d;
    }
    bool testConnection(TfrmFarm& d) {
        QSignalSpy tested(&d, &TfrmFarm::connectionTested);
        child<QPushButton>(d, "btnTestConnect")->click();
        if (tested.empty() && !tested.wait(kRequestWaitMs)) {
            ADD_FAILURE() << "the connection test never ended";
            return false;
        }
        return tested.front().front().toBool();
    }
    std::string storedFiles() {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(platform::dataDir())) {
            all += e.path().string() + "\n";
            if (e.is_regular_file()) {
                all += readFile(e.path());
            }
        }
        return all;
    }
    void screenshot(QWidget& w, const std::string& name) {
        QApplication::processEvents();
        fs::create_directories(ZEP_SCREENSHOT_DIR);
        const std::string file = std::string(ZEP_SCREENSHOT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(w.grab().save(QString::fromStdString(file))) << file;
    }

    TempDir dir_;
    fs::path programDir_ = dir_ / "program";
    std::unique_ptr<lang::AgentLanguage> language_;
    std::unique_ptr<farm::FarmStore> store_;
    std::shared_ptr<TProxyClient> client_;
    std::vector<std::string> messages_;
    bool answer_ = true;  // what the recorder answers to questions
};

TEST_F(Dialogs, FarmListAddTestDeleteAndStore) {
    Farm sim(ZEP_DEMO_FARM);
    ASSERT_NE(sim.port, 0);
    auto d = openFarmDialog();
    // An empty list gets the first farm to fill in: its name, no address, no user, and
    // nothing on disk.
    ASSERT_EQ(d->farms().size(), 1u);
    EXPECT_EQ(d->farms()[0].farm.FarmName, "Farm1");
    EXPECT_TRUE(child<QLineEdit>(*d, "edtFarmURL")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(*d, "edtFarmUser")->text().isEmpty());
    EXPECT_TRUE(store_->readAutoFarm().Address.empty());
    EXPECT_TRUE(fs::is_empty(platform::dataDir()));
    // OK without an address asks for one.
    child<QPushButton>(*d, "btnOK")->click();
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], box(text("Agent_WarningTip"), text("Agent_Farm_NoAddress")));
    child<QLineEdit>(*d, "edtFarmURL")->setText(QStringLiteral("http://127.0.0.1:80"));
    child<QLineEdit>(*d, "edtFarmUser")->setText(QStringLiteral("Admin"));
    messages_.clear();
    child<QPushButton>(*d, "btnDelete")->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], box(text("Agent_WarningTip"), text("Agent_Farm_NoFarmError")));
    EXPECT_EQ(d->farms().size(), 1u);

    child<QPushButton>(*d, "btnNew")->click();
    ASSERT_EQ(d->farms().size(), 2u);
    EXPECT_EQ(d->currentIndex(), 1);
    EXPECT_EQ(d->farms()[1].farm.FarmName, "New Farm2");
    EXPECT_TRUE(child<QLineEdit>(*d, "edtFarmURL")->text().isEmpty());
    child<QLineEdit>(*d, "edtFarmName")->setText(QStringLiteral("演示"));
    EXPECT_TRUE(d->farms()[1].button->text().startsWith(QStringLiteral("演示\n")));
    child<QLineEdit>(*d, "edtFarmURL")->setText(QString::fromStdString(sim.address() + "//"));
    // A token method hides the user name; back to passwords it shows again, emptied.
    auto* auth = child<QComboBox>(*d, "cmbAuthType");
    auto* user = child<QLineEdit>(*d, "edtFarmUser");
    auto* password = child<QLineEdit>(*d, "edtFarmPassword");
    auth->setCurrentIndex(2);
    EXPECT_FALSE(user->isVisible());
    EXPECT_FALSE(child<QPushButton>(*d, "btnRePWD")->isVisible());
    EXPECT_EQ(child<QLabel>(*d, "lbPassword")->text(), text("Agent_Farm_lbPIN"));
    password->setText(QStringLiteral("1234"));
    auth->setCurrentIndex(0);
    EXPECT_TRUE(user->isVisible());
    EXPECT_TRUE(password->text().isEmpty());
    user->setText(QStringLiteral("demo"));
    password->setText(QStringLiteral("Demo1234"));
    // SOCKS 4 has no password; no proxy has nothing.
    auto* proxy = child<QComboBox>(*d, "cmbProxyType");
    auto* proxyPwd = child<QLineEdit>(*d, "edtProxyPwd");
    proxy->setCurrentIndex(4);
    proxyPwd->setText(QStringLiteral("secret"));
    proxy->setCurrentIndex(3);
    EXPECT_FALSE(proxyPwd->isEnabled());
    EXPECT_TRUE(proxyPwd->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(*d, "edtProxyUser")->isEnabled());
    proxy->setCurrentIndex(0);
    EXPECT_FALSE(child<QLineEdit>(*d, "edtProxyAddress")->isEnabled());

    EXPECT_TRUE(testConnection(*d));
    EXPECT_EQ(d->farms()[1].farm.ConnTestState, 1);
    // The test says what it found, and that it did not check the password.
    EXPECT_EQ(child<QLabel>(*d, "lbTestResult")->text(), text("Agent_Farm_TestOK"));
    EXPECT_EQ(d->farms()[1].farm.FarmPort, sim.port);
    screenshot(*d, "farm-dialog-zh");

    // A third farm at a port nobody listens on fails its test; deleting it brings the
    // list back to two.
    child<QPushButton>(*d, "btnNew")->click();
    EXPECT_EQ(d->farms()[2].farm.FarmName, "New Farm3");
    child<QLineEdit>(*d, "edtFarmURL")->setText(QStringLiteral("127.0.0.1:1"));
    EXPECT_FALSE(testConnection(*d));
    EXPECT_EQ(d->farms()[2].farm.ConnTestState, 2);
    EXPECT_EQ(child<QLabel>(*d, "lbTestResult")->text(), text("Agent_ConnectError"));
    // Delete asks first; No keeps the farm.
    answer_ = false;
    child<QPushButton>(*d, "btnDelete")->click();
    EXPECT_EQ(d->farms().size(), 3u);
    EXPECT_EQ(
        messages_.back(),
        box(text("Agent_InfoTip"), text("Agent_Farm_DeleteAsk")
                                       .replace(QLatin1String("%s"), QStringLiteral("New Farm3"))));
    answer_ = true;
    child<QPushButton>(*d, "btnDelete")->click();
    ASSERT_EQ(d->farms().size(), 2u);
    EXPECT_EQ(d->currentIndex(), 0);
    d->farms()[1].button->setChecked(true);

    // Nothing was written before OK.
    std::vector<std::string> list;
    std::string autoAddress;
    EXPECT_FALSE(store_->readFarmList(list, autoAddress));
    EXPECT_TRUE(fs::is_empty(platform::dataDir()));

    child<QPushButton>(*d, "btnOK")->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    ASSERT_TRUE(store_->readFarmList(list, autoAddress));
    EXPECT_EQ(list, (std::vector<std::string>{"http://127.0.0.1:80", sim.address()}));
    // The agent had no farm: the selected one becomes the auto farm.
    EXPECT_EQ(autoAddress, sim.address());
    farm::TFarm stored;
    store_->loadFarm(stored, sim.address());
    EXPECT_EQ(stored.FarmName, "演示");
    EXPECT_EQ(stored.UserName, "demo");
    EXPECT_EQ(stored.PassWord, encoding::Md5Hex("Demo1234"));
    EXPECT_EQ(stored.Policy, "8,y,y,y,n");
    farm::TFarm first;
    store_->loadFarm(first, "http://127.0.0.1:80");
    EXPECT_EQ(first.UserName, "Admin");

    // Opened again, the password box is empty; OK keeps the stored digest.
    // The stored auto farm is selected; the agent's own farm becomes the auto farm on OK.
    d = openFarmDialog("http://127.0.0.1:80");
    EXPECT_EQ(d->currentIndex(), 1);
    EXPECT_TRUE(child<QLineEdit>(*d, "edtFarmPassword")->text().isEmpty());
    EXPECT_FALSE(child<QLineEdit>(*d, "edtFarmPassword")->placeholderText().isEmpty());
    child<QPushButton>(*d, "btnOK")->click();
    store_->loadFarm(stored, sim.address());
    EXPECT_EQ(stored.PassWord, encoding::Md5Hex("Demo1234"));
    EXPECT_EQ(stored.Policy, "8,y,y,y,n");
    EXPECT_EQ(store_->readAutoFarm().Address, "http://127.0.0.1:80");

    // Cancel after edits, a new farm and a deletion leaves every file as it was.
    const std::string before = storedFiles();
    d = openFarmDialog(sim.address());
    EXPECT_EQ(d->currentIndex(), 0);
    child<QLineEdit>(*d, "edtFarmName")->setText(QStringLiteral("changed"));
    child<QLineEdit>(*d, "edtFarmPassword")->setText(QStringLiteral("other"));
    child<QPushButton>(*d, "btnNew")->click();
    child<QPushButton>(*d, "btnDelete")->click();
    child<QPushButton>(*d, "btnCancel")->click();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(storedFiles(), before);
}

// Files that cannot be written (here the data folder is a file) are reported, and the
// dialog stays open with the user's edits.
TEST_F(Dialogs, AFailedSaveIsReported) {
    writeFile(dir_ / "not-a-folder", "x");
    farm::FarmStore broken(dir_ / "not-a-folder", platform::userSecrets());
    TfrmFarm d(broken, client_, *language_, {}, recorder());
    d.show();
    child<QLineEdit>(d, "edtFarmURL")->setText(QStringLiteral("http://127.0.0.1:80"));
    child<QPushButton>(d, "btnOK")->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], box(text("Agent_ErrorTip"), text("Agent_Farm_SaveError")));
}

// Field widths count the bytes of the gateway's code page, as loading counts them: a
// name cut in the dialog comes back from the store unchanged.
TEST_F(Dialogs, FieldsAreCutAsTheStoreCutsThem) {
    farm::setFieldCodePage(936);  // as the agent sets it at start
    auto d = openFarmDialog();
    const QString longName = QString(40, QChar(0x6F14));  // 40 Chinese characters, 80 bytes
    child<QLineEdit>(*d, "edtFarmName")->setText(longName);
    child<QLineEdit>(*d, "edtFarmURL")->setText(QStringLiteral("http://127.0.0.1:80"));
    child<QPushButton>(*d, "btnOK")->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    farm::TFarm stored;
    store_->loadFarm(stored, "http://127.0.0.1:80");
    EXPECT_EQ(QString::fromStdString(stored.FarmName), longName.left(25));
    EXPECT_EQ(d->farms()[0].farm.FarmName, stored.FarmName);
}

TEST_F(Dialogs, ScreenshotsInEnglish) {
    useLanguage("en_US.UTF-8");
    auto d = openFarmDialog();
    child<QPushButton>(*d, "btnNew")->click();
    screenshot(*d, "farm-dialog-en");
    TfrmRePwd r(*language_, recorder());
    r.setUserName(QStringLiteral("newbie"));
    r.setPolicy("8,1,1,1,0");
    r.show();
    // The rule in words, only what the policy asks for.
    EXPECT_EQ(
        child<QLabel>(r, "lbPolicy")->text(),
        QStringLiteral("The new password needs at least 8 characters (a Chinese character "
                       "counts as two), a lower-case letter, an upper-case letter, a digit."));
    screenshot(r, "password-dialog-en");
}

// A box with a short text is still wide enough for its caption and the title bar's
// buttons, so that window managers do not cut the caption.
TEST_F(Dialogs, MessageBoxesAreWideEnoughForTheirCaption) {
    for (const char* caption : {"登录失败", "客户端代理 - 服务器场连接管理 - 登录失败",
                                "Sign-in failed: the farm's gateway refused the request"}) {
        SCOPED_TRACE(caption);
        QMessageBox box(QMessageBox::Warning, QString::fromUtf8(caption), QStringLiteral("OK."));
        fitCaption(box);
        box.show();
        QApplication::processEvents();
        EXPECT_GE(box.width(), box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120);
        box.hide();
    }
}

TEST_F(Dialogs, PasswordDialogChecks) {
    struct Case {
        const char* policy;
        const char* new1;
        const char* new2;
        bool closes;
    };
    const Case cases[] = {
        {"8,1,0,1,0", "abcd1234", "abcd1234", true},
        {"8,1,0,1,0", "abc1234", "abc1234", false},
        {"8,1,0,1,0", "ABCD1234", "ABCD1234", false},
        {"8,1,0,1,0", "abcd1234", "abcd12345", false},
        {"", "x", "x", true},
        {"", "x", "y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + " " + c.new1 + " " + c.new2);
        messages_.clear();
        TfrmRePwd r(*language_, recorder());
        r.setPolicy(c.policy);
        r.show();
        child<QLineEdit>(r, "edNewPwd1")->setText(QString::fromLatin1(c.new1));
        child<QLineEdit>(r, "edNewPwd2")->setText(QString::fromLatin1(c.new2));
        child<QPushButton>(r, "btnOK")->click();
        EXPECT_EQ(r.isVisible(), !c.closes);
        EXPECT_EQ(messages_.empty(), c.closes);
        if (!c.closes) {
            // The dialog keeps what was typed.
            EXPECT_EQ(child<QLineEdit>(r, "edNewPwd1")->text(), QString::fromLatin1(c.new1));
        }
    }
    // A policy without a comma: no minimum and nothing required.
    TfrmRePwd r(*language_, recorder());
    r.setPolicy("6");
    r.show();
    EXPECT_EQ(
        child<QLabel>(r, "lbPolicy")->text(),
        text("Agent_PWD_PolicyInfo").replace(QLatin1String("%s"), text("Agent_PWD_PolicyNone")));

    // A refusal names the rules broken, not the whole policy; the length counts the
    // bytes the gateway counts (two per Chinese character).
    const struct {
        const char* policy;
        QString typed;
        QString broken;
    } refusals[] = {
        {"8,1,1,1,0", QStringLiteral("abcdefgh"),
         text("Agent_PWD_RuleUpper") + text("Agent_PWD_RuleJoin") + text("Agent_PWD_RuleDigit")},
        {"6,0,0,0,1", QStringLiteral("密码"),
         text("Agent_PWD_RuleLength").replace(QLatin1String("%d"), QStringLiteral("6"))},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.policy);
        messages_.clear();
        TfrmRePwd refusing(*language_, recorder());
        refusing.setCodePage(936);
        refusing.setPolicy(c.policy);
        refusing.show();
        child<QLineEdit>(refusing, "edNewPwd1")->setText(c.typed);
        child<QLineEdit>(refusing, "edNewPwd2")->setText(c.typed);
        child<QPushButton>(refusing, "btnOK")->click();
        EXPECT_TRUE(refusing.isVisible());
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0],
                  box(text("sWaringCaption"),
                      text("Agent_PWD_RuleBroken").replace(QLatin1String("%s"), c.broken)));
    }
    // Three bytes of GBK pass a minimum of three.
    messages_.clear();
    TfrmRePwd gbk(*language_, recorder());
    gbk.setCodePage(936);
    gbk.setPolicy("3,0,0,0,0");
    gbk.show();
    child<QLineEdit>(gbk, "edNewPwd1")->setText(QStringLiteral("密a"));
    child<QLineEdit>(gbk, "edNewPwd2")->setText(QStringLiteral("密a"));
    child<QPushButton>(gbk, "btnOK")->click();
    EXPECT_FALSE(gbk.isVisible());
    EXPECT_TRUE(messages_.empty());
}

// A gateway nobody answers for: every box says that the farm could not be reached,
// none is empty, and the dialog stays open for another try.
TEST_F(Dialogs, PasswordChangeWithoutAGatewaySaysSo) {
    farm::TFarm f;
    f.Farmprotocol = "http";
    f.FarmHost = "127.0.0.1";
    f.FarmPort = 1;
    f.UserName = "newbie";
    const std::string unreachable = box(text("Agent_ErrorTip"), text("Agent_ConnectError"));
    bool shown = false;
    whenShown<TfrmRePwd>([&](TfrmRePwd& r) {
        shown = true;
        child<QLineEdit>(r, "edOldPwd")->setText(QStringLiteral("Start123"));
        child<QLineEdit>(r, "edNewPwd1")->setText(QStringLiteral("Newpass12"));
        child<QLineEdit>(r, "edNewPwd2")->setText(QStringLiteral("Newpass12"));
        child<QPushButton>(r, "btnOK")->click();
        EXPECT_TRUE(r.isVisible());
        EXPECT_EQ(messages_.back(), unreachable);
        r.reject();
    });
    EXPECT_EQ(ChangePassword(nullptr, f, *client_, *language_, recorder()), -1);
    EXPECT_TRUE(shown);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0], box(text("Agent_WarningTip"), text("Agent_ConnectError")));
    EXPECT_EQ(messages_[1], unreachable);
}

TEST_F(Dialogs, ForcedPasswordChangeAtSignIn) {
    Farm sim(ZEP_DEMO_FARM);
    ASSERT_NE(sim.port, 0);
    farm::TFarm f;
    f.FarmName = "演示服务器群";
    f.Farmprotocol = "http";
    f.FarmHost = "127.0.0.1";
    f.FarmPort = sim.port;
    f.UserName = "newbie";
    f.DefaultAppID = farm::kNoAppId;
    ASSERT_TRUE(store_->saveFarm(f));
    ASSERT_TRUE(store_->storeAutoFarm(sim.address(), false));
    window::TfrmClientMain w(programDir_, false);
    w.show();
    auto signIn = [&](const char* password) {
        w.setCredentials(QStringLiteral("newbie"), QString::fromLatin1(password));
        QSignalSpy done(&w, &window::TfrmClientMain::signInFinished);
        w.actLoginExecute();
        if (done.empty() && !done.wait(kRequestWaitMs)) {
            ADD_FAILURE() << "the sign-in never ended";
            return false;
        }
        return done.front().front().toBool();
    };

    // First the policy and the mismatch are refused in the dialog, then the gateway
    // refuses the wrong old password: the dialog stays open with what was typed, and
    // the right old password typed into its box changes the password.
    bool shown = false;
    whenShown<TfrmRePwd>([&](TfrmRePwd& r) {
        shown = true;
        EXPECT_EQ(child<QLineEdit>(r, "edUser")->text(), QStringLiteral("newbie"));
        EXPECT_FALSE(r.policyText().isEmpty());
        screenshot(r, "password-dialog-zh");
        const size_t before = messages_.size();
        child<QLineEdit>(r, "edOldPwd")->setText(QStringLiteral("Wrong999"));
        child<QLineEdit>(r, "edNewPwd1")->setText(QStringLiteral("newpass12"));
        child<QLineEdit>(r, "edNewPwd2")->setText(QStringLiteral("newpass12"));
        child<QPushButton>(r, "btnOK")->click();
        EXPECT_TRUE(r.isVisible());
        ASSERT_EQ(messages_.size(), before + 1);
        EXPECT_EQ(messages_.back(),
                  box(text("sWaringCaption"),
                      text("Agent_PWD_RuleBroken")
                          .replace(QLatin1String("%s"), text("Agent_PWD_RuleUpper"))));
        child<QLineEdit>(r, "edNewPwd1")->setText(QStringLiteral("Newpass12"));
        child<QPushButton>(r, "btnOK")->click();
        EXPECT_TRUE(r.isVisible());
        EXPECT_EQ(messages_.back(), box(text("sWaringCaption"), text("NewPwd2Error")));
        child<QLineEdit>(r, "edNewPwd2")->setText(QStringLiteral("Newpass12"));
        child<QPushButton>(r, "btnOK")->click();
        EXPECT_TRUE(r.isVisible());
        EXPECT_TRUE(messages_.back().rfind(box(text("Agent_ErrorTip"), {}), 0) == 0)
            << messages_.back();
        EXPECT_EQ(child<QLineEdit>(r, "edNewPwd1")->text(), QStringLiteral("Newpass12"));
        child<QLineEdit>(r, "edOldPwd")->setText(QStringLiteral("Start123"));
        child<QPushButton>(r, "btnOK")->click();
        EXPECT_FALSE(r.isVisible());
    });
    EXPECT_FALSE(signIn("Start123"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(messages_.back(), box(text("Agent_InfoTip"), text("Agent_Farm_ChangePWDSucces")));
    messages_.clear();
    EXPECT_TRUE(signIn("Newpass12"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Dialogs, FarmDialogFromTheWindow) {
    Farm sim(ZEP_DEMO_FARM);
    ASSERT_NE(sim.port, 0);
    farm::TFarm f;
    f.FarmName = "demo";
    f.Farmprotocol = "http";
    f.FarmHost = "127.0.0.1";
    f.FarmPort = sim.port;
    f.UserName = "demo";
    ASSERT_TRUE(store_->saveFarm(f));
    ASSERT_TRUE(store_->storeAutoFarm(sim.address(), false));
    window::TfrmClientMain w(programDir_, false);
    w.show();
    auto* farmButton = w.findChild<QLineEdit*>(QStringLiteral("btneFarm"));
    ASSERT_NE(farmButton, nullptr);

    // Cancel after edits leaves the current farm as it was.
    whenShown<TfrmFarm>([&](TfrmFarm& d) {
        child<QLineEdit>(d, "edtFarmName")->setText(QStringLiteral("edited"));
        child<QLineEdit>(d, "edtFarmUser")->setText(QStringLiteral("someone"));
        child<QPushButton>(d, "btnCancel")->click();
    });
    farmButton->actions().constFirst()->trigger();
    EXPECT_EQ(farmButton->text(), QStringLiteral("demo"));
    EXPECT_EQ(w.currentFarm().FarmName, "demo");
    EXPECT_EQ(w.currentFarm().UserName, "demo");

    // The password change button of the farm dialog opens the password dialog for the
    // selected farm; a second farm is added and chosen.
    bool passwordShown = false;
    whenShown<TfrmFarm>([&](TfrmFarm& d) {
        whenShown<TfrmRePwd>([&](TfrmRePwd& r) {
            passwordShown = true;
            EXPECT_EQ(child<QLineEdit>(r, "edUser")->text(), QStringLiteral("demo"));
            r.reject();
        });
        child<QPushButton>(d, "btnRePWD")->click();
        child<QPushButton>(d, "btnNew")->click();
        child<QLineEdit>(d, "edtFarmName")->setText(QStringLiteral("second"));
        child<QLineEdit>(d, "edtFarmURL")->setText(QStringLiteral("http://127.0.0.1:2"));
        child<QPushButton>(d, "btnOK")->click();
    });
    farmButton->actions().constFirst()->trigger();
    EXPECT_TRUE(passwordShown);
    // While signed out the farm chosen in the dialog is the one to sign in to.
    EXPECT_EQ(farmButton->text(), QStringLiteral("second"));
    std::vector<std::string> list;
    std::string autoAddress;
    ASSERT_TRUE(store_->readFarmList(list, autoAddress));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(autoAddress, sim.address());
}

// The auto-login setup against the simulator: the farm's form becomes inputs in its
// order, the answers typed go back scrambled and encoded, and the farm holds them
// afterwards; a second opening starts from what the farm holds.
TEST_F(Dialogs, AutoLoginSetupSendsTheAnswersTyped) {
    writeFile(dir_ / "form.ini",
              "[Caption]\nFORM_ID=0\nFORM_RECT=CAPTION\nFORM_NAME=财务系统自动登录\nFORM_TYPE=0\n"
              "SEND_COM=\nORDERINDEX=0\n"
              "[Secret]\nFORM_ID=2\nFORM_RECT=ERP_PASS\nFORM_NAME=密码\nFORM_TYPE=6\n"
              "SEND_COM=\nORDERINDEX=2\n"
              "[Account]\nFORM_ID=1\nFORM_RECT=ERP_USER\nFORM_NAME=账号\nFORM_TYPE=1\n"
              "SEND_COM=\nORDERINDEX=1\n"
              "[Ledger]\nFORM_ID=3\nFORM_RECT=ERP_BOOK\nFORM_NAME=账套\nFORM_TYPE=2\n"
              "SEND_COM=总账\nORDERINDEX=3\nCONTEXTLIST=总账|应收账款|Sales\n"
              "[Remember]\nFORM_ID=4\nFORM_RECT=ERP_KEEP\nFORM_NAME=记住账套\nFORM_TYPE=3\n"
              "SEND_COM=\nORDERINDEX=4\n"
              "[Day]\nFORM_ID=5\nFORM_RECT=ERP_DAY\nFORM_NAME=会计日期\nFORM_TYPE=7\n"
              "SEND_COM=\nORDERINDEX=5\n");
    writeFile(dir_ / "farm.ini",
              "[Farm]\nName=ERP\nClientVersion=4.3.0.0\n[User:alice]\nPassword=Secret99\n"
              "[App:APP00000003]\nName=Erp\nIsAutoLogin=1\nAutoLoginForm=form.ini\n");
    Farm sim((dir_ / "farm.ini").string());
    ASSERT_NE(sim.port, 0) << sim.sim.readyLine();
    farm::TFarm farm;
    farm.Farmprotocol = "http";
    farm.FarmHost = "127.0.0.1";
    farm.FarmPort = sim.port;
    farm.UserName = "alice";
    farm.PassWord = encoding::Md5Hex("Secret99");
    // Signed in, so that the farm's form carries alice's answers afterwards.
    std::vector<gateway::TApplicationRecord> records;
    int serverCharset = 0;
    ASSERT_EQ(client_->getAppList(farm, 0, records, serverCharset).result, 0);

    const auto scramble = platform::codecParams().scramble;
    auto encoded = [&](const QString& answer) {
        return encodeAutoLoginAnswer(answer.toStdString(), codepage::kGbk, scramble);
    };
    std::string sent;
    std::vector<std::string> order;
    whenShown<TfrmAppAutoSetup>([&](TfrmAppAutoSetup& d) {
        EXPECT_EQ(d.headerCaption(), QStringLiteral("财务系统自动登录"));
        auto* user = qobject_cast<QLineEdit*>(d.inputFor(QStringLiteral("ERP_USER")));
        auto* pass = qobject_cast<QLineEdit*>(d.inputFor(QStringLiteral("ERP_PASS")));
        auto* book = qobject_cast<QComboBox*>(d.inputFor(QStringLiteral("ERP_BOOK")));
        auto* keep = qobject_cast<QCheckBox*>(d.inputFor(QStringLiteral("ERP_KEEP")));
        auto* day = qobject_cast<QDateEdit*>(d.inputFor(QStringLiteral("ERP_DAY")));
        EXPECT_EQ(d.inputFor(QStringLiteral("CAPTION")), nullptr);
        if (!user || !pass || !book || !keep || !day) {
            ADD_FAILURE() << "an input is missing or of the wrong kind";
            d.reject();
            return;
        }
        // Top to bottom in ORDERINDEX order, captions in one column.
        EXPECT_LT(user->y(), pass->y());
        EXPECT_LT(pass->y(), book->y());
        EXPECT_LT(book->y(), keep->y());
        EXPECT_LT(keep->y(), day->y());
        EXPECT_EQ(user->x(), pass->x());
        EXPECT_LE(day->geometry().bottom() + 10,
                  d.findChild<QWidget*>(QStringLiteral("NxTabSheet1"))->height());
        EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
        EXPECT_EQ(book->count(), 3);
        EXPECT_EQ(book->itemText(1), QStringLiteral("应收账款"));
        EXPECT_EQ(book->currentText(), QStringLiteral("总账")) << "the farm's answer is chosen";
        EXPECT_EQ(day->date(), QDate::currentDate());

        user->setText(QStringLiteral("张伟"));
        pass->setText(QStringLiteral("pw 1"));
        book->setCurrentIndex(1);
        keep->setChecked(true);
        day->setDate(QDate(2026, 12, 1));
        screenshot(d, "autologin-zh");
        sent = d.answersText();
        child<QPushButton>(d, "btnOK")->click();
    });
    EXPECT_EQ(SetUpAutoLogin(nullptr, farm, *client_, "APP00000003", QStringLiteral("Erp"),
                             QPixmap(), *language_, recorder()),
              0);
    EXPECT_EQ(
        messages_,
        (std::vector<std::string>{box(text("Agent_InfoTip"), text("Agent_AutoSetup_Saved"))}));
    // The posted text, byte for byte: display order, the caption field as the farm sent
    // it (empty), the check box as the language's word for checked.
    EXPECT_EQ(sent, "CAPTION=" + encoded({}) + "\nERP_USER=" + encoded(QStringLiteral("张伟")) +
                        "\nERP_PASS=" + encoded(QStringLiteral("pw 1")) +
                        "\nERP_BOOK=" + encoded(QStringLiteral("应收账款")) +
                        "\nERP_KEEP=" + encoded(text("InfoChecked")) +
                        "\nERP_DAY=" + encoded(QStringLiteral("2026-12-01")) + "\n");

    // Opened again, the dialog starts from what the farm now holds.
    whenShown<TfrmAppAutoSetup>([&](TfrmAppAutoSetup& d) {
        auto* user = qobject_cast<QLineEdit*>(d.inputFor(QStringLiteral("ERP_USER")));
        auto* book = qobject_cast<QComboBox*>(d.inputFor(QStringLiteral("ERP_BOOK")));
        auto* keep = qobject_cast<QCheckBox*>(d.inputFor(QStringLiteral("ERP_KEEP")));
        auto* day = qobject_cast<QDateEdit*>(d.inputFor(QStringLiteral("ERP_DAY")));
        if (user && book && keep && day) {
            EXPECT_EQ(user->text(), QStringLiteral("张伟"));
            EXPECT_EQ(book->currentText(), QStringLiteral("应收账款"));
            EXPECT_TRUE(keep->isChecked());
            EXPECT_EQ(day->date(), QDate(2026, 12, 1));
        } else {
            ADD_FAILURE() << "an input is missing";
        }
        child<QPushButton>(d, "BtnCancel")->click();
    });
    EXPECT_EQ(SetUpAutoLogin(nullptr, farm, *client_, "APP00000003", QStringLiteral("Erp"),
                             QPixmap(), *language_, recorder()),
              -1);
    EXPECT_EQ(messages_.size(), 1u) << "Cancel sends nothing and says nothing";
}

// A farm that cannot be reached: the dialog shows the application only, and the
// failed post is reported.
TEST_F(Dialogs, AutoLoginSetupWithoutAGatewaySaysSo) {
    farm::TFarm farm;
    farm.Farmprotocol = "http";
    farm.FarmHost = "127.0.0.1";
    farm.FarmPort = 9;
    farm.UserName = "alice";
    whenShown<TfrmAppAutoSetup>([&](TfrmAppAutoSetup& d) {
        EXPECT_EQ(d.headerCaption(), text("Agent_AutoSetup_Title"));
        EXPECT_EQ(child<QLineEdit>(d, "editName")->text(), QStringLiteral("Erp"));
        EXPECT_EQ(d.answersText(), "");
        child<QPushButton>(d, "btnOK")->click();
    });
    EXPECT_NE(SetUpAutoLogin(nullptr, farm, *client_, "APP00000003", QStringLiteral("Erp"),
                             QPixmap(), *language_, recorder()),
              0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], box(text("Agent_WarningTip"),
                                text("Agent_AutoSetup_Failed")
                                    .replace(QLatin1String("%s"), text("Agent_ConnectError"))));
}

}  // namespace
}  // namespace zep::agent::dialogs
