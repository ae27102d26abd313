// The board against a real HTTP server on loopback: the page's character set, no
// scripts, pictures fetched with the page and nothing read from local files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTextDocument>
#include <filesystem>

#include "agent/dialogs/UnitBoard.h"
#include "common/codepage/codepage.h"
#include "common/lang/LanguageStyle.h"
#include "testing/loopback_http.h"
#include "testing/tempdir.h"

namespace zep::agent::dialogs {
namespace {

namespace fs = std::filesystem;

// One QApplication serves the whole test binary; it is created on the first call and never
// deleted. The offscreen platform is set before it is built, so no display is needed, and argc and
// argv are static because Qt keeps referring to them for the application's lifetime.
QApplication& application() {
    static int argc = 1;
    static char name[] = "agent_board_test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A 6×4 picture of one colour as PNG bytes, for the server to return.
std::string png(const QColor& color) {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class Board : public ::testing::Test {
  protected:
    // Each test serves a UTF-8 page with a script, a relative picture that exists, an absolute one
    // that does not and a file URL; a page in code page 936 with no charset; and the picture
    // itself.
    void SetUp() override {
        application();
        auto& s = http_.server();
        s.Get("/utf8", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(
                "<html><head><meta charset=\"utf-8\"></head><body><p>公告 notice</p>"
                "<script>document.write('SCRIPTED')</script>"
                "<img src=\"pic.png\"><img src='/img/missing.png'><img "
                "src=\"file:///etc/hostname\">"
                "<a href=\"more.html\">more</a></body></html>",
                "text/html");
        });
        s.Get("/gbk", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<p>" + codepage::encode("服务器维护通知", 936) + "</p>", "text/html");
        });
        s.Get("/pic.png", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(png(Qt::red), "image/png");
        });
        http_.start();
    }

    zep::testing::LoopbackHttp<> http_;
};

TEST_F(Board, PagesAreDecodedWithoutScriptsAndWithTheirPictures) {
    // 936 is the code page used when a page names no character set.
    const BoardPage page = fetchBoardPage(http_.url("/utf8"), {}, 936);
    ASSERT_TRUE(page.ok);
    EXPECT_TRUE(page.html.contains(QStringLiteral("公告 notice")));
    EXPECT_FALSE(page.html.contains(QStringLiteral("SCRIPTED")));
    const QUrl picture(QString::fromStdString(http_.url("/pic.png")));
    ASSERT_TRUE(page.images.contains(picture));
    EXPECT_EQ(page.images.value(picture).pixelColor(0, 0), QColor(Qt::red));
    // The picture is stored under its resolved URL and under the src as written; the count of 2
    // shows that the missing picture and the file URL were both left out.
    EXPECT_TRUE(page.images.contains(QUrl(QStringLiteral("pic.png"))));
    EXPECT_FALSE(page.images.contains(QUrl(QStringLiteral("file:///etc/hostname"))));
    EXPECT_EQ(page.images.size(), 2) << "the missing picture is left out";

    // A page that names no character set and is not UTF-8: the farm's code page.
    const BoardPage gbk = fetchBoardPage(http_.url("/gbk"), {}, 936);
    ASSERT_TRUE(gbk.ok);
    EXPECT_TRUE(gbk.html.contains(QStringLiteral("服务器维护通知"))) << gbk.html.toStdString();

    // A path the server does not know gives a page that is not ok.
    EXPECT_FALSE(fetchBoardPage(http_.url("/nothing"), {}, 936).ok);
}

TEST_F(Board, TheWindowShowsThePageAndReadsNoLocalFiles) {
    zep::testing::TempDir dir;
    const lang::AgentLanguage language(dir / "Resource.ini", 2052);
    TfrmBoard board(language, 936);
    QSignalSpy loaded(&board, &TfrmBoard::loaded);
    board.navigate(http_.url("/utf8"), {});
    // Waits up to 30 seconds; the first argument of the first emission must be true.
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_TRUE(loaded.front().front().toBool());
    const QString text = board.browser()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("公告 notice"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("SCRIPTED")));
    EXPECT_FALSE(board.browser()
                     ->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic.png")))
                     .isNull());
    // A picture file of this machine is never read, named absolutely or relatively.
    const fs::path local = dir / "local.png";
    // A real local picture exists, so the null result below shows the file was refused rather than
    // absent.
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(local.string()));
    EXPECT_TRUE(board.browser()
                    ->loadResource(QTextDocument::ImageResource,
                                   QUrl::fromLocalFile(QString::fromStdString(local.string())))
                    .isNull());
    // Closing hides; a newer navigation wins over an older one still under way.
    board.show();
    board.close();
    EXPECT_FALSE(board.isVisible());
    loaded.clear();
    // Two navigations in quick succession: after one loaded emission and the pending events, the
    // text and the address must both belong to the second page.
    board.navigate(http_.url("/utf8"), {});
    board.navigate(http_.url("/gbk"), {});
    ASSERT_TRUE(loaded.wait(30000));
    QApplication::processEvents();
    EXPECT_TRUE(board.browser()->toPlainText().contains(QStringLiteral("服务器维护通知")));
    EXPECT_EQ(board.address(), http_.url("/gbk"));
}

}  // namespace
}  // namespace zep::agent::dialogs
