// The print link's progress window on a private X server with a window manager (Xvfb
// and openbox): where it stands with and without the print service's window, the texts
// of a transfer, and the failure a user sees when a job cannot be written, both for the
// window alone and inside the library as ZepClient loads it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <filesystem>
#include <string>

#include "common/encoding/channel_base64.h"
#include "common/lang/LanguageStyle.h"
#include "common/link/zeplink.h"
#include "common/print/jobrecord.h"
#include "platform/base/paths.h"
#include "platform/desktop/desktop.h"
#include "printlink/UnitProgress.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace fs = std::filesystem;

namespace zep::printlink {
namespace {

using platform::desktop::desktop;

// Every test runs against one Xvfb display with openbox. A failed start leaves app_ null with
// setupError_ set, and SetUp turns that into a failure of each test rather than a crash.
class ProgressOnX : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A 1024 by 768 screen at 24 bits of colour depth.
        server_ = new testing::XServer("1024x768x24");
        if (!server_->running()) {
            setupError_ = "Xvfb did not start";
            return;
        }
        if (!server_->startWindowManager()) {
            setupError_ = "openbox did not start";
            return;
        }
        server_->exportDisplay();
        // Set before QApplication is made, because Qt picks its platform plugin while the
        // application is constructed.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "printlink_progress_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        // The simplified Chinese texts, as an installation in that language shows them.
        language_ = new lang::TLanguageStyle(lang::TLanguageStyle::fromTexts(
            lang::LanguageMember::PrintLink, ZEP_LANG_DIR,
            "[DefaultLanguage]\nLG=zh\n[zh]\nIniPath=Language.ini\n",
            testing::readFile(fs::path(ZEP_LANG_DIR) / "Language.ini"), 2052));
    }
    // The application goes before the X server it is connected to.
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(app_, nullptr) << setupError_; }

    // Texts come from the simplified Chinese language style, in a 9 point font.
    static ProgressLook look() {
        ProgressLook look;
        look.text = [](std::string_view key) { return language_->getText(key); };
        look.font.setPointSize(9);
        return look;
    }
    static QString text(const char* key) { return QString::fromStdString(language_->getText(key)); }

    // Runs the event loop until the condition holds; false after a generous bound (a
    // loaded machine, not a timing check).
    template <class Condition>
    static bool becomes(Condition condition) {
        // Sixty seconds; a condition that never holds fails the caller's assertion instead of
        // hanging the test.
        const QDeadlineTimer deadline(60000);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            // Events are handled between checks so that the window manager's moves and maps reach
            // the widgets; the sleep keeps the loop from spinning.
            QApplication::processEvents();
            QThread::msleep(10);
        }
        return true;
    }

    // A missing label gives a "<no name>" text, so a failing comparison names the absent field
    // instead of dereferencing null.
    static QString label(const QWidget& window, const char* name) {
        const auto* field = window.findChild<QLabel*>(QString::fromLatin1(name));
        return field != nullptr ? field->text()
                                : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
    }

    static std::string describe(const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    }

    // grabWindow(0) takes the whole screen, so window manager frames and any print service window
    // are in the picture.
    static void screenshot(const char* name) {
        fs::create_directories(ZEP_SCREENSHOT_DIR);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString::fromUtf8(ZEP_SCREENSHOT_DIR "/") + QString::fromLatin1(name)));
    }

    // Set once in SetUpTestSuite and shared by every test.
    static inline std::string setupError_;
    static inline testing::XServer* server_ = nullptr;
    static inline QApplication* app_ = nullptr;
    static inline lang::TLanguageStyle* language_ = nullptr;
};

