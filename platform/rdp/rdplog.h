#pragma once
// The backend's lines in the client's debug log (any thread).

#include <string>

#include "common/log/UnitDebug.h"

namespace zep::platform::rdp {

inline void logLine(const std::string& text) {
    auto& log = zep::log::debugLog(zep::log::Deliverable::ZepClient);
    if (log.enabled(zep::log::Category::Main)) {
        log.write("[RdpControl]" + text);
    }
}

}  // namespace zep::platform::rdp
