// The real main window on a real X server (Xvfb) under a real window manager
// (openbox), driven by a real pointer (xdotool):
//   - edge docking: a drag by the window's frame towards the top edge docks the window
//     there and keeps it above other windows, the pointer leaving slides it up out of
//     sight but for a strip, and the pointer touching that strip brings it back; the
//     same without a window manager;
//   - drag-out: an application icon dragged onto a window that takes files drops the
//     application's shortcut file.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/dialogs/UnitBoard.h"
#include "agent/dialogs/UnitFarm.h"
#include "agent/dialogs/UnitRePWD.h"
#include "agent/dialogs/dialogkit.h"
#include "agent/window/UnitAppsManager.h"
#include "agent/window/UnitClientMain.h"
#include "agent/window/ZnHideForm.h"
#include "common/farm/address.h"
#include "common/farm/store.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "platform/secrets/secrets.h"
#include "testing/farmsim.h"
#include "testing/process.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace zep::agent::window {
namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;
using zep::testing::EnvVars;
using zep::testing::findProgram;
using zep::testing::missingPrograms;
using zep::testing::runProgram;
using zep::testing::TempDir;
using zep::testing::XServer;

const std::string kXdotool = findProgram("xdotool");
const std::string kXprop = findProgram("xprop");
const std::string kXwininfo = findProgram("xwininfo");

constexpr int kWaitMs = 10000;

