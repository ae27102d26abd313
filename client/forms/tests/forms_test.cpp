// The progress dialog and the message box, without a display, with the shipped
// language files.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "client/forms/SetpInfo.h"
#include "client/forms/UnitZepMessageBox.h"
#include "client/forms/formkit.h"
#include "client/forms/tests/qtapp.h"
#include "platform/base/paths.h"
#include "testing/tempdir.h"

namespace zep::client::forms {
namespace {

namespace fs = std::filesystem;
using testing::application;
using testing::saveShot;
using testing::waitUntil;
using zep::testing::TempDir;
using zep::testing::writeFile;

// Language ids as the shipped Resource.ini numbers them.
constexpr int kSimplifiedChinese = 2052;
constexpr int kEnglish = 1033;

// Function-local statics parse each language once and outlive every FormContext that points at
// them; any id other than English gives the Chinese language.
const lang::ClientLanguage& shippedLanguage(int languageId) {
    static lang::ClientLanguage chinese(fs::path(ZEP_SOURCE_DIR) / "lang" / "Resource.ini",
                                        kSimplifiedChinese);
    static lang::ClientLanguage english(fs::path(ZEP_SOURCE_DIR) / "lang" / "Resource.ini",
                                        kEnglish);
    return languageId == kEnglish ? english : chinese;
}

// Calls application() first so a QApplication exists before any form is built from the returned
// context.
FormContext context(int languageId = kSimplifiedChinese, int scheme = 0) {
    application();
    FormContext c;
    c.language = &shippedLanguage(languageId);
    c.colorScheme = scheme;
    return c;
}

// Looks a child up by object name; on a miss it records a failure naming the object and returns
// null.
template <class T>
T* child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Fills every field, so each case below differs only by what it removes.
MessageDetails sampleDetails() {
    MessageDetails d;
    d.launch = LaunchDetails{"APP00000006", "记事本", "10.1.2.3:5872", "张三"};
    d.computer = "DESK-01";
    d.ipv4 = {"192.168.1.20", "10.0.0.7"};
    d.fingerprint = "9F2C4A7E";
    return d;
}

// ---- The details memo -------------------------------------------------------------

TEST(MessageDetailsText, ListsTheLaunchRecordOnlyWhenThereIsOne) {
    // Without a launch record the Application and Server sections and the User line go away;
    // without addresses the IP line stays, empty.
    MessageDetails noRecord = sampleDetails();
    noRecord.launch.reset();
    MessageDetails noAddress = sampleDetails();
    noAddress.ipv4.clear();
    const struct {
        const char* name;
        MessageDetails details;
        const char* expected;
    } cases[] = {
        {"with a record", sampleDetails(),
         "连接失败\n\n[Application]\nAppID=APP00000006\nAppName=记事本\n[Server]\n"
         "IP=10.1.2.3:5872\n[Client]\nUser=张三\nComputer=DESK-01\n"
         "IP=192.168.1.20,10.0.0.7\nFP=9F2C4A7E\n"},
        {"without a record", noRecord,
         "连接失败\n\n[Client]\nComputer=DESK-01\nIP=192.168.1.20,10.0.0.7\nFP=9F2C4A7E\n"},
        {"no network address", noAddress,
         "连接失败\n\n[Application]\nAppID=APP00000006\nAppName=记事本\n[Server]\n"
         "IP=10.1.2.3:5872\n[Client]\nUser=张三\nComputer=DESK-01\nIP=\nFP=9F2C4A7E\n"},
    };
    // The memo text is the message, a blank line, then the sections, each line ending in a
    // newline.
    for (const auto& c : cases) {
        EXPECT_EQ(detailText(QStringLiteral("连接失败"), c.details).toStdString(),
                  std::string(c.expected))
            << c.name;
    }
}

// ---- The message box --------------------------------------------------------------

TEST(ZepMessageBox, IconDecidesWhereTheTextStandsAndHowWideItIs) {
    // With an icon the text starts at 66 and takes the narrower width; without one it starts at
    // 24, where the icon would stand, and takes the wider width.
    const struct {
        int icon;
        bool iconShown;
        int textLeft;
        int textWidth;
    } cases[] = {
        {kIconInformation, true, 66, TfrmZepMessageBox::kTextWidth},
        {kIconError, true, 66, TfrmZepMessageBox::kTextWidth},
        {kIconNone, false, 24, TfrmZepMessageBox::kTextWidthNoIcon},
    };
    for (const auto& c : cases) {
        TfrmZepMessageBox box(context());
        box.setMessage(QStringLiteral("无法连接到服务器。"), QString(), sampleDetails(), c.icon);
        // Shown so that isVisible reflects the layout and not just the unshown window.
        box.show();
        auto* icon = child<QLabel>(box, "gphMsg");
        auto* text = child<QLabel>(box, "lblText");
        EXPECT_EQ(icon->isVisible(), c.iconShown) << c.icon;
        EXPECT_EQ(text->x(), c.textLeft) << c.icon;
        EXPECT_EQ(text->width(), c.textWidth) << c.icon;
        if (c.iconShown) {
            // The text starts right of the icon; without one, where the icon was.
            EXPECT_GT(text->x(), icon->geometry().right()) << c.icon;
        } else {
            EXPECT_EQ(text->x(), icon->x());
        }
        EXPECT_TRUE(text->wordWrap());
    }
}

TEST(ZepMessageBox, CaptionTextsAndSizeBeforeTheDetailsAreShown) {
    TfrmZepMessageBox box(context());
    box.setMessage(QStringLiteral("文件不存在"), QString(), MessageDetails{}, kIconError);
    // No caption: the product's name, in the header and as the window's title.
    EXPECT_EQ(box.caption(), QStringLiteral("Zep Client"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Zep Client"));
    box.setMessage(QStringLiteral("文件不存在"), QStringLiteral("错误"), MessageDetails{},
                   kIconError);
    EXPECT_EQ(box.caption(), QStringLiteral("错误"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("错误"));

    // Before the details are unfolded the box is its full height less the memo's height.
    EXPECT_EQ(box.size(), QSize(TfrmZepMessageBox::kWidth,
                                TfrmZepMessageBox::kHeight - TfrmZepMessageBox::kMemoHeight));
    EXPECT_EQ(child<QPushButton>(box, "btnOK")->text(), QStringLiteral("确定"));
    EXPECT_TRUE(child<QLabel>(box, "lnkShowDetailed")
                    ->text()
                    .contains(QStringLiteral("详细信息&gt;&gt;&gt;")));
    EXPECT_TRUE(
        child<QLabel>(box, "lnkAskCorvane")->text().contains(QStringLiteral("在线技术支持")));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    // No parent widget, so the box is a top-level window.
    EXPECT_EQ(box.parentWidget(), nullptr) << "a window of its own, with its taskbar button";
}

TEST(ZepMessageBox, DetailsLinkUnfoldsAndFoldsTheMemo) {
    TfrmZepMessageBox box(context());
    box.setMessage(QStringLiteral("连接失败"), QStringLiteral("提示"), sampleDetails(),
                   kIconInformation);
    box.show();
    auto* memo = child<QPlainTextEdit>(box, "mmoDetail");
    auto* link = child<QLabel>(box, "lnkShowDetailed");
    // The folded height is kept to check that unfolding adds exactly the memo's height and folding
    // restores it.
    const int collapsed = box.height();
    EXPECT_FALSE(memo->isVisible());
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->toPlainText(), detailText(QStringLiteral("连接失败"), sampleDetails()));

    // Called directly instead of through a click on the label, so no mouse input is needed.
    box.lnkShowDetailedClick();
    EXPECT_TRUE(box.detailsShown());
    EXPECT_TRUE(memo->isVisible());
    EXPECT_EQ(box.height(), collapsed + TfrmZepMessageBox::kMemoHeight);
    EXPECT_EQ(box.size(), QSize(TfrmZepMessageBox::kWidth, TfrmZepMessageBox::kHeight));
    EXPECT_TRUE(link->text().contains(QStringLiteral("&lt;&lt;&lt;详细信息")));
    EXPECT_LE(memo->geometry().bottom(), box.height());
    // The minus one allows for a memo that starts on the last row of the folded box.
    EXPECT_GE(memo->y(), collapsed - 1) << "the memo lies below the message and the buttons";
    EXPECT_TRUE(saveShot(box, "client-messagebox-details-zh"));

    box.lnkShowDetailedClick();
    EXPECT_FALSE(memo->isVisible());
    EXPECT_EQ(box.height(), collapsed);
    EXPECT_TRUE(link->text().contains(QStringLiteral("详细信息&gt;&gt;&gt;")));
}

// Twelve copies of the sentence are far more than one line at the label's width.
TEST(ZepMessageBox, LongTextMakesTheBoxTallerInsteadOfBeingCut) {
    TfrmZepMessageBox box(context());
    QString text;
    for (int i = 0; i < 12; ++i) {
        text += QStringLiteral("服务器没有响应，请稍后再试或与管理员联系。");
    }
    box.setMessage(text, QString(), MessageDetails{}, kIconError);
    box.show();
    auto* label = child<QLabel>(box, "lblText");
    // The label must be at least as tall as its wrapped text needs at its width, so no line is cut
    // off.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    auto* ok = child<QPushButton>(box, "btnOK");
    // The OK button sits below the text and still inside the box.
    EXPECT_GT(ok->y(), label->geometry().bottom());
    EXPECT_LE(ok->geometry().bottom(), box.height());
    EXPECT_TRUE(saveShot(box, "client-messagebox-long-zh"));
}

// Receives the URLs the desktop services would open, so the test opens no browser.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
    // Q_INVOKABLE lets QDesktopServices call this method by the name passed to setUrlHandler.
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
};

// Only an http or https address with a host shows the link; an upper-case scheme is opened in
// lower case, while an empty setting, a bare host, an empty host and other schemes hide the link.
TEST(ZepMessageBox, OnlineHelpLinkOnlyForAWebSupportAddress) {
    const struct {
        const char* setting;
        const char* opened;  // null: no link shown, nothing opened
    } cases[] = {
        {"https://help.farm.test/zep?lang=zh", "https://help.farm.test/zep?lang=zh"},
        {"HTTP://help.farm.test/", "http://help.farm.test/"},
        {"", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"help.farm.test", nullptr},
        {"https://", nullptr},
    };
    UrlCatcher catcher;
    const QStringList schemes{QStringLiteral("https"), QStringLiteral("http"),
                              QStringLiteral("file"), QStringLiteral("javascript")};
    for (const QString& scheme : schemes) {
        // Handlers for all four schemes catch an open of a rejected address too, so an empty list
        // proves nothing was opened.
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }
    for (const auto& k : cases) {
        FormContext c = context();
        c.supportUrl = QString::fromUtf8(k.setting);
        TfrmZepMessageBox box(c);
        // The link is hidden exactly when no address would be opened.
        EXPECT_EQ(!child<QLabel>(box, "lnkAskCorvane")->isHidden(), k.opened != nullptr)
            << k.setting;
        catcher.opened.clear();
        // Clicked even when the link is hidden, to check that a hidden link opens nothing.
        box.lnkAskCorvaneClick();
        if (k.opened) {
            ASSERT_EQ(catcher.opened.size(), 1) << k.setting;
            EXPECT_EQ(catcher.opened.front(), QUrl(QString::fromUtf8(k.opened))) << k.setting;
        } else {
            EXPECT_TRUE(catcher.opened.isEmpty()) << k.setting;
        }
    }
    // Removes the handlers so later tests open URLs the normal way again.
    for (const QString& scheme : schemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

// OK accepts the box and the close button rejects it, and ShowZepMessageBox returns that result.
TEST(ZepMessageBox, ShowReturnsHowTheBoxWasClosed) {
    const FormContext c = context();
    const struct {
        const char* button;
        int result;
    } cases[] = {{"btnOK", QDialog::Accepted}, {"btnClose", QDialog::Rejected}};
    for (const auto& k : cases) {
        bool wasModal = false;
        // Runs once the modal loop has started; the ASSERTs here leave only this lambda, and
        // wasModal then stays false and fails below.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<TfrmZepMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            wasModal = true;
            auto* button = box->findChild<QAbstractButton*>(QString::fromLatin1(k.button));
            ASSERT_NE(button, nullptr) << k.button;
            button->click();
        });
        // Blocks in the box's own modal loop until the button clicked above closes it.
        EXPECT_EQ(ShowZepMessageBox(c, QStringLiteral("x"), QString(), MessageDetails{}, kIconNone),
                  k.result)
            << k.button;
        EXPECT_TRUE(wasModal) << k.button;
    }
}

// With presenters set, ShowZepMessageBox and askQuestion return what the presenters return and
// show no box.
TEST(ZepMessageBox, PresentersStandInForTheModalBoxes) {
    const FormContext c = context();
    std::vector<std::string> seen;
    // Returns 7, a value no real box returns, to show the presenter's result is passed straight
    // through.
    setMessageBoxPresenter(
        [&](const QString& text, const QString& caption, const MessageDetails& details, int icon) {
            seen.push_back(text.toStdString() + "|" + caption.toStdString() + "|" +
                           details.computer + "|" + std::to_string(icon));
            return 7;
        });
    setQuestionPresenter([&](const QString& caption, const QString& text) {
        seen.push_back(caption.toStdString() + "|" + text.toStdString());
        // Answers yes only to the text that contains 注销, so the two questions below get different
        // answers.
        return text.contains(QStringLiteral("注销"));
    });
    EXPECT_EQ(ShowZepMessageBox(c, QStringLiteral("t"), QStringLiteral("c"), sampleDetails(), 2),
              7);
    EXPECT_TRUE(askQuestion(c, "QVTLogOffInfo"));
    EXPECT_FALSE(askQuestion(c, "ClientExitInfo"));
    // Empty presenters put the real boxes back for the tests that follow.
    setMessageBoxPresenter({});
    setQuestionPresenter({});
    // One record for the message box and one for each question, in call order; the questions take
    // 提示 as their caption.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "t|c|DESK-01|2");
    EXPECT_EQ(seen[1], "提示|" + c.text("QVTLogOffInfo").toStdString());
    EXPECT_EQ(seen[2], "提示|" + c.text("ClientExitInfo").toStdString());
    // The question texts are in the language file.
    for (const char* key : {"ClientExitInfo", "QVTLogOffInfo", "QVTDisconnect", "sInfoCaption"}) {
        EXPECT_FALSE(c.text(key).isEmpty()) << key;
    }
}

// ---- The progress dialog ----------------------------------------------------------

TEST(StepInfo, FormTakesItsTextsAndReportsCancel) {
    // The progress dialog takes a fixed size, no window frame, and its caption and button text
    // from the language.
    TfrmStepInfo info(context());
    EXPECT_EQ(info.size(), QSize(TfrmStepInfo::kWidth, TfrmStepInfo::kHeight));
    EXPECT_TRUE(info.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(child<ui::THeaderPanel>(info, "NxHeaderPanel1")->caption(),
              QStringLiteral("正在连接"));
    auto* cancel = child<QPushButton>(info, "btnCancel");
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    info.setStepText(QStringLiteral("正在读取应用程序信息..."));
    EXPECT_EQ(child<QLabel>(info, "stTxtInfo")->text(), QStringLiteral("正在读取应用程序信息..."));
    // Without a picture in the language, our own drawing fills the banner.
    EXPECT_FALSE(child<QLabel>(info, "Image1")->pixmap().isNull());

    // The spy counts cancelRequested signals from the click on Cancel.
    QSignalSpy cancelled(&info, &TfrmStepInfo::cancelRequested);
    info.show();
    cancel->click();
    EXPECT_EQ(cancelled.count(), 1);
    // Cancel only signals; the dialog stays open.
    EXPECT_TRUE(info.isVisible()) << "the session window decides what a cancel does";
}

// Each tick adds the step while the position has not passed the limit; for example from 0 by 30
// with limit 50 the ticks give 30, then 60, and the next tick stops, and from 90 by 5 the bar's
// end of 100 stops it.
TEST(StepInfo, AnimationAdvancesByItsStepUntilPastTheLimit) {
    const struct {
        int from, step, limit;
        std::vector<int> positions;  // after each tick, until the animation stops
    } cases[] = {
        // The connect step: one step past the limit, then it stops.
        {10, 5, 10, {15}},
        {0, 30, 50, {30, 60}},
        // The bar's end stops it too, whatever the limit.
        {90, 5, 200, {95, 100}},
        // Starting past the limit: no movement.
        {70, 10, 40, {}},
    };
    TfrmStepInfo info(context());
    for (const auto& c : cases) {
        // A new progress call sets the position at once and starts animating, even when the start
        // is already past the limit.
        info.progress(c.from, c.step, c.limit);
        EXPECT_TRUE(info.animating());
        EXPECT_EQ(info.position(), c.from);
        std::vector<int> seen;
        // Ticks are driven by hand, capped at 50 so a animation that never stops cannot hang the
        // test.
        for (int tick = 0; tick < 50 && info.animating(); ++tick) {
            info.Timer1Timer();
            // Only positions after which the animation still runs are recorded; the stopping tick
            // adds none.
            if (info.animating()) {
                seen.push_back(info.position());
            }
        }
        EXPECT_FALSE(info.animating()) << c.from << "/" << c.step << "/" << c.limit;
        EXPECT_EQ(seen, c.positions) << c.from << "/" << c.step << "/" << c.limit;
    }
}

// The dialog's own timer runs the ticks here: from 0 by 40 with limit 50 the ticks reach 40, then
// 80, then stop.
TEST(StepInfo, TimerDrivesTheAnimationAndANewProgressRestartsIt) {
    TfrmStepInfo info(context());
    info.show();
    info.progress(0, 40, 50);
    ASSERT_TRUE(waitUntil([&] { return !info.animating(); }));
    EXPECT_EQ(info.position(), 80);
    // A new step starts again from its own position.
    info.progress(20, 5, 30);
    EXPECT_TRUE(info.animating());
    EXPECT_EQ(info.position(), 20);
    EXPECT_EQ(info.animationStep(), 5);
    EXPECT_EQ(info.animationLimit(), 30);
    ASSERT_TRUE(waitUntil([&] { return !info.animating(); }));
    EXPECT_EQ(info.position(), 35);
}

TEST(StepInfo, LogonStyleIsQuietAndWide) {
    TfrmStepInfo info(context());
    info.setStepText(QStringLiteral("正在连接服务器..."));
    info.setStyle(QStringLiteral("Connect"));
    info.progress(10, 5, 10);
    EXPECT_TRUE(info.isVisible());
    auto* bar = child<QProgressBar>(info, "ProgressBar1");
    auto* cancel = child<QPushButton>(info, "btnCancel");
    auto* icon = child<QLabel>(info, "Image2");
    // The bar's width in the normal layout, to compare with the wider logon layout and its return.
    const int normalWidth = bar->width();
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(icon->isVisible());
    EXPECT_LT(bar->geometry().right(), cancel->x());
    EXPECT_TRUE(saveShot(info, "client-stepinfo-connect-zh"));

    info.setStepText(QStringLiteral("正在登录..."));
    info.setStyle(QStringLiteral("Logon"));
    EXPECT_TRUE(info.logonStyle());
    EXPECT_TRUE(info.isVisible());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(icon->isVisible());
    EXPECT_EQ(info.palette().color(QPalette::Window), QColor(0xEE, 0xEE, 0xEE));
    // Across the window with the same margin on both sides.
    EXPECT_GT(bar->width(), normalWidth);
    // The bar's left margin equals its right margin, so the bar spans the window evenly.
    EXPECT_EQ(bar->x() + bar->width() + bar->x(), info.width());
    // A pixel near the bottom middle shows the logon style's grey background.
    EXPECT_EQ(info.grab().toImage().pixelColor(info.width() / 2, info.height() - 4),
              QColor(0xEE, 0xEE, 0xEE));
    EXPECT_TRUE(saveShot(info, "client-stepinfo-logon-zh"));

    // The lower-case name is expected to bring back the normal layout: not logon, Cancel shown,
    // bar at its normal width.
    info.setStyle(QStringLiteral("connect"));
    EXPECT_FALSE(info.logonStyle());
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(bar->width(), normalWidth);
}

// A minimal language set in a temporary folder: Resource.ini names the default language, its text
// file and its image folder, and the text file names the banner picture.
TEST(StepInfo, LanguagePictureAndColourSchemeAreUsed) {
    application();
    TempDir dir;
    writeFile(dir / "Resource.ini",
              "[DefaultLanguage]\r\nLG=L\r\n[L]\r\nIniPath=Lang.ini\r\nImgPath=Images\\\r\n");
    writeFile(dir / "Lang.ini", "[TEXT]\r\nStepCaption=Step\r\n[IMAGE]\r\nImg1=banner.png\r\n");
    fs::create_directories(dir / "Images");
    // A solid colour, so one pixel at the centre of Image1 proves the picture was loaded and
    // shown.
    QImage banner(40, 20, QImage::Format_RGB32);
    banner.fill(QColor(0xC0, 0x10, 0x20));
    ASSERT_TRUE(banner.save(QString::fromStdString((dir / "Images" / "banner.png").string())));
    const lang::ClientLanguage language(dir / "Resource.ini", kEnglish);
    FormContext c;
    c.language = &language;
    // Scheme 1 is the blue scheme checked in the header below.
    c.colorScheme = 1;
    TfrmStepInfo info(c);
    auto* image1 = child<QLabel>(info, "Image1");
    info.show();
    const QImage shown = info.grab().toImage();
    EXPECT_EQ(shown.pixelColor(image1->geometry().center()), QColor(0xC0, 0x10, 0x20));
    // The blue scheme's header.
    const QColor header = shown.pixelColor(info.width() / 2, 2);
    // The header pixel two rows from the top must be clearly bluer than red.
    EXPECT_GT(header.blue(), header.red() + 40) << header.name().toStdString();
    EXPECT_TRUE(saveShot(info, "client-stepinfo-blue-picture"));
}

// The colour scheme comes from Farms.ini and the support address from ZepClient.ini in the
// settings folder.
TEST(ClientFormContext, ColourSchemeAndSupportAddressComeFromTheSettingsFiles) {
    application();
    TempDir dir;
    // A folder without Farms.ini gives scheme 0.
    EXPECT_EQ(storedColorScheme(dir.path()), 0) << "no Farms.ini";
    for (const int scheme : {0, 1, 2}) {
        writeFile(dir / "Farms.ini",
                  "[ClientSet]\r\nColorScheme=" + std::to_string(scheme) + "\r\n");
        EXPECT_EQ(storedColorScheme(dir.path()), scheme);
    }
    // The three schemes differ in their headers; unknown values look like black.
    EXPECT_NE(colorScheme(0).headerDark, colorScheme(1).headerDark);
    EXPECT_NE(colorScheme(1).headerDark, colorScheme(2).headerDark);
    EXPECT_EQ(colorScheme(7).headerDark, colorScheme(0).headerDark);

    const lang::ClientLanguage& language = shippedLanguage(kSimplifiedChinese);
    // Written into the real data folder, since loadFormContext reads the scheme from there; the
    // file is removed at the end.
    writeFile(platform::dataDir() / "Farms.ini", "[ClientSet]\r\nColorScheme=2\r\n");
    TempDir settings;
    // The settings folder is pointed at an empty temporary folder, so no ZepClient.ini is found
    // and no support address is set.
    setenv("ZEP_SETTINGS_DIR", settings.path().c_str(), 1);
    FormContext plain = loadFormContext(language);
    EXPECT_EQ(plain.colorScheme, 2);
    EXPECT_EQ(plain.supportUrl, QString()) << "no placeholder address";
    writeFile(settings / "ZepClient.ini", "[ZepClient]\r\nSupportURL=https://help.farm.test/\r\n");
    EXPECT_EQ(loadFormContext(language).supportUrl, QStringLiteral("https://help.farm.test/"));
    // The expectations above do not abort the test, so the environment and the data folder are
    // always restored here.
    unsetenv("ZEP_SETTINGS_DIR");
    fs::remove(platform::dataDir() / "Farms.ini");
}

// Screenshots of the English texts in scheme 2, folded and unfolded, and of the progress dialog.
TEST(ClientFormScreenshots, EnglishMessageBoxAndSilverProgress) {
    TfrmZepMessageBox box(context(kEnglish, 2));
    box.setMessage(QStringLiteral("The server did not answer. Please try again later or ask "
                                  "your administrator."),
                   QStringLiteral("Error"), sampleDetails(), kIconError);
    box.show();
    EXPECT_TRUE(saveShot(box, "client-messagebox-en"));
    box.lnkShowDetailedClick();
    EXPECT_TRUE(saveShot(box, "client-messagebox-details-en"));
    TfrmStepInfo info(context(kEnglish, 2));
    info.setStepText(QStringLiteral("Reading the application's settings..."));
    info.progress(40, 5, 50);
    info.show();
    EXPECT_TRUE(saveShot(info, "client-stepinfo-en"));
}

}  // namespace
}  // namespace zep::client::forms

#include "forms_test.moc"
