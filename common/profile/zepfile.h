#pragma once
// The launch record: everything ZepClient needs to open one remote application, as
// the gateway described it in a launch profile (".zep"). The agent fills it from the
// GETApplication reply and writes it out as the profile file; ZepClient reads the
// file back into it.
//
// Texts are UTF-8 here. Their widths are counted in bytes of the ANSI code page the
// profile travels in, as the gateway and the agent's own files count them; the reader
// cuts longer values without splitting a character. Text fields keep the encodings
// the gateway gave them (hex, field-encoded, scrambled): they are decoded where they
// are used, so that writing the record gives the gateway's values back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/farm/farm.h"

namespace zep::profile {

// Widths of the fields outside the farm record, in bytes of the ANSI code page.
namespace width {
inline constexpr size_t SessionID = 11;
inline constexpr size_t App_protocol = 50;
inline constexpr size_t Network_Protocol = 50;
inline constexpr size_t App_ID = 255;
inline constexpr size_t App_name = 255;
inline constexpr size_t Description = 255;
inline constexpr size_t Server_Address = 255;
inline constexpr size_t ServerHost = 50;
inline constexpr size_t Server_Name = 50;
inline constexpr size_t Login_User = 250;
inline constexpr size_t Login_PassWord = 250;
inline constexpr size_t Login_domain = 50;
inline constexpr size_t ZepShellPath = 250;
}  // namespace width

// Used when Server_Address names no port, or a port that is not a number.
inline constexpr int32_t kDefaultServerPort = 5872;
// Used by ZepClient when the profile gives no SessionID (the agent never writes one).
inline constexpr char kDefaultSessionID[] = "SID00000000";
// The remote shell when the profile names none, and the name of its 64-bit build,
// which lies in the same folder on the server.
inline constexpr char kDefaultZepShellPath[] =
    "C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe";
inline constexpr char kZepShell64Name[] = "ZepShell64.exe";

struct TZEPFile {
    // [Farm]: the farm record, so that the farm's proxy block travels with the launch.
    // The profile fills FarmName, Farmprotocol, FarmHost, FarmPort, UserName and
    // PassWord (both hex text), Auth_Type, Auth_Flag, SessionType, DefaultAppID,
    // SessionTTL, CRC, ClientDrvType (always the local drive list) and ClientLogoURL;
    // the proxy block and the other fields are never taken from a profile.
    zep::farm::TFarm Farm;
    // ZepClient only: the session id the gateway gave, or kDefaultSessionID.
    std::string SessionID;

    // [Session]
    int32_t Shortcut = 0;
    int32_t Hide_title = 0;
    bool Delete_After_Read = false;  // carried, never acted upon
    int32_t Enable_SSL = 0;
    int32_t Encrypt_level = 0;
    int32_t Redirect_audio = 0;
    int32_t Redirect_drive = 0;
    int32_t Redirect_printer = 0;
    int32_t Redirect_port = 0;
    int32_t Redirect_usb = 0;
    int32_t Redirect_clip = 0;
    int32_t Wait_printer_create = 0;
    int32_t Height = 0;
    int32_t Width = 0;
    int32_t Color = 0;
    int32_t Screen_FULL = 0;  // 0 and 4 windowed, 1 full work area, 2 proportional, 3 seamless
    std::string App_protocol;
    std::string Network_Protocol;
    int32_t Proportion = 0;
    bool ShareSession = false;

    // [Application]
    std::string App_ID;
    std::string App_name;
    int32_t App_type_mode = 0;  // 1: a full remote desktop
    std::string Description;
    int32_t Maxed = 0;
    int32_t x64 = 0;  // 1: the server side is 64-bit

    // [Server]
    std::string Server_Address;  // host:port as given
    std::string Server_Name;
    std::string Login_User;      // field-encoded
    std::string Login_PassWord;  // field-encoded
    std::string Login_domain;    // field-encoded
    std::string ZepShellPath;    // scrambled and Base64, as given

    // Split from Server_Address by the reader.
    std::string ServerHost;
    int32_t ServerPort = 0;

    // ZepClient only: ZepShellPath decoded, with the default and the 64-bit rule
    // applied; a path on the server, in the server's (Windows) form.
    std::string ShellProgram;

    bool operator==(const TZEPFile&) const = default;
};

}  // namespace zep::profile