class DockOnX : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string missing =
            missingPrograms({"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"});
        if (!missing.empty()) {
            setupError_ = "not installed (scripts/bootstrap installs them): " + missing;
            return;
        }
        dir_ = new TempDir;
        x_ = new XServer;
        if (!x_->running()) {
            setupError_ = "Xvfb did not start";
            return;
        }
        display_ = x_->display();
        const TempDir& dir = *dir_;
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(dir / "program");
        for (const char* f :
             {"Resource.ini", "Language.ini", "Language_zh_TW.ini", "Language_en.ini"}) {
            fs::copy_file(fs::path(ZEP_PROGRAM_DIR) / f, dir / "program" / f);
        }
        for (const auto& [name, value] : EnvVars{{"DISPLAY", display_},
                                                 {"QT_QPA_PLATFORM", "xcb"},
                                                 {"LANG", "en_US.UTF-8"},
                                                 {"HOME", dir.path().string()},
                                                 {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                                                 {"XDG_DATA_HOME", (dir / "data").string()},
                                                 {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                 {"ZEP_SETTINGS_DIR", (dir / "settings").string()},
                                                 {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (!x_->startWindowManager()) {
            setupError_ = "openbox did not claim the display";
            return;
        }
        static int argc = 1;
        static char name[] = "agent_dock_x_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }

    static void TearDownTestSuite() {
        // Qt lets go of the X server before the server goes.
        delete app_;
        app_ = nullptr;
        delete x_;
        delete dir_;
    }

    void SetUp() override { ASSERT_NE(app_, nullptr) << setupError_; }

    void pointer(const std::vector<std::string>& commands) {
        std::vector<std::string> argv{kXdotool};
        argv.insert(argv.end(), commands.begin(), commands.end());
        const auto r = runProgram(argv, {}, {{"DISPLAY", display_}}, 30);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Where the X server has the window (what the user sees), not what Qt believes.
    static QPoint serverPosition(const QWidget& w) {
        const std::string info =
            runProgram({kXwininfo, "-display", display_, "-id", std::to_string(w.winId())}).out;
        auto value = [&](const std::string& key) {
            const size_t at = info.find(key);
            return at == std::string::npos ? -100000 : std::stoi(info.substr(at + key.size()));
        };
        return QPoint(value("Absolute upper-left X:"), value("Absolute upper-left Y:"));
    }

    void dragDockSlideAndShow(bool managed, const std::string& shots);

    // The whole X screen, for people to look at.
    static void shoot(const std::string& name) {
        QApplication::processEvents();
        fs::create_directories(ZEP_SCREENSHOT_DIR);
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString::fromStdString(std::string(ZEP_SCREENSHOT_DIR) + "/" + name + ".png"));
    }

    static bool above(const QWidget& w) {
        return runProgram({kXprop, "-display", display_, "-id", std::to_string(w.winId()),
                           "_NET_WM_STATE"})
                   .out.find("_NET_WM_STATE_ABOVE") != std::string::npos;
    }

    static inline TempDir* dir_ = nullptr;
    static inline XServer* x_ = nullptr;
    static inline QApplication* app_ = nullptr;
    static inline std::string setupError_;
    static inline std::string display_;
};

// The whole round: drag by the frame up to the top edge, leave, touch the strip, show.
// `managed`: a window manager runs (it keeps docked windows above the others).
void DockOnX::dragDockSlideAndShow(bool managed, const std::string& shots) {
    TfrmClientMain w(dir_->path() / "program", false);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kWaitMs));
    w.move(400, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverPosition(w) == QPoint(400, 300); }, kWaitMs));
    EXPECT_FALSE(above(w));

    // Grab the frame above the screen area and drag up in steps.
    const int x = 400 + 220, y = 300 + 10;
    std::vector<std::string> drag{"mousemove", std::to_string(x), std::to_string(y), "mousedown",
                                  "1"};
    for (int step = 1; step <= 30; ++step) {
        drag.insert(drag.end(), {"mousemove", std::to_string(x - step),
                                 std::to_string(y - 10 * step), "sleep", "0.01"});
    }
    drag.insert(drag.end(), {"mouseup", "1"});
    pointer(drag);
    TZnHideForm& dock = w.dockHelper();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock.DockPos() == dpTop; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverPosition(w) == QPoint(370, 0); }, kWaitMs))
        << serverPosition(w).x() << "," << serverPosition(w).y();
    EXPECT_TRUE(w.staysOnTop());
    if (managed) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return above(w); }, kWaitMs)) << "docked stays on top";
    }
    shoot(shots + "-docked");

    // The pointer leaves: the window slides up, three pixels stay on the screen. A
    // window manager may keep more of the window on the screen than asked for (openbox
    // keeps a tenth); the window's shape then leaves just the strip at the edge.
    pointer({"mousemove", "900", "700"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock.isFormHidden(); }, kWaitMs));
    QRect shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QApplication::processEvents();
            shown = w.mask().boundingRect().translated(serverPosition(w));
            return serverPosition(w).y() < 0 && shown == QRect(370, 0, 440, 3);
        },
        kWaitMs))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
        << " window at " << serverPosition(w).y();
    if (!managed) {
        EXPECT_EQ(serverPosition(w), QPoint(370, 3 - 362)) << "nobody holds it back";
    }
    shoot(shots + "-hidden");
    // What stays on the screen is painted in the accent colour, not a few pixels of
    // dark frame.
    auto* strip = w.findChild<QWidget*>(QStringLiteral("edgeStrip"));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->geometry(), w.mask().boundingRect());
    // The pointer touches the strip: back at the top.
    pointer({"mousemove", "600", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverPosition(w) == QPoint(370, 0); }, kWaitMs))
        << serverPosition(w).x() << "," << serverPosition(w).y();
    EXPECT_FALSE(dock.isFormHidden());
    EXPECT_EQ(w.mask().boundingRect(), w.rect()) << "its own rounded shape again";
    EXPECT_FALSE(strip->isVisible());

    // Shown through the action: no longer above other windows.
    w.actShowWinExecute();
    EXPECT_FALSE(w.staysOnTop());
    if (managed) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !above(w); }, kWaitMs));
    }
    w.close();
}

TEST_F(DockOnX, UnderOpenbox) {
    dragDockSlideAndShow(true, "dock-openbox");
}

// A window that takes dropped files, like a file manager's.
class DropTarget : public QWidget {
  public:
    DropTarget() : QWidget(nullptr, Qt::FramelessWindowHint) { setAcceptDrops(true); }
    QList<QUrl> dropped;

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) {
            e->acceptProposedAction();
        }
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        dropped = e->mimeData()->urls();
        e->acceptProposedAction();
    }
};

