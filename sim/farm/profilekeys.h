#pragma once
// The launch profile keys a farm file may set, per application or in [Profile] for all
// of them, with the section each belongs to and the value used when neither sets it.
// The gateway fills the other keys itself (farm address, credentials, application id
// and name, session id).

#include <string_view>

#include "common/text/text.h"

namespace zep::sim {

struct ProfileKey {
    std::string_view section;
    std::string_view key;
    std::string_view fallback;
};

// In the order the keys are written within their sections.
inline constexpr ProfileKey kProfileKeys[] = {
    {"Farm", "SessionType", "0"},
    {"Farm", "SessionTTL", "480"},
    {"Farm", "CRC", ""},
    {"Farm", "ClientLogoURL", ""},
    {"Session", "Shortcut", "0"},
    {"Session", "Hide_title", "0"},
    {"Session", "Delete_After_Read", "0"},
    {"Session", "Enable_SSL", "0"},
    {"Session", "Encrypt_level", "0"},
    {"Session", "Redirect_audio", "0"},
    {"Session", "Redirect_drive", "0"},
    {"Session", "Redirect_printer", "0"},
    {"Session", "Redirect_port", "0"},
    {"Session", "Redirect_usb", "0"},
    {"Session", "Redirect_clip", "1"},
    {"Session", "Wait_printer_create", "0"},
    {"Session", "Height", "768"},
    {"Session", "Width", "1024"},
    {"Session", "Color", "3"},
    {"Session", "Screen_FULL", "3"},
    {"Session", "App_protocol", "RDP"},
    {"Session", "Network_Protocol", "TCP"},
    {"Session", "Proportion", "80"},
    {"Session", "ShareSession", "0"},
    {"Application", "Maxed", "0"},
    {"Application", "x64", "0"},
    {"Server", "Server_Address", ""},
    {"Server", "Server_Name", "ZEPSRV01"},
    {"Server", "Login_User", ""},
    {"Server", "Login_PassWord", ""},
    {"Server", "Login_domain", ""},
    {"Server", "ZepShellPath", ""},
};

inline const ProfileKey* findProfileKey(std::string_view key) {
    for (const ProfileKey& k : kProfileKeys) {
        if (zep::text::equalsNoCase(k.key, key)) {
            return &k;
        }
    }
    return nullptr;
}

}  // namespace zep::sim
