#pragma once
// The desktop's proxy, as a farm set to "use the system settings" (proxy type 1)
// expects it: the http_proxy / HTTP_PROXY variables, then all_proxy / ALL_PROXY, and
// without any of them GNOME's proxy settings (org.gnome.system.proxy, manual mode: its
// HTTP proxy, else its SOCKS proxy). A host that no_proxy / NO_PROXY names (for the
// variables) or that GNOME's ignore-hosts names (for GNOME's settings) is reached
// directly. nullopt means a direct connection.
//
// The agent's gateway client, the update downloader, the web-launch fetch and the
// session tunnel all take the desktop's proxy from here (farmproxy.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::platform {

struct SystemProxy {
    // The proxy's kind by the scheme it is given with: socks5:// and socks5h:// are
    // SOCKS 5, socks4:// SOCKS 4, socks4a:// SOCKS 4A, http:// or none HTTP.
    enum class Kind { Http, Socks4, Socks4a, Socks5 };
    std::string host;
    int port = 80;
    Kind kind = Kind::Http;
    bool operator==(const SystemProxy&) const = default;
};

// The desktop's proxy for a connection to host (a name or an address, without port);
// an empty host is never exempt.
std::optional<SystemProxy> systemProxyFor(std::string_view host);

// systemProxyFor() without a host to exempt.
std::optional<SystemProxy> systemHttpProxy();

// "http://user:pw@host:port/", "host:port", "socks5://host" ... to kind, host and port
// (80 for HTTP and 1080 for SOCKS when missing or not a number). nullopt for an empty
// text, one without a host, or a scheme that names no proxy kind we speak.
std::optional<SystemProxy> parseProxyVariable(std::string_view value);

// Whether a no_proxy list (entries separated by commas or blanks) or GNOME's
// ignore-hosts entries exempt host: "*" exempts every host; "example.com",
// ".example.com" and "*.example.com" exempt the name and every name below it (letter
// case ignored); an address exempts itself; "10.0.0.0/8" exempts the IPv4 addresses of
// the network. A port in an entry is ignored.
bool proxyExempts(const std::vector<std::string>& entries, std::string_view host);
std::vector<std::string> splitNoProxy(std::string_view list);

}  // namespace zep::platform
