#pragma once
// The proxy of one HTTP request from a farm's proxy block, the same for every program
// that talks to a farm (the agent's gateway client, the update downloader).

#include <optional>

#include "common/farm/farm.h"
#include "platform/net/http.h"
#include "platform/net/systemproxy.h"

namespace zep::platform {

// Type 1 takes the desktop's HTTP proxy (or none); HTTP proxies authenticate only when
// the user or the password is not blank; SOCKS 4 becomes 4A when a user name is given.
// desktopProxy is read only for type 1; callers fetch it (systemHttpProxy) only then.
HttpProxy resolveProxy(const farm::TProxySettings& block,
                       const std::optional<SystemProxy>& desktopProxy);

}  // namespace zep::platform