TEST_F(ProgressOnX, StandsAboveThePrintServiceWindowElseInTheWorkAreaCorner) {
    TfrmProgress window(look());
    // The bottom right of the work area, one pixel in from its right and bottom edges: with a 0,0
    // 1024x768 work area the window's top left is 1024-kWidth-1, 768-kHeight-1.
    const QPoint corner = [&] {
        const QRect area = desktop().workArea(window);
        return QPoint(area.x() + area.width() - TfrmProgress::kWidth - 1,
                      area.y() + area.height() - TfrmProgress::kHeight - 1);
    }();

    // No print service window is on screen yet, so the window must go to the corner.
    window.Start(1000);
    ASSERT_TRUE(becomes([&] {
        return window.isVisible() && window.geometry().topLeft() == corner;
    })) << "at "
        << window.geometry().x() << "," << window.geometry().y();
    EXPECT_EQ(window.size(), QSize(TfrmProgress::kWidth, TfrmProgress::kHeight));

    // The print service's window, decorated by the window manager.
    QWidget host;
    host.setWindowTitle(QString::fromLatin1(kPrintHostWindowTitle));
    host.setGeometry(200, 400, 420, 240);
    host.show();
    // Waits until the window manager has framed the window, so frame and client geometry differ,
    // and the desktop reports the frame rather than the client area.
    ASSERT_TRUE(becomes([&] {
        const std::optional<QRect> found = desktop().shownWindowTitled(kPrintHostWindowTitle);
        return found && *found == host.frameGeometry() && host.frameGeometry() != host.geometry();
    })) << "frame "
        << host.frameGeometry().x() << "," << host.frameGeometry().y();
    const QRect frame = host.frameGeometry();
    // Lookup is by title; windows under other titles are not reported.
    EXPECT_FALSE(desktop().shownWindowTitled("ZepPrintHost_Main2"));
    EXPECT_FALSE(desktop().shownWindowTitled("ZepPrintHost_Mai"));

    // A new job goes directly above it: same left edge, one pixel between them.
    window.Start(2000);
    // One pixel between the two: with a frame top of 380, the window's top would be 379-kHeight.
    const QPoint above(frame.left(), frame.top() - 1 - TfrmProgress::kHeight);
    EXPECT_TRUE(becomes([&] { return window.geometry().topLeft() == above; }))
        << "at " << window.geometry().x() << "," << window.geometry().y();
    screenshot("printlink-progress-above-printhost.png");

    // Hidden (unmapped), the service's window no longer counts.
    host.hide();
    // Waits until the desktop no longer reports the unmapped window.
    ASSERT_TRUE(becomes([&] { return !desktop().shownWindowTitled(kPrintHostWindowTitle); }));
    // Finished places the window again, and with no print service window shown it goes back to the
    // corner.
    window.Finished();
    EXPECT_TRUE(becomes([&] { return window.geometry().topLeft() == corner; }))
        << "at " << window.geometry().x() << "," << window.geometry().y();
}

TEST_F(ProgressOnX, ShowsTheTransferAndAFailure) {
    TfrmProgress window(look());
    // The transfer bar, found by its object name.
    const auto* bar = window.findChild<QProgressBar*>(QStringLiteral("pbRecData"));
    ASSERT_NE(bar, nullptr);
    // Labels show the Chinese texts as soon as the window is built, before any Start.
    EXPECT_EQ(label(window, "Label1"), QStringLiteral("任务："));
    EXPECT_EQ(label(window, "Label4"), QStringLiteral("预计时间："));

    // Compressing: the indeterminate display.
    window.Start(-1);
    EXPECT_EQ(label(window, "lblInfo"), text("Print_Zip"));
    EXPECT_EQ(label(window, "lblTransTime"), QStringLiteral("00:00:00"));
    // The indeterminate display is a bar at 1 of 100.
    EXPECT_EQ(bar->value(), 1);
    EXPECT_EQ(bar->maximum(), 100);

    // Transfer: nothing received yet gives no estimate; then rate and estimate.
    window.Start(4000);
    EXPECT_EQ(label(window, "lblInfo"), text("Print_Transing"));
    window.Progress(0);
    EXPECT_EQ(label(window, "lblTransAllTimes"), QString());
    window.Progress(1000);
    // The bar's maximum is the size given to Start, and its value is the bytes reported so far.
    EXPECT_EQ(bar->maximum(), 4000);
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_EQ(label(window, "lblRate"), QStringLiteral("1000 B/S"));
    EXPECT_EQ(label(window, "lblTransAllTimes"), QStringLiteral("00:00:00"));

    // A job that could not be written: the failure text, shown and kept.
    window.Failed("the disk is full");
    // Needs a real failure text, since two empty texts would compare equal.
    ASSERT_FALSE(text("Print_Failed").isEmpty());
    EXPECT_EQ(label(window, "lblInfo"), text("Print_Failed"));
    // The screenshot waits until the window is mapped and exposed, so the grab shows it.
    ASSERT_TRUE(becomes([&] {
        return window.isVisible() && window.windowHandle() != nullptr &&
               window.windowHandle()->isExposed();
    }));
    // One more pass over events lets the window paint before the grab.
    QApplication::processEvents();
    screenshot("printlink-progress-failed.png");
    // A click puts it away.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the widget, with no window manager in the way; a press on the failure
    // window hides it.
    QApplication::sendEvent(&window, &press);
    EXPECT_FALSE(window.isVisible());
}

