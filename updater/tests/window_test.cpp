// The updater's window in this process, without a display (QT_QPA_PLATFORM=offscreen),
// against a download server on loopback. The desktop is a stand-in that records what
// would be opened and which boxes would be shown. The cancel runs in Chinese (from the
// cancel button) and in English (from the header's close button) and leaves a
// screenshot of each, taken half-way, in the build folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "common/lang/LanguageStyle.h"
#include "platform/base/paths.h"
#include "testing/tempdir.h"
#include "updater/UnitMain.h"
#include "updater/tests/server.h"

namespace zep::updater {
namespace {

namespace fs = std::filesystem;
using testing::DownloadServer;
using testing::payload;
using zep::testing::readFile;

// Upper bound for every wait. qWaitFor returns false when it runs out, and the ASSERT around it
// then fails.
constexpr int kWaitMs = 60000;

// One QApplication for the whole process, built on the first call and never deleted. The
// environment variable is set before it is constructed, so Qt picks the offscreen platform. argc
// and argv are static because QApplication keeps referring to them.
QApplication& application() {
    static bool platform = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return true;
    }();
    (void)platform;
    static int argc = 1;
    static char name[] = "updater_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Both languages are read once from Resource.ini. Any id other than 1033 gets Chinese, so
// language(0) also returns the 2052 table.
const lang::UpdaterLanguage& language(int id) {
    static const lang::UpdaterLanguage chinese(fs::path(ZEP_PROGRAM_DIR) / "Resource.ini", 2052);
    static const lang::UpdaterLanguage english(fs::path(ZEP_PROGRAM_DIR) / "Resource.ini", 1033);
    return id == 1033 ? english : chinese;
}

// Expected texts come from the same resource the window reads, in Chinese unless an id is given,
// so the assertions follow the resource file and not copied strings.
QString tr(const char* key, int id = 2052) {
    return QString::fromStdString(language(id).getText(key));
}

// One message box that would have been shown, as recorded by desktop().
struct Box {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

class UpdaterWindow : public ::testing::Test {
  protected:
    // Each test touches application() first, because no widget can be created before the
    // QApplication exists.
    void SetUp() override { application(); }

    // Each callback records into a fixture vector instead of acting. ask() answers with answer_
    // and install() reports installer_, so a test must set both before the window reaches those
    // steps. The lambdas capture this, which holds because the fixture outlives every window a
    // test creates.
    TfrmDownloadMain::Desktop desktop() {
        TfrmDownloadMain::Desktop d;
        d.open = [this](const QString& what) { opened_.push_back(what); };
        d.message = [this](QWidget*, QMessageBox::Icon icon, const QString& caption,
                           const QString& text) {
            boxes_.push_back({icon, caption, text});
        };
        d.ask = [this](QWidget*, const QString&, const QString& text) {
            questions_.push_back(text);
            return answer_;
        };
        d.install = [this](const fs::path& package) {
            installed_.push_back(package);
            return installer_;
        };
        return d;
    }

    // The spy is attached before show(), so a finished signal sent once the window runs cannot
    // escape it. Each call replaces finished_, so waitForEnd() only watches the newest window.
    std::unique_ptr<TfrmDownloadMain> open(const std::string& address, fs::path target = {},
                                           int languageId = 2052, std::string farm = {}) {
        auto w = std::make_unique<TfrmDownloadMain>(language(languageId), address,
                                                    std::move(target), desktop());
        w->setLaunchFarm(std::move(farm));
        finished_ = std::make_unique<QSignalSpy>(w.get(), &TfrmDownloadMain::finished);
        w->show();
        return w;
    }

    // True as soon as finished has been emitted at least once; false after kWaitMs.
    bool waitForEnd() {
        return QTest::qWaitFor([this] { return !finished_->empty(); }, kWaitMs);
    }

    fs::path tmp() const { return platform::tempDir(); }

    // Everything the updater put in the temporary folder.
    size_t leftInTmp() const {
        // Counts only the direct entries, files and folders alike, so a leftover folder counts as
        // one whatever it holds.
        return static_cast<size_t>(std::distance(fs::directory_iterator(tmp()), {}));
    }

