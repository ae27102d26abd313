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

constexpr int kWaitMs = 60000;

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

const lang::UpdaterLanguage& language(int id) {
    static const lang::UpdaterLanguage chinese(fs::path(ZEP_PROGRAM_DIR) / "Resource.ini", 2052);
    static const lang::UpdaterLanguage english(fs::path(ZEP_PROGRAM_DIR) / "Resource.ini", 1033);
    return id == 1033 ? english : chinese;
}

QString tr(const char* key, int id = 2052) {
    return QString::fromStdString(language(id).getText(key));
}

struct Box {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

class UpdaterWindow : public ::testing::Test {
  protected:
    void SetUp() override { application(); }

    TfrmDownloadMain::Desktop desktop() {
        TfrmDownloadMain::Desktop d;
        d.open = [this](const QString& what) { opened_.push_back(what); };
        d.message = [this](QWidget*, QMessageBox::Icon icon, const QString& caption,
                           const QString& text) {
            boxes_.push_back({icon, caption, text});
        };
        return d;
    }

    std::unique_ptr<TfrmDownloadMain> open(const std::string& address, fs::path target = {},
                                           int languageId = 2052) {
        auto w = std::make_unique<TfrmDownloadMain>(language(languageId), address,
                                                    std::move(target), desktop());
        finished_ = std::make_unique<QSignalSpy>(w.get(), &TfrmDownloadMain::finished);
        w->show();
        return w;
    }

    bool waitForEnd() {
        return QTest::qWaitFor([this] { return !finished_->empty(); }, kWaitMs);
    }

    fs::path tmp() const { return platform::tempDir(); }

    std::vector<QString> opened_;
    std::vector<Box> boxes_;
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
        DownloadServer server;
        auto w = open(server.url("/half"), {}, c.languageId);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w->ProgressBar1->value() >= int(DownloadServer::kHalf); }, kWaitMs));
        EXPECT_EQ(w->ProgressBar1->maximum(), int(payload().size()));
        EXPECT_EQ(w->lbWork->text(), QStringLiteral("100000/200000 Bytes"));
        EXPECT_TRUE(w->lbFrom->toolTip().startsWith(tr("CD_FROM", c.languageId)));
        EXPECT_TRUE(w->lbFrom->toolTip().endsWith(QString::fromStdString(server.url("/half"))));
        EXPECT_TRUE(w->lbTo->toolTip().endsWith(QStringLiteral("Zep客户端安装-4.3.0.0.deb")));
        EXPECT_EQ(w->btnCancel->text(), tr("CD_BTNCANCEL", c.languageId));
        EXPECT_EQ(w->pnlSkin->caption(), tr("CD_Title", c.languageId));

        fs::create_directories(ZEP_SCREENSHOT_DIR);
        EXPECT_TRUE(w->grab().save(QString::fromUtf8(ZEP_SCREENSHOT_DIR "/") +
                                   QString::fromUtf8(c.screenshot)));

        QTest::mouseClick(c.closeButton ? static_cast<QAbstractButton*>(w->sbtnClose)
                                        : static_cast<QAbstractButton*>(w->btnCancel),
                          Qt::LeftButton);
        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(w->cancelled());
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(opened_.empty());
        EXPECT_TRUE(boxes_.empty());
        // What had arrived stays, under the name the server gave.
        EXPECT_GE(fs::file_size(tmp() / "Zep客户端安装-4.3.0.0.deb"), DownloadServer::kHalf);
    }
}

TEST_F(UpdaterWindow, EachOutcomeOpensOrTells) {
    DownloadServer server;
    const fs::path given = tmp() / "given" / "client.deb";
    fs::create_directories(given.parent_path());
    const struct {
        const char* name;
        std::string address;
        fs::path target;
        std::vector<QString> opened;
        std::vector<Box> boxes;
        fs::path file;  // where the payload must be, when it must
    } cases[] = {
        {"server names the file",
         server.url("/setup"),
         {},
         {QString::fromStdString((tmp() / "ZepSetup.deb").string())},
         {},
         tmp() / "ZepSetup.deb"},
        {"the caller names the file",
         server.url("/setup"),
         given,
         {QString::fromStdString(given.string())},
         {},
         given},
        {"nobody names the file", server.url("/plain"), {}, {}, {}, {}},
        {"no address",
         "",
         {},
         {},
         {{QMessageBox::Critical, tr("CD_ERRORTITLE"), tr("CD_NORUN")}},
         {}},
        {"server error",
         server.url("/missing"),
         {},
         {},
         {{QMessageBox::Warning, tr("CD_ERRORTITLE"), tr("CD_ERR_HTTP").arg(404)}},
         {}},
        {"nobody listens",
         "http://127.0.0.1:1/Download.XGI",
         {},
         {},
         {{QMessageBox::Warning, tr("CD_ERRORTITLE"), tr("CD_ERR_CONNECT")}},
         {}},
        {"redirection",
         server.url("/moved"),
         {},
         {QString::fromStdString(server.url("/landing.html"))},
         {},
         {}},
        {"redirection to a local file",
         server.url("/moved-local"),
         {},
         {},
         {{QMessageBox::Warning, tr("CD_ERRORTITLE"), tr("CD_ERR_REDIRECT")}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened_.clear();
        boxes_.clear();
        auto w = open(c.address, c.target);
        ASSERT_TRUE(waitForEnd());
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(opened_, c.opened);
        ASSERT_EQ(boxes_.size(), c.boxes.size());
        for (size_t i = 0; i < boxes_.size(); ++i) {
            EXPECT_EQ(boxes_[i].icon, c.boxes[i].icon);
            EXPECT_EQ(boxes_[i].caption, c.boxes[i].caption);
            EXPECT_EQ(boxes_[i].text, c.boxes[i].text);
        }
        EXPECT_EQ(w->opened(), !c.file.empty());
        if (!c.file.empty()) {
            EXPECT_EQ(readFile(c.file), payload());
            // The completion step's texts, just before the window closed.
            EXPECT_EQ(w->btnCancel->text(), tr("CD_BTNOK"));
            EXPECT_FALSE(w->btnCancel->isEnabled());
            EXPECT_EQ(w->lbWork->text(), tr("CD_COMPLET"));
            EXPECT_EQ(w->ProgressBar1->maximum(), int(payload().size()));
            EXPECT_EQ(w->ProgressBar1->value(), int(payload().size()));
        }
    }
    // Without a name the file keeps its temporary one and nothing else is left.
    size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(tmp())) {
        if (entry.path().filename().string().rfind("ZepDownload-", 0) == 0 &&
            entry.file_size() == payload().size()) {
            ++temporaries;
        }
    }
    EXPECT_EQ(temporaries, 1u);
}

}  // namespace
}  // namespace zep::updater
