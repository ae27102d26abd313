#pragma once
// The desktop's proxy for plain HTTP, as a farm set to "use the system settings"
// expects it: the http_proxy / HTTP_PROXY variables, then all_proxy / ALL_PROXY, and
// without any of them GNOME's proxy settings (org.gnome.system.proxy, manual mode)
// when the desktop has them. nullopt means a direct connection.

#include <optional>
#include <string>
#include <string_view>

namespace zep::platform {

struct SystemProxy {
    std::string host;
    int port = 80;
    bool operator==(const SystemProxy&) const = default;
};

std::optional<SystemProxy> systemHttpProxy();

// "http://user:pw@host:port/", "host:port", "socks5://host" ... to host and port (80
// when missing or not a number). nullopt for an empty text or one without a host.
std::optional<SystemProxy> parseProxyVariable(std::string_view value);

}  // namespace zep::platform