TEST_F(DockOnX, AnIconDraggedOntoAFileWindowDropsItsShortcut) {
    zep::testing::FarmSim sim({.config = ZEP_DEMO_FARM, .extra = {"--gateway-port", "0"}});
    const std::string ready = sim.readyLine();
    const size_t at = ready.find("gateway=127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << ready;
    {
        farm::FarmStore store(platform::dataDir(), platform::userSecrets());
        farm::TFarm f;
        f.FarmName = "Demo";
        f.Farmprotocol = "http";
        f.FarmHost = "127.0.0.1";
        f.FarmPort = sim.gatewayPort();
        ASSERT_TRUE(store.saveFarm(f));
        ASSERT_TRUE(store.storeAutoFarm(farm::FarmAddress(f), false));
    }
    TfrmClientMain w(dir_->path() / "program", false);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kWaitMs));
    w.move(100, 100);
    w.setCredentials(QStringLiteral("demo"), QStringLiteral("Demo1234"));
    QSignalSpy signedIn(&w, &TfrmClientMain::signInFinished);
    w.actLoginExecute();
    ASSERT_TRUE(signedIn.wait(60000));
    ASSERT_TRUE(signedIn.front().front().toBool());
    w.TimerInfoTimer();
    w.board().hide();

    DropTarget target;
    target.resize(300, 200);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target, kWaitMs));
    target.move(700, 400);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return serverPosition(target) == QPoint(700, 400); }, kWaitMs));

    // The first application shown on the desktop (not a folder).
    TQvtApplication* entry = nullptr;
    for (const auto& e : w.catalogue().entries()) {
        if (e->isShown() && !e->record().IsFolder) {
            entry = e.get();
            break;
        }
    }
    ASSERT_NE(entry, nullptr);
    const QPoint from = entry->picture()->mapToGlobal(entry->picture()->rect().center());
    std::vector<std::string> drag{
        kXdotool,    "mousemove", std::to_string(from.x()), std::to_string(from.y()),
        "mousedown", "1"};
    for (int step = 1; step <= 20; ++step) {
        drag.insert(drag.end(),
                    {"mousemove", std::to_string(from.x() + (850 - from.x()) * step / 20),
                     std::to_string(from.y() + (500 - from.y()) * step / 20), "sleep", "0.05"});
    }
    drag.insert(drag.end(), {"mouseup", "1"});
    // The drag runs its own event loop while the pointer moves: xdotool runs beside it.
    ChildProcess pointerProcess(drag, {{"DISPLAY", display_}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target.dropped.isEmpty(); }, 30000));
    ASSERT_EQ(target.dropped.size(), 1);
    const fs::path shortcut = target.dropped.front().toLocalFile().toStdString();
    EXPECT_EQ(shortcut.extension(), ".desktop");
    EXPECT_TRUE(fs::exists(shortcut)) << shortcut;
    w.close();
}

// Runs after the tests above: the window manager is stopped for it.
// The texts that do not wrap: which of them the control cuts off (its text wider than
// the room it has), by control name.
std::vector<std::string> clippedTexts(QWidget& top) {
    std::vector<std::string> clipped;
    for (QLabel* l : top.findChildren<QLabel*>()) {
        if (l->isVisibleTo(&top) && !l->wordWrap() && !l->text().isEmpty() &&
            l->pixmap().isNull() &&
            l->fontMetrics().horizontalAdvance(l->text()) > l->contentsRect().width()) {
            clipped.push_back(l->objectName().toStdString() + ": " + l->text().toStdString());
        }
    }
    for (QPushButton* b : top.findChildren<QPushButton*>()) {
        // A push button's frame takes about 6 pixels on each side.
        if (b->isVisibleTo(&top) &&
            b->fontMetrics().horizontalAdvance(b->text()) > b->width() - 12) {
            clipped.push_back(b->objectName().toStdString() + ": " + b->text().toStdString());
        }
    }
    for (QComboBox* c : top.findChildren<QComboBox*>()) {
        // The arrow takes about 24 pixels.
        if (c->isVisibleTo(&top) &&
            c->fontMetrics().horizontalAdvance(c->currentText()) > c->width() - 30) {
            clipped.push_back(c->objectName().toStdString() + ": " +
                              c->currentText().toStdString());
        }
    }
    return clipped;
}

