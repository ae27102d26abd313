/*
 * Turns a farm's proxy block into the proxy that the HTTP layer uses, or into a proxy block
 * resolved for a tunnel. The ProxySystem type defers to the desktop's proxy, which systemProxyFor
 * looks up for a host that hostOfUrl extracts from an address. Every other type maps its server,
 * port and credentials directly.
 */
#include "platform/net/farmproxy.h"

#include <string_view>

namespace zep::platform {
namespace {

// True for an empty view and for one made only of spaces and tabs, so a user of "  " counts as no
// user.
bool blank(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

// Http falls out of the switch to the final return, and so does any value outside the listed ones.
HttpProxy::Kind httpKindOf(SystemProxy::Kind kind) {
    switch (kind) {
        case SystemProxy::Kind::Socks4:
            return HttpProxy::Kind::Socks4;
        case SystemProxy::Kind::Socks4a:
            return HttpProxy::Kind::Socks4a;
        case SystemProxy::Kind::Socks5:
            return HttpProxy::Kind::Socks5;
        case SystemProxy::Kind::Http:
            break;
    }
    return HttpProxy::Kind::Http;
}

}  // namespace

HttpProxy resolveProxy(const farm::TProxySettings& block,
                       const std::optional<SystemProxy>& desktopProxy) {
    HttpProxy proxy;
    if (block.ProxyType == farm::ProxySystem) {
        // Only the kind, host and port come from the desktop. With no desktop proxy, or one with
        // an empty host, the kind stays None and the connection goes direct.
        if (desktopProxy && !desktopProxy->host.empty()) {
            proxy.kind = httpKindOf(desktopProxy->kind);
            proxy.host = desktopProxy->host;
            proxy.port = desktopProxy->port;
        }
        return proxy;
    }
    const farm::TProxySettings& b = block;
    switch (b.ProxyType) {
        case farm::ProxyHttp:
            proxy.kind = HttpProxy::Kind::Http;
            // Both values are still copied below, but authentication is only turned on for a
            // non-blank user or password: user "  " with password "" sends none.
            proxy.basicAuth = !blank(b.ProxyUser) || !blank(b.ProxyPwd);
            break;
        case farm::ProxySocks4:
            // The test here is empty(), not blank(): a user of "  " still selects SOCKS 4A.
            proxy.kind = b.ProxyUser.empty() ? HttpProxy::Kind::Socks4 : HttpProxy::Kind::Socks4a;
            break;
        case farm::ProxySocks5:
            proxy.kind = HttpProxy::Kind::Socks5;
            break;
        default:
            // Any other type returns the default, kind None, with no host.
            return proxy;
    }
    proxy.host = b.ProxyServer;
    proxy.port = b.ProxyPort;
    proxy.user = b.ProxyUser;
    proxy.password = b.ProxyPwd;
    return proxy;
}

HttpProxy farmRequestProxy(const farm::TProxySettings& block, std::string_view url) {
    // systemProxyFor is only called for the system type; every other type passes nullopt without a
    // lookup.
    return resolveProxy(block, block.ProxyType == farm::ProxySystem ? systemProxyFor(hostOfUrl(url))
                                                                    : std::nullopt);
}

farm::TProxySettings resolveSystemProxyType(const farm::TProxySettings& block,
                                            const std::optional<SystemProxy>& desktopProxy) {
    if (block.ProxyType != farm::ProxySystem) {
        return block;
    }
    if (!desktopProxy || desktopProxy->host.empty()) {
        // A value-initialised block, which the header documents as type 0.
        return {};
    }
    farm::TProxySettings out;
    switch (desktopProxy->kind) {
        case SystemProxy::Kind::Http:
            out.ProxyType = farm::ProxyHttp;
            break;
        case SystemProxy::Kind::Socks4:
        // Both SOCKS 4 kinds become the block's single SOCKS 4 type.
        case SystemProxy::Kind::Socks4a:
            out.ProxyType = farm::ProxySocks4;
            break;
        case SystemProxy::Kind::Socks5:
            out.ProxyType = farm::ProxySocks5;
            break;
    }
    // Only the server and port are set; user and password stay empty.
    out.ProxyServer = desktopProxy->host;
    out.ProxyPort = desktopProxy->port;
    return out;
}

farm::TProxySettings resolveSystemProxyType(const farm::TProxySettings& block,
                                            std::string_view host) {
    if (block.ProxyType != farm::ProxySystem) {
        return block;
    }
    return resolveSystemProxyType(block, systemProxyFor(host));
}

std::string hostOfUrl(std::string_view url) {
    if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    url = url.substr(0, url.find_first_of("/?#"));
    // rfind takes the last '@', so "a@b@host:1" leaves "host:1".
    if (const size_t at = url.rfind('@'); at != std::string_view::npos) {
        url.remove_prefix(at + 1);
    }
    if (!url.empty() && url.front() == '[') {
        const size_t close = url.find(']');
        return close == std::string_view::npos ? std::string()
                                               : std::string(url.substr(1, close - 1));
    }
    // With no brackets, everything up to the first ':' is the host: "host:80" gives "host".
    return std::string(url.substr(0, url.find(':')));
}

}  // namespace zep::platform
