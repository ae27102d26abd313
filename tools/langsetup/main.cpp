// ZepLangSetup: run by the installer in the program folder; no arguments, no output.

#include "platform/base/paths.h"
#include "tools/langsetup/langmerge.h"

int main() {
    const auto folder = zep::platform::programDir();
    if (!folder.empty()) {
        zep::langsetup::mergeLanguageFiles(folder);
    }
    return 0;
}
