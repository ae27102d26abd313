/*
 * Works out the desktop's proxy on Linux: first from environment variables, and if none is set,
 * from GNOME's settings read through GIO. systemProxyFor checks http_proxy, HTTP_PROXY, all_proxy
 * and ALL_PROXY in that order, and the first non-empty one decides. That variable is checked
 * against both no_proxy spellings through splitNoProxy and proxyExempts, then parsed by
 * parseProxyVariable. fromGnomeSettings runs only when all four are unset or empty, and its
 * ignore-hosts are matched by the same proxyExempts. exempts judges one entry against a host by
 * wildcard, CIDR or name suffix, with entryHost dropping ports and IPv6 brackets.
 */
#include <arpa/inet.h>
#include <gio/gio.h>

#include <cstdlib>

#include "common/text/text.h"
#include "platform/net/systemproxy.h"

namespace zep::platform {
namespace {

// Default port for SOCKS, used both by GNOME's SOCKS schema and by a SOCKS scheme in a variable
// whose port is missing or unusable.
constexpr int kSocksPort = 1080;

// proxy stays empty unless the mode is manual and one of the two schemas has a host; ignoreHosts
// is only filled in manual mode.
struct GnomeProxy {
    std::optional<SystemProxy> proxy;
    std::vector<std::string> ignoreHosts;
};

// Returns an empty result when the schema source or any of the three schemas is missing, or the
// mode is not manual. The HTTP schema is tried before SOCKS, so a host in both yields the HTTP
// proxy.
GnomeProxy fromGnomeSettings() {
    GnomeProxy out;
    // GSettings aborts on an unknown schema: look every one up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return out;
    }
    const char* const names[] = {"org.gnome.system.proxy", "org.gnome.system.proxy.http",
                                 "org.gnome.system.proxy.socks"};
    // known turns false at the first missing schema, but the loop goes on so that every schema
    // that was found gets unreffed.
    bool known = true;
    for (const char* name : names) {
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, name, TRUE);
        known = known && schema != nullptr;
        if (schema) {
            g_settings_schema_unref(schema);
        }
    }
    if (!known) {
        return out;
    }
    GSettings* main = g_settings_new("org.gnome.system.proxy");
    gchar* mode = g_settings_get_string(main, "mode");
    if (mode && std::string_view(mode) == "manual") {
        gchar** ignore = g_settings_get_strv(main, "ignore-hosts");
        // The strv ends with a null entry; the check on entry itself also covers a null array.
        for (gchar** entry = ignore; entry && *entry; ++entry) {
            out.ignoreHosts.emplace_back(*entry);
        }
        g_strfreev(ignore);
        const struct {
            const char* schema;
            SystemProxy::Kind kind;
            int defaultPort;
        } kinds[] = {{"org.gnome.system.proxy.http", SystemProxy::Kind::Http, 80},
                     {"org.gnome.system.proxy.socks", SystemProxy::Kind::Socks5, kSocksPort}};
        for (const auto& k : kinds) {
            GSettings* settings = g_settings_new(k.schema);
            gchar* host = g_settings_get_string(settings, "host");
            const gint port = g_settings_get_int(settings, "port");
            // !out.proxy keeps the first schema that has a host, but the later one is still read
            // and freed. A port outside 1..65535, such as 0, falls back to the schema's default
            // (80 or 1080).
            if (host && *host && !out.proxy) {
                out.proxy =
                    SystemProxy{host, port > 0 && port < 65536 ? port : k.defaultPort, k.kind};
            }
            g_free(host);
            g_object_unref(settings);
        }
    }
    g_free(mode);
    g_object_unref(main);
    return out;
}

// Case is ignored. No scheme, http or https gives HTTP; socks, socks5 and socks5h give SOCKS 5.
// Any other scheme, such as ftp, gives nullopt, which makes parseProxyVariable refuse the whole
// variable.
std::optional<SystemProxy::Kind> kindOfScheme(std::string_view scheme) {
    const std::string s = text::toLowerAscii(scheme);
    if (s.empty() || s == "http" || s == "https") {
        return SystemProxy::Kind::Http;
    }
    if (s == "socks5" || s == "socks5h" || s == "socks") {
        return SystemProxy::Kind::Socks5;
    }
    if (s == "socks4") {
        return SystemProxy::Kind::Socks4;
    }
    if (s == "socks4a") {
        return SystemProxy::Kind::Socks4a;
    }
    return std::nullopt;
}

