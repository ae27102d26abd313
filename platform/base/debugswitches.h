#pragma once
// Debug switches of the session-side deliverables. The switch value of a deliverable
// is the value named "ZepClient" or "ZepPrintLink" in section [Debug] of
// "$XDG_CONFIG_HOME/zep/debug.ini" (ZepDirLink reads "ZepPrintLink" too); its log
// file lies in "$XDG_STATE_HOME/zep". A missing file, section or value means every
// category is off. Nothing is created for reading a switch: there is no key to
// create as there would be in a registry.

#include <filesystem>
#include <string>

#include "common/log/UnitDebug.h"

namespace zep::platform {

// The deliverable's switch value, empty when it is not set.
std::string debugSwitchValue(log::Deliverable deliverable);

// Where the deliverable's log file goes; empty when there is no state folder.
std::filesystem::path debugLogPath(log::Deliverable deliverable);

// Starts the process-wide log of the deliverable from its switch value and log path.
// Called once, early in the program's or library's start.
log::DebugLog& initDebugLog(log::Deliverable deliverable);

}  // namespace zep::platform
