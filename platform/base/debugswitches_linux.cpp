/*
 * Looks up a deliverable's debug switch in debug.ini under the config folder and its log file
 * under the state folder, then starts the deliverable's log with both.
 */
#include "platform/base/debugswitches.h"

#include "common/ini/ini.h"
#include "platform/base/paths.h"

namespace zep::platform {

std::string debugSwitchValue(log::Deliverable deliverable) {
    const std::filesystem::path config = configDir();
    // Without a config folder there is no switch, and the empty value leaves every category off.
    if (config.empty()) {
        return {};
    }
    const ini::IniFile switches(config / "debug.ini");
    return switches.readString("Debug", log::debugLogSettings(deliverable).switchValueName);
}

std::filesystem::path debugLogPath(log::Deliverable deliverable) {
    const std::filesystem::path state = stateDir();
    // An empty state folder gives an empty path rather than a bare file name, which would be
    // relative to the current folder.
    return state.empty() ? state : state / log::debugLogSettings(deliverable).logFileName;
}

log::DebugLog& initDebugLog(log::Deliverable deliverable) {
    log::DebugLog& debug = log::debugLog(deliverable);
    debug.start(debugLogPath(deliverable), debugSwitchValue(deliverable));
    return debug;
}

}  // namespace zep::platform
