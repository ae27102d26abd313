#pragma once
// The farm record: one server farm the agent reaches through its web gateway, with
// the user's credentials for it, its proxy block and what the gateway said at the
// last launch. Texts are UTF-8 here; their widths are counted in bytes of the peer
// code page (the system ANSI code page), which is what the gateway and the stored
// files allow. Setters cut longer values to their width without splitting a
// character.

#include <cstdint>
#include <string>
#include <string_view>

namespace zep::farm {

// Widths of the text fields, in bytes of the ANSI code page.
namespace width {
inline constexpr size_t FarmName = 50;
inline constexpr size_t ProxyServer = 255;
inline constexpr size_t ProxyUser = 50;
inline constexpr size_t ProxyPwd = 50;
inline constexpr size_t Farmprotocol = 20;
inline constexpr size_t FarmHost = 255;
inline constexpr size_t UserName = 255;
inline constexpr size_t PassWord = 255;
inline constexpr size_t Auth_Flag = 50;
inline constexpr size_t DefaultAppID = 255;
inline constexpr size_t ClientDrvType = 50;
inline constexpr size_t SessionTTL = 30;
inline constexpr size_t CRC = 255;
inline constexpr size_t ClientLogoURL = 255;
inline constexpr size_t Policy = 20;
}  // namespace width

// Proxy types of the proxy block.
enum ProxyKind : int32_t {
    ProxyNone = 0,
    ProxySystem = 1,  // the desktop's proxy settings
    ProxyHttp = 2,
    ProxySocks4 = 3,  // SOCKS 4, or 4A when a user name is given
    ProxySocks5 = 4,
};

// Authentication methods.
enum AuthKind : int32_t {
    AuthPassword = 0,     // PassWord holds the MD5 digest of the password
    AuthTokenStored = 1,  // user name and password held on a USB token
    AuthTokenChallenge = 2,
    AuthOneTimeCode = 3,  // password plus a one-time code by text message
};

// The proxy block: copied as a whole into the launch record and handed to every
// HTTP request the farm's programs make.
struct TProxySettings {
    int32_t ProxyType = ProxyNone;
    std::string ProxyServer;
    int32_t ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPwd;

    bool operator==(const TProxySettings&) const = default;
};

struct TFarm {
    std::string FarmName;
    TProxySettings Proxy;
    std::string Farmprotocol;
    std::string FarmHost;
    int32_t FarmPort = 0;
    std::string UserName;
    std::string PassWord;
    int32_t Auth_Type = AuthPassword;
    std::string Auth_Flag;
    std::string DefaultAppID;
    int32_t SessionType = 0;
    std::string ClientDrvType;
    std::string SessionTTL;
    std::string CRC;
    bool AutoLogin = false;
    int32_t ConnectType = 0;
    int32_t LoginState = 0;  // 0 signed out, 1 automatic sign-in running, 2 signed in
    std::string ClientLogoURL;
    std::string PIN;            // Base64 of the token PIN
    int32_t ConnTestState = 0;  // 0 not tested, 1 reachable, 2 failed
    std::string Policy;

    bool operator==(const TFarm&) const = default;
};

}  // namespace zep::farm