// An empty send function for the entry, which refuses a null one.
void sendNothing(const char16_t*, uint32_t, const char16_t*, uint32_t) {}

// Loads the library into this process, where a QApplication already exists, so the link makes a
// real progress window.
TEST_F(ProgressOnX, TheLoadedLibraryShowsAJobItCannotWrite) {
    fs::create_directories(platform::configDir());
    // Written before dlopen, so the entry's log has every category on and the exception is logged.
    testing::writeFile(platform::configDir() / "debug.ini", "[Debug]\nZepPrintLink=ALL\n");
    void* handle = ::dlopen(ZEP_PRINTLINK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<decltype(&ZepPrintLinkLoad)>(::dlsym(handle, "ZepPrintLinkLoad"));
    ASSERT_NE(entry, nullptr);
    ZepLinkReceive receive = nullptr;
    ASSERT_EQ(entry(nullptr, &sendNothing, &receive), 0);
    ASSERT_NE(receive, nullptr);

    // The job folder's name is taken by a file: the folder cannot be made.
    const testing::TempDir tmp;
    // A regular file named vpdf stands where the job folder would be made.
    testing::writeFile(tmp.path() / "vpdf", "not a folder");
    // TMPDIR is saved here and restored after the two messages, so only they see the blocked
    // folder.
    const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // The paper message announces 8 bytes, the length of "%PDF-1.4", and the state 3 message
    // carries all of them, so only the blocked folder makes the job fail.
    for (const auto& [state, data] : {std::pair<int, std::string>{4, "A4"}, {3, "%PDF-1.4"}}) {
        const std::string text =
            encoding::ChannelBase64Encode(print::writePrintJobRecord(8, "job.pdf", state, 1, data));
        receive(nullptr, u"CSML", 4, text.data(), static_cast<uint32_t>(text.size()));
    }
    ::setenv("TMPDIR", saved.c_str(), 1);

    // The link's window is found among top-level widgets by its object name; if several match, the
    // last one wins.
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("frmProgress")) {
            window = top;
        }
    }
    ASSERT_NE(window, nullptr) << "the library made no progress window";
    const QString failed =
        QString::fromStdString(loadProgressLook().text("Print_Failed"));  // this folder's language
    ASSERT_FALSE(failed.isEmpty());
    // The window must show the failure text of the library's own language, not that of this
    // suite's language style.
    EXPECT_EQ(label(*window, "lblInfo"), failed);
    EXPECT_TRUE(becomes([&] { return window->isVisible(); }));
    // The file standing in the folder's place is left as it was.
    EXPECT_EQ(fs::status(tmp.path() / "vpdf").type(), fs::file_type::regular);
    const std::string log = testing::readFile(platform::stateDir() / "ZepPrintLinkDll.log");
    EXPECT_NE(log.find("[FOnRecvbuffer]EXCEPTION:"), std::string::npos) << log;
}

}  // namespace
}  // namespace zep::printlink
