#pragma once
// The proxy of a farm's connections from its proxy block, the same for every program
// that talks to a farm (the agent's gateway client, the update downloader, the
// web-launch fetch) and for the session tunnel.

#include <optional>
#include <string_view>

#include "common/farm/farm.h"
#include "platform/net/http.h"
#include "platform/net/systemproxy.h"

namespace zep::platform {

// Type 1 takes the desktop's proxy of its kind (or none); HTTP proxies authenticate only
// when the user or the password is not blank; SOCKS 4 becomes 4A when a user name is
// given. desktopProxy is read only for type 1.
HttpProxy resolveProxy(const farm::TProxySettings& block,
                       const std::optional<SystemProxy>& desktopProxy);

// resolveProxy() for a request to url, with the desktop's proxy for the url's host
// (systemProxyFor) looked up only for type 1.
HttpProxy farmRequestProxy(const farm::TProxySettings& block, std::string_view url);

// For connections that take a proxy block (the session tunnel): type 1 becomes the
// desktop's proxy for host as type 2 (HTTP), 3 (SOCKS 4 and 4A) or 4 (SOCKS 5) without
// user or password, or type 0 when the desktop has none for host. Other types are
// returned as they are.
farm::TProxySettings resolveSystemProxyType(const farm::TProxySettings& block,
                                            std::string_view host);
farm::TProxySettings resolveSystemProxyType(const farm::TProxySettings& block,
                                            const std::optional<SystemProxy>& desktopProxy);

// The host of an address ("scheme://user@host:port/path" or "host:port"), without
// brackets or port; empty when there is none.
std::string hostOfUrl(std::string_view url);

}  // namespace zep::platform