// The signed-out window, the farm dialog and the password change on a real X server
// with its fonts, in Chinese and in English: no text is cut off. The screen shots are
// left for people to look at.
TEST_F(DockOnX, NoTextIsCutOffInChineseOrEnglish) {
    for (const char* lang : {"zh_CN.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(lang);
        setenv("LANG", lang, 1);
        const std::string tag = std::string(lang).substr(0, 2);
        TfrmClientMain w(dir_->path() / "program", false);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kWaitMs));
        EXPECT_EQ(clippedTexts(w), std::vector<std::string>{});
        farm::FarmStore store(platform::dataDir(), platform::userSecrets());
        auto client = std::make_shared<TProxyClient>(platform::systemLanguageId(), 936);
        dialogs::TfrmFarm farms(store, client, w.language(), {}, dialogs::standardMessages());
        farms.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&farms, kWaitMs));
        EXPECT_EQ(clippedTexts(farms), std::vector<std::string>{});
        shoot("texts-farm-dialog-" + tag);
        farms.close();
        dialogs::TfrmRePwd password(w.language(), dialogs::standardMessages());
        password.setPolicy("8,1,1,1,0");
        password.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&password, kWaitMs));
        EXPECT_EQ(clippedTexts(password), std::vector<std::string>{});
        shoot("texts-password-" + tag);
        password.close();
        w.close();
    }
    setenv("LANG", "en_US.UTF-8", 1);
}

// Icon captions and a message box on a real X server with its fonts and openbox, in
// Chinese: captions keep whole lines within their labels, and the box is wide enough
// for its caption. The screen shots are left for people to look at.
TEST_F(DockOnX, CaptionsAndBoxTitlesShowWhole) {
    setenv("LANG", "zh_CN.UTF-8", 1);
    const fs::path config = dir_->path() / "names.ini";
    zep::testing::writeFile(config,
                            "[Farm]\nName=Names\nClientVersion=4.3.0.0\n[User:demo]\n"
                            "Password=Demo1234\n[App:APP00000001]\nName=Remote Desktop 远程桌面\n"
                            "[App:APP00000002]\nName=PDF 阅读器\n"
                            "[App:APP00000003]\nName=财务报表与预算管理系统二零二六版\n"
                            "[App:APP00000004]\nName=Microsoft Office Excel\n");
    zep::testing::FarmSim sim({.config = config.string(), .extra = {"--gateway-port", "0"}});
    ASSERT_TRUE(sim.ready());
    {
        farm::FarmStore store(platform::dataDir(), platform::userSecrets());
        farm::TFarm f;
        f.FarmName = "Names";
        f.Farmprotocol = "http";
        f.FarmHost = "127.0.0.1";
        f.FarmPort = sim.gatewayPort();
        ASSERT_TRUE(store.saveFarm(f));
        ASSERT_TRUE(store.storeAutoFarm(farm::FarmAddress(f), false));
    }
    TfrmClientMain w(dir_->path() / "program", false);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kWaitMs));
    w.move(100, 100);
    w.setCredentials(QStringLiteral("demo"), QStringLiteral("Demo1234"));
    QSignalSpy signedIn(&w, &TfrmClientMain::signInFinished);
    w.actLoginExecute();
    ASSERT_TRUE(signedIn.wait(60000));
    ASSERT_TRUE(signedIn.front().front().toBool());
    w.TimerInfoTimer();
    w.board().hide();
    for (const auto& e : w.catalogue().entries()) {
        SCOPED_TRACE(e->record().Name);
        QLabel* label = e->label();
        const QFontMetrics metrics(label->font());
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        EXPECT_LE(metrics.lineSpacing() * lines.size(), label->height());
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
        }
    }
    shoot("icon-labels-x-zh");

    QMessageBox box(QMessageBox::Warning, w.text("Agent_LoginErrCaption"),
                    w.text("Agent_ErrorTip"));
    dialogs::fitCaption(box);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, kWaitMs));
    EXPECT_GE(box.width(), box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120);
    shoot("box-title-x-zh");
    box.close();
    w.close();
    setenv("LANG", "en_US.UTF-8", 1);
}

TEST_F(DockOnX, WithoutAWindowManager) {
    x_->stopWindowManager();
    dragDockSlideAndShow(false, "dock-nowm");
}

}  // namespace
}  // namespace zep::agent::window
