#include <gio/gio.h>

#include <cstdlib>

#include "platform/net/systemproxy.h"

namespace zep::platform {
namespace {

std::optional<SystemProxy> fromGnomeSettings() {
    // GSettings aborts on an unknown schema: look it up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return std::nullopt;
    }
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.system.proxy.http", TRUE);
    GSettingsSchema* parent =
        g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
    std::optional<SystemProxy> result;
    if (schema && parent) {
        GSettings* main = g_settings_new("org.gnome.system.proxy");
        gchar* mode = g_settings_get_string(main, "mode");
        if (mode && std::string_view(mode) == "manual") {
            GSettings* http = g_settings_new("org.gnome.system.proxy.http");
            gchar* host = g_settings_get_string(http, "host");
            const gint port = g_settings_get_int(http, "port");
            if (host && *host) {
                result = SystemProxy{host, port > 0 ? port : 80};
            }
            g_free(host);
            g_object_unref(http);
        }
        g_free(mode);
        g_object_unref(main);
    }
    if (schema) {
        g_settings_schema_unref(schema);
    }
    if (parent) {
        g_settings_schema_unref(parent);
    }
    return result;
}

}  // namespace

std::optional<SystemProxy> parseProxyVariable(std::string_view value) {
    const size_t scheme = value.find("://");
    if (scheme != std::string_view::npos) {
        value.remove_prefix(scheme + 3);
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
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) {
        digits = digits && c >= '0' && c <= '9';
        number = number * 10 + (c - '0');
    }
    proxy.port = digits && number > 0 && number < 65536 ? number : 80;
    return proxy;
}

std::optional<SystemProxy> systemHttpProxy() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return parseProxyVariable(value);
        }
    }
    return fromGnomeSettings();
}

}  // namespace zep::platform
