// The consent question of a launch from outside the user's farms on a real X server
// (Xvfb), answered with real keys and clicks: it lists the devices the launch asks for,
// No is the default button, and only the Allow button grants them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/forms/consent.h"
#include "client/forms/tests/qtapp.h"
#include "testing/process.h"
#include "testing/xserver.h"

namespace zep::client::forms {
namespace {

using testing::waitUntil;
using zep::testing::findProgram;
using zep::testing::runProgram;
using zep::testing::XServer;
namespace fs = std::filesystem;

TEST(LaunchConsentOnX, ListsTheDevicesAndGrantsThemOnlyOnAllow) {
    const std::string xdotool = findProgram("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is not installed";
    XServer server("800x600x24");
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    server.exportDisplay();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "client_consent_x11_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const lang::ClientLanguage english(fs::path(ZEP_SOURCE_DIR) / "lang" / "Resource.ini", 1033);
    FormContext context;
    context.language = &english;
    const ConsentRequest request{QStringLiteral("rdp.example:3389"),
                                 {QStringLiteral("Your shared folders and drives (read and write)"),
                                  QStringLiteral("The clipboard"), QStringLiteral("Printers")}};

    const auto tool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), xdotool);
        const auto result = runProgram(args, {}, server.env(), 30);
        EXPECT_EQ(result.status, 0) << result.err;
    };
    // A click at the middle of a button of the dialog, through the X server.
    const auto click = [&](TfrmConsent& form, QPushButton* button) {
        const QPoint at = button->mapTo(&form, button->rect().center());
        tool({"mousemove", "--window", std::to_string(form.winId()), std::to_string(at.x()),
              std::to_string(at.y()), "click", "1"});
    };
    struct Case {
        const char* name;
        std::function<void(TfrmConsent&)> answer;
        bool granted;
    };
    const Case cases[] = {
        {"Enter takes the default",
         [&](TfrmConsent&) {
             tool({"key", "Return"});
         },
         false},
        {"Escape",
         [&](TfrmConsent&) {
             tool({"key", "Escape"});
         },
         false},
        {"No", [&](TfrmConsent& f) { click(f, f.btnDeny()); }, false},
        {"Allow", [&](TfrmConsent& f) { click(f, f.btnAllow()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The question as the client asks it (modal); the answer comes from inside its
        // loop once the dialog is up and has the keyboard.
        bool answered = false;
        QTimer::singleShot(0, &app, [&] {
            TfrmConsent* form = nullptr;
            const bool up = waitUntil([&] {
                form = qobject_cast<TfrmConsent*>(QApplication::activeModalWidget());
                return form != nullptr && form->isActiveWindow();
            });
            if (!up) {
                ADD_FAILURE() << "the question did not come up with the keyboard";
                if (form != nullptr) {
                    form->reject();
                }
                return;
            }
            // Every requested device is listed, and No is the button Enter presses.
            for (const QString& device : request.devices) {
                EXPECT_TRUE(form->lblDevices()->text().contains(device)) << device.toStdString();
            }
            EXPECT_TRUE(form->lblDevices()->isVisible());
            EXPECT_TRUE(form->lblText()->text().contains(request.server));
            EXPECT_TRUE(form->btnDeny()->isDefault());
            EXPECT_FALSE(form->btnAllow()->isDefault());
            answered = true;
            c.answer(*form);
        });
        const bool granted = askLaunchConsent(context, request, nullptr);
        EXPECT_TRUE(answered);
        EXPECT_EQ(granted, c.granted);
    }
}

}  // namespace
}  // namespace zep::client::forms
