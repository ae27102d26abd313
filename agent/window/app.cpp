#include "agent/window/app.h"

#include <QApplication>
#include <QFont>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <charconv>

#include "agent/window/UnitClientMain.h"
#include "agent/window/singleinstance.h"
#include "common/farm/fields.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "platform/shell/filetypes.h"
#include "ui/artwork.h"
#include "ui/translations.h"

namespace zep::agent::window {

void applyLanguageFont(const lang::AgentLanguage& language) {
    const std::string name = language.getFontValue("Name");
    const std::string sizeText = language.getFontValue("size");
    int size = 0;
    const auto [end, ec] =
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (ec != std::errc() || end != sizeText.data() + sizeText.size() || size <= 0) {
        size = 9;
    }
    QFont font = QApplication::font();
    if (!name.empty()) {
        font.setFamily(QString::fromStdString(name));
    }
    font.setPointSize(size);
    QApplication::setFont(font);
}

int runAgentWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZepAgent"));
    QApplication::setWindowIcon(ui::programIcon());
    // The tray keeps the agent alive while its window is hidden; closing the main
    // window is what ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(platform::runtimeDir());
    if (!instance.acquire()) {
        return instance.askFirstToShow() ? 0 : 1;
    }
    farm::setFieldCodePage(platform::systemAnsiCodePage());
    ui::installToolkitTranslations(platform::programDir());
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    int rc = 0;
    {
        TfrmClientMain window(platform::programDir(), tray);
        applyLanguageFont(window.language());
        instance.onShowRequested = [&window] { window.actShowWinExecute(); };
        // Launch profiles and "zep" links open the session client, from the first start
        // of a fresh install on (the session client registers the same at its starts).
        const std::filesystem::path client = platform::programDir() / "ZepClient";
        if (std::filesystem::exists(client)) {
            QThreadPool::globalInstance()->start(
                [client, description = window.language().getText("KeyDes")] {
                    platform::shell::FileTypes().registerZep(client, description);
                });
        }
        QObject::connect(&window, &TfrmClientMain::closed, &app, &QApplication::quit,
                         Qt::QueuedConnection);
        // Without a tray the window would be unreachable while hidden; without a farm
        // there is nothing the agent can do before the user chooses one.
        if (!tray || !window.hasFarm()) {
            window.show();
        }
        rc = QApplication::exec();
        instance.onShowRequested = nullptr;
    }
    // Requests still under way finish before the objects they report to are gone.
    QThreadPool::globalInstance()->waitForDone();
    return rc;
}

}  // namespace zep::agent::window
