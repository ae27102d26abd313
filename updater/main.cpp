// ZepUpdater ADDRESS [TARGET] [--farm FARM]: downloads one file with the proxy of the
// farm the address belongs to and, when the user agrees, opens it. Exit status 0 when
// the file was downloaded, 1 otherwise.

#include <QApplication>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "common/farm/fields.h"
#include "common/lang/LanguageStyle.h"
#include "common/update/version.h"
#include "platform/base/display.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "updater/UnitMain.h"
#include "updater/rules.h"

int main(int argc, char** argv) {
    // argv[0] is left out. given() looks for an exact match anywhere in the list, before any
    // parsing, so --help takes precedence over --version and over every other argument.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto given = [&args](const char* option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    if (given("--help")) {
        std::cout << "usage: ZepUpdater ADDRESS [TARGET] [--farm FARM]\n"
                     "       download ADDRESS (http or https; on FARM when given) and offer\n"
                     "       to open it when complete\n"
                     "       ZepUpdater --help | --version\n";
        return 0;
    }
    if (given("--version")) {
        std::cout << "ZepUpdater " << zep::update::agentVersionText() << "\n";
        return 0;
    }
    // Checked before QApplication is built, so that without a display the message goes to stderr
    // and the exit status is 1.
    if (!zep::platform::displayAvailable()) {
        std::cerr << zep::platform::noDisplayMessage("ZepUpdater") << "\n";
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZepUpdater"));
    // The code page is set before the language file and any farm data are read.
    zep::farm::setFieldCodePage(zep::platform::systemAnsiCodePage());

    const zep::lang::UpdaterLanguage language(zep::platform::programDir() / "Resource.ini",
                                              zep::platform::systemLanguageId());
    // Missing arguments leave the fields empty. FormShow then reports an empty address, and no
    // transfer starts.
    const auto arguments = zep::updater::parseArguments(args);

    zep::updater::TfrmDownloadMain window(language, arguments.address, arguments.target,
                                          zep::updater::TfrmDownloadMain::systemDesktop());
    window.setLaunchFarm(arguments.farm);
    window.show();
    QApplication::exec();
    // The status follows downloaded(), not opened(): a complete file counts as success even when
    // the user declines to open it.
    return window.downloaded() ? 0 : 1;
}
