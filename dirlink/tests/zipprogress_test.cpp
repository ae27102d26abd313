// The packer's progress window: shown with its tip when packing starts, following the
// percentage, closed at 100; a host without a GUI application gets none.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

#include "dirlink/UnitZipProgress.h"

namespace zep::dirlink {
namespace {

QWidget* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("frmZipProgress")) {
            return w;
        }
    }
    return nullptr;
}

TEST(TfrmZipProgress, FollowsThePackerAndClosesAtTheEnd) {
    {
        // No application yet: nothing is created, nothing fails.
        TfrmZipProgress headless(nullptr);
        headless.Start("Zip: a.zip");
        headless.SetProgress(50);
    }
    int argc = 1;
    char name[] = "dirlink_progress_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TfrmZipProgress progress(nullptr);
    EXPECT_EQ(progressWindow(), nullptr);  // created only when packing starts
    progress.Start("Zip: docs.zip");
    QWidget* window = progressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(362, 63));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zip: docs.zip"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblTip"))->text(),
              QStringLiteral("Zip: docs.zip"));
    progress.SetProgress(40);
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("pbZipProgress"));
    EXPECT_EQ(bar->value(), 40);
    QDir().mkpath(QStringLiteral(ZEP_SCREENSHOT_DIR));
    window->grab().save(QStringLiteral(ZEP_SCREENSHOT_DIR "/dirlink-zip-progress.png"));
    progress.SetProgress(100);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace zep::dirlink
