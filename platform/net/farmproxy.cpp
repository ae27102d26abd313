#include "platform/net/farmproxy.h"

#include <string_view>

namespace zep::platform {
namespace {

bool blank(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

HttpProxy resolveProxy(const farm::TProxySettings& block,
                       const std::optional<SystemProxy>& desktopProxy) {
    HttpProxy proxy;
    farm::TProxySettings b = block;
    if (b.ProxyType == farm::ProxySystem) {
        if (desktopProxy && !desktopProxy->host.empty()) {
            b = farm::TProxySettings{
                farm::ProxyHttp, desktopProxy->host, desktopProxy->port, {}, {}};
        } else {
            b = farm::TProxySettings{};
        }
    }
    switch (b.ProxyType) {
        case farm::ProxyHttp:
            proxy.kind = HttpProxy::Kind::Http;
            proxy.basicAuth = !blank(b.ProxyUser) || !blank(b.ProxyPwd);
            break;
        case farm::ProxySocks4:
            proxy.kind = b.ProxyUser.empty() ? HttpProxy::Kind::Socks4 : HttpProxy::Kind::Socks4a;
            break;
        case farm::ProxySocks5:
            proxy.kind = HttpProxy::Kind::Socks5;
            break;
        default:
            return proxy;
    }
    proxy.host = b.ProxyServer;
    proxy.port = b.ProxyPort;
    proxy.user = b.ProxyUser;
    proxy.password = b.ProxyPwd;
    return proxy;
}

}  // namespace zep::platform