    std::vector<QString> opened_;
    std::vector<Box> boxes_;
    std::vector<QString> questions_;
    std::vector<fs::path> installed_;
    bool answer_ = false;
    bool installer_ = false;
    std::unique_ptr<QSignalSpy> finished_;
};

TEST_F(UpdaterWindow, CancelHalfWayOpensNothing) {
    const struct {
        int languageId;
        const char* screenshot;
        bool closeButton;  // the header's close button cancels as the button does
    } cases[] = {{2052, "updater-zh_CN.png", false}, {1033, "updater-en.png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenshot);
        opened_.clear();
        boxes_.clear();
        // A fresh server for each case. It is declared before w, so w is destroyed first, and the
        // server's destructor then releases the held half.
        DownloadServer server;
        auto w = open(server.url("/half"), {}, c.languageId);
        // The server sends exactly 100000 bytes and then holds, so the progress bar stops at
        // 100000 and the texts checked below stay stable.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w->ProgressBar1->value() >= int(DownloadServer::kHalf); }, kWaitMs));
        // The maximum comes from the declared length of 200000, not from the bytes received.
        EXPECT_EQ(w->ProgressBar1->maximum(), int(payload().size()));
        EXPECT_EQ(w->lbWork->text(), QStringLiteral("100000/200000 Bytes"));
        EXPECT_TRUE(w->lbFrom->toolTip().startsWith(tr("CD_FROM", c.languageId)));
        EXPECT_TRUE(w->lbFrom->toolTip().endsWith(QString::fromStdString(server.url("/half"))));
        // The target name comes from /half's Content-Disposition, a name with non-ASCII
        // characters.
        EXPECT_TRUE(w->lbTo->toolTip().endsWith(QStringLiteral("Zep客户端安装-4.3.0.0.deb")));
        EXPECT_EQ(w->btnCancel->text(), tr("CD_BTNCANCEL", c.languageId));
        EXPECT_EQ(w->pnlSkin->caption(), tr("CD_Title", c.languageId));

        fs::create_directories(ZEP_SCREENSHOT_DIR);
        // The grab happens while the transfer is held, so the screenshot shows the half-way state.
        EXPECT_TRUE(w->grab().save(QString::fromUtf8(ZEP_SCREENSHOT_DIR "/") +
                                   QString::fromUtf8(c.screenshot)));

        QTest::mouseClick(c.closeButton ? static_cast<QAbstractButton*>(w->sbtnClose)
                                        : static_cast<QAbstractButton*>(w->btnCancel),
                          Qt::LeftButton);
        // The finished signal is awaited before checking, because the click only starts the
        // cancel.
        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(w->cancelled());
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(opened_.empty());
        EXPECT_TRUE(boxes_.empty());
        // A part of a file is not left behind.
        EXPECT_EQ(leftInTmp(), 0u);
    }
}

TEST_F(UpdaterWindow, EachFailureTellsAndLeavesNothing) {
    // One server serves every case. The address cases that never reach it still share it, and it
    // stays up until the loop ends.
    DownloadServer server;
    // A farm on this server's own host and port, so /missing passes the farm check and fails on
    // the HTTP status. The other-farm case names a different host, so the same /setup address is
    // refused.
    const std::string farm = "zep://127.0.0.1:" + std::to_string(server.port()) + "/App";
    const struct {
        const char* name;
        std::string address;
        std::string farm;
        std::vector<QString> opened;
        std::vector<Box> boxes;
    } cases[] = {
        {"no address", "", {}, {}, {{QMessageBox::Critical, tr("CD_ERRORTITLE"), tr("CD_NORUN")}}},
        {"not a web address",
         "file:///etc/passwd",
         {},
         {},
         {{QMessageBox::Critical, tr("CD_ERRORTITLE"),
           tr("CD_ERR_ADDRESS").arg(QStringLiteral("file:///etc/passwd"))}}},
        {"another farm's address",
         server.url("/setup"),
         "zep://gw.example/App",
         {},
         {{QMessageBox::Critical, tr("CD_ERRORTITLE"),
           tr("CD_ERR_OTHERFARM")
               .arg(QString::fromStdString(server.url("/setup")),
                    QStringLiteral("zep://gw.example/App"))}}},
        {"server error",
         server.url("/missing"),
         farm,
         {},
         {{QMessageBox::Warning, tr("CD_ERRORTITLE"), tr("CD_ERR_HTTP").arg(404)}}},
        {"nobody listens",
         "http://127.0.0.1:1/Download.XGI",
         {},
         {},
         {{QMessageBox::Warning, tr("CD_ERRORTITLE"), tr("CD_ERR_CONNECT")}}},
        {"redirection",
         server.url("/moved"),
         {},
         {QString::fromStdString(server.url("/landing.html"))},
         {}},
        {"redirection to a local file",
         server.url("/moved-local"),
         {},
         {},
         {{QMessageBox::Warning, tr("CD_ERRORTITLE"), tr("CD_ERR_REDIRECT")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened_.clear();
        boxes_.clear();
        auto w = open(c.address, {}, 2052, c.farm);
        ASSERT_TRUE(waitForEnd());
        EXPECT_FALSE(w->isVisible());
        EXPECT_FALSE(w->downloaded());
        EXPECT_EQ(opened_, c.opened);
        // questions_ is never cleared here, so this checks across all cases that no failure asks
        // the user anything.
        EXPECT_TRUE(questions_.empty());
        // The sizes are asserted first, so the loop below never indexes c.boxes past its end.
        ASSERT_EQ(boxes_.size(), c.boxes.size());
        for (size_t i = 0; i < boxes_.size(); ++i) {
            EXPECT_EQ(boxes_[i].icon, c.boxes[i].icon);
            EXPECT_EQ(boxes_[i].caption, c.boxes[i].caption);
            EXPECT_EQ(boxes_[i].text, c.boxes[i].text);
        }
        EXPECT_EQ(leftInTmp(), 0u);
    }
}

// A complete file is opened only after the user's Yes; until then, and when no
// installer takes a package, the window stays and says where the file is.
TEST_F(UpdaterWindow, ACompleteFileOpensOnlyWhenTheUserSaysSo) {
    DownloadServer server;
    // An explicit target under tmp(), whose parent folder is created up front.
    const fs::path given = tmp() / "given" / "client.deb";
    fs::create_directories(given.parent_path());
    const std::string farm = "http://127.0.0.1:" + std::to_string(server.port());
    const struct {
        const char* name;
        std::string path;
        fs::path target;
        bool yes;
        bool installer;
        const char* file;  // the name the file gets
        bool opened;       // handed to the desktop's opener
        bool installed;    // handed to the software installer
        bool aptHint;      // the window shows the apt command
    } cases[] = {
        {"package, installer", "/setup", {}, true, true, "ZepSetup.deb", false, true, false},
        {"package, no installer", "/setup", {}, true, false, "ZepSetup.deb", false, false, true},
        {"package, No", "/setup", {}, false, true, "ZepSetup.deb", false, false, false},
        {"named by the path", "/plain", {}, true, true, "plain", true, false, false},
        {"the caller names it", "/setup", given, true, true, "client.deb", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened_.clear();
        boxes_.clear();
        questions_.clear();
        installed_.clear();
        // These are read by ask() and install() while the window runs, so they must be set before
        // open().
        answer_ = c.yes;
        installer_ = c.installer;
        auto w = open(server.url(c.path), c.target, 2052, farm);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !questions_.empty() || !finished_->empty(); }, kWaitMs));
        ASSERT_EQ(questions_.size(), 1u);
        const QString name = QString::fromUtf8(c.file);
        EXPECT_EQ(questions_[0], tr("CD_ASKOPEN").arg(name, QStringLiteral("127.0.0.1")));
        EXPECT_TRUE(w->downloaded());
        EXPECT_EQ(w->lbWork->text(), tr("CD_COMPLET"));
        EXPECT_EQ(w->ProgressBar1->value(), int(payload().size()));

        // lbTo's tooltip is the CD_TO text followed by the path, so cutting off that text's length
        // leaves the saved file's path.
        const fs::path where = fs::path(w->lbTo->toolTip().mid(tr("CD_TO").size()).toStdString());
        EXPECT_EQ(where.filename(), c.file);
        EXPECT_EQ(readFile(where), payload());
        if (c.target.empty()) {
            // A private folder of its own in the temporary folder.
            EXPECT_EQ(where.parent_path().parent_path(), tmp());
            // With no target, the file sits in a folder of its own directly under tmp(), with
            // exactly owner read, write and execute.
            EXPECT_EQ(fs::status(where.parent_path()).permissions() & fs::perms::mask,
                      fs::perms::owner_all);
        } else {
            EXPECT_EQ(where, c.target);
        }
        EXPECT_EQ(opened_.size(), c.opened ? 1u : 0u);
        // In "package, no installer" install() is still called once but reports false. That makes
        // installed_ hold one entry while opened() stays false and the apt hint appears.
        EXPECT_EQ(installed_.size(), c.installed || c.aptHint ? 1u : 0u);
        // For /plain, with no Content-Disposition, the file is named after the path and goes to
        // the opener instead of the installer.
        EXPECT_EQ(w->opened(), c.opened || c.installed);
        const bool stays = !(c.opened || c.installed);
        EXPECT_EQ(w->isVisible(), stays);
        if (stays) {
            EXPECT_TRUE(w->lbResult->text().contains(QString::fromStdString(where.string())));
            EXPECT_EQ(w->lbResult->text().contains(QStringLiteral("sudo apt install ./") + name),
                      c.aptHint);
            ASSERT_TRUE(w->btnCancel->isEnabled());
            // Once the download is complete, the cancel button turns into the OK button, and
            // clicking it below ends the window.
            EXPECT_EQ(w->btnCancel->text(), tr("CD_BTNOK"));
            if (c.aptHint) {
                fs::create_directories(ZEP_SCREENSHOT_DIR);
                EXPECT_TRUE(
                    w->grab().save(QString::fromUtf8(ZEP_SCREENSHOT_DIR "/updater-apt-hint.png")));
            }
            QTest::mouseClick(w->btnCancel, Qt::LeftButton);
            ASSERT_TRUE(waitForEnd());
            EXPECT_FALSE(w->isVisible());
        }
        EXPECT_TRUE(boxes_.empty());
        // With a caller's target only the file is removed and the given folder stays; otherwise
        // the whole private folder goes.
        fs::remove_all(c.target.empty() ? where.parent_path() : where);
    }
}

}  // namespace
}  // namespace zep::updater
