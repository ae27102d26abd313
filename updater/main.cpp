// ZepUpdater ADDRESS [TARGET]: downloads one file with the proxy of the farm the address
// belongs to and opens it when complete. Exit status 0 when the file was downloaded and
// handed to the desktop, 1 otherwise.

#include <QApplication>
#include <string>
#include <vector>

#include "common/farm/fields.h"
#include "common/lang/LanguageStyle.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "updater/UnitMain.h"
#include "updater/rules.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZepUpdater"));
    zep::farm::setFieldCodePage(zep::platform::systemAnsiCodePage());

    const zep::lang::UpdaterLanguage language(zep::platform::programDir() / "Resource.ini",
                                              zep::platform::systemLanguageId());
    const auto arguments =
        zep::updater::parseArguments(std::vector<std::string>(argv + 1, argv + argc));

    zep::updater::TfrmDownloadMain window(language, arguments.address, arguments.target,
                                          zep::updater::TfrmDownloadMain::systemDesktop());
    window.show();
    QApplication::exec();
    return window.opened() ? 0 : 1;
}