// Returns the address in host byte order so exempts can mask it with shifts; names and IPv6 texts
// give nullopt. The std::string copy gives inet_pton a terminated string.
std::optional<uint32_t> ipv4(std::string_view text) {
    in_addr address{};
    const std::string s(text);
    if (inet_pton(AF_INET, s.c_str(), &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

// The host part of an entry: brackets of an IPv6 address and a port dropped.
std::string_view entryHost(std::string_view entry) {
    // An unclosed bracket leaves the entry whole, so it can only match a host equal to it.
    if (!entry.empty() && entry.front() == '[') {
        const size_t close = entry.find(']');
        return close == std::string_view::npos ? entry : entry.substr(1, close - 1);
    }
    // One colon: a port. More: an IPv6 address without brackets.
    const size_t colon = entry.find(':');
    if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        return entry.substr(0, colon);
    }
    return entry;
}

bool exempts(std::string_view entry, std::string_view host) {
    entry = text::trimmed(entry);
    if (entry.empty()) {
        return false;
    }
    if (entry == "*") {
        return true;
    }
    if (const size_t slash = entry.find('/'); slash != std::string_view::npos) {
        const auto network = ipv4(entry.substr(0, slash));
        const auto address = ipv4(host);
        const std::string_view bits = entry.substr(slash + 1);
        int prefix = -1;
        if (!bits.empty() && bits.size() <= 2 &&
            bits.find_first_not_of("0123456789") == std::string_view::npos) {
            prefix = std::stoi(std::string(bits));
        }
        if (!network || !address || prefix < 0 || prefix > 32) {
            return false;
        }
        const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
        return (*network & mask) == (*address & mask);
    }
    std::string_view name = entryHost(entry);
    // Dropping only the '*' leaves ".name", whose dot the next step removes, so "*.lab.example",
    // ".lab.example" and "lab.example" behave alike.
    if (text::startsWithNoCase(name, "*.")) {
        name.remove_prefix(1);
    }
    if (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    // An entry of just "*." or "." leaves nothing and exempts no host.
    if (name.empty()) {
        return false;
    }
    // Only names match as suffixes; an IPv4 host matches a name entry only by equality, or
    // otherwise through a CIDR entry.
    if (text::equalsNoCase(host, name)) {
        return true;
    }
    // Below the name: "a.example.com" for "example.com", never "badexample.com".
    return host.size() > name.size() + 1 && host[host.size() - name.size() - 1] == '.' &&
           text::equalsNoCase(host.substr(host.size() - name.size()), name) && !ipv4(host);
}

}  // namespace

// Splits on commas, spaces and tabs. Neighbouring separators produce empty pieces, which are
// skipped, so "a, b" gives two entries.
std::vector<std::string> splitNoProxy(std::string_view list) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = std::min(list.find_first_of(", \t", start), list.size());
        if (end > start) {
            entries.emplace_back(list.substr(start, end - start));
        }
        // Past the last separator, find_first_of returns npos, so end becomes size() and this step
        // ends the loop.
        start = end + 1;
    }
    return entries;
}

// "[::1]" is unwrapped before matching, so entries written as "::1" or "[::1]" both match it. An
// empty host, including "[]", is never exempt, which systemHttpProxy relies on.
bool proxyExempts(const std::vector<std::string>& entries, std::string_view host) {
    if (!host.empty() && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) {
        return false;
    }
    for (const std::string& entry : entries) {
        if (exempts(entry, host)) {
            return true;
        }
    }
    return false;
}

std::optional<SystemProxy> parseProxyVariable(std::string_view value) {
    value = text::trimmed(value);
    std::string_view scheme;
    const size_t schemeEnd = value.find("://");
    if (schemeEnd != std::string_view::npos) {
        scheme = value.substr(0, schemeEnd);
        value.remove_prefix(schemeEnd + 3);
    }
    const auto kind = kindOfScheme(scheme);
    if (!kind) {
        return std::nullopt;
    }
    const size_t at = value.rfind('@');
    if (at != std::string_view::npos) {
        value.remove_prefix(at + 1);
    }
    const size_t slash = value.find('/');
    if (slash != std::string_view::npos) {
        value = value.substr(0, slash);
    }
    SystemProxy proxy;
    proxy.kind = *kind;
    std::string_view host = value;
    std::string_view port;
    if (!value.empty() && value.front() == '[') {
        const size_t close = value.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = value.substr(1, close - 1);
        if (close + 1 < value.size() && value[close + 1] == ':') {
            port = value.substr(close + 2);
        }
    } else if (const size_t colon = value.rfind(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    proxy.host = std::string(host);
    int number = 0;
    // With at most five digits the number stays below 100000 and cannot overflow. A non-digit, an
    // empty port, or a value outside 1..65535 falls back to 80 for HTTP or 1080 for SOCKS.
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) {
        digits = digits && c >= '0' && c <= '9';
        number = number * 10 + (c - '0');
    }
    const int defaultPort = *kind == SystemProxy::Kind::Http ? 80 : kSocksPort;
    proxy.port = digits && number > 0 && number < 65536 ? number : defaultPort;
    return proxy;
}

// The first non-empty variable decides even when it fails to parse: an unknown scheme gives
// nullopt without falling back to GNOME. If either no_proxy list exempts the host, the connection
// is direct.
std::optional<SystemProxy> systemProxyFor(std::string_view host) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            for (const char* exemptions : {"no_proxy", "NO_PROXY"}) {
                const char* list = std::getenv(exemptions);
                if (list && proxyExempts(splitNoProxy(list), host)) {
                    return std::nullopt;
                }
            }
            return parseProxyVariable(value);
        }
    }
    GnomeProxy gnome = fromGnomeSettings();
    // GNOME's ignore-hosts apply only to GNOME's proxy, never to a proxy from a variable.
    if (gnome.proxy && proxyExempts(gnome.ignoreHosts, host)) {
        return std::nullopt;
    }
    return gnome.proxy;
}

std::optional<SystemProxy> systemHttpProxy() {
    // An empty host is never exempt, so this returns the configured proxy with no exemption
    // applied.
    return systemProxyFor({});
}

}  // namespace zep::platform
