/*
 * Shared data for the reader, writer and last-launch tests: gatewayProfile gives the gateway's
 * text, and gatewayRecord gives the TZEPFile that the agent's reader must make of it with
 * kLocalDrives and kScramble. The two must change together: a key added to the text needs its
 * field in the record, and the fields derived while reading hold the derived values rather than
 * the raw text.
 */
#pragma once
// A launch profile as the gateway writes it, with a different value in every field so
// that a key read into the wrong field, or written under the wrong name, shows.

#include <string>

#include "common/encoding/fields.h"
#include "common/profile/zepfile.h"
#include "common/text/hex.h"

namespace zep::profile::sample {

// Not the built-in constants: the reader must use the ones it is given.
inline const zep::encoding::ScrambleParams kScramble{0x1234, 0x0101, 0x0202};
// Differs from the text's ClientDrvType "A4C1D2", so a reader that kept the text's list would
// fail.
inline const char kLocalDrives[] = "C1H4Z5";

// Every line, the last included, ends in CRLF, as in the writer's text.
inline std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// ASCII only, so that it reads the same in every code page.
inline std::string gatewayProfile() {
    using zep::encoding::EncodeProfileField;
    using zep::encoding::EncodeScrambledBase64;
    using zep::text::HexEncode;
    // Encoded values use the same helpers as the record below, so both sides agree byte for byte
    // whatever the encodings produce.
    return crlf({
        "[Farm]",
        "FarmName=Demo Farm",
        "Farmprotocol=HTTP/1.1",
        "FarmHost=farm.example:8080",
        "FarmPort=8080",
        "UserName=" + HexEncode("user1"),
        "PassWord=" + HexEncode("5f933566e6a228758725650790720349"),
        "Auth_Type=3",
        "Auth_Flag=flag",
        "SessionType=2",
        "SessionID=SID00001234",
        "DefaultAppID=APP00000042",
        "SessionTTL=3600",
        "CRC=9A1F",
        "ClientDrvType=A4C1D2",
        "ClientLogoURL=http://farm.example:8080/logo.png",
        "",
        "[Session]",
        "Shortcut=1",
        "Hide_title=2",
        "Delete_After_Read=1",
        "Enable_SSL=3",
        "Encrypt_level=4",
        "Redirect_audio=5",
        "Redirect_drive=6",
        "Redirect_printer=7",
        "Redirect_port=8",
        "Redirect_usb=9",
        "Redirect_clip=10",
        "Wait_printer_create=11",
        "Height=600",
        "Width=800",
        "Color=24",
        "Screen_FULL=3",
        "App_protocol=RDP",
        "Network_Protocol=TCP",
        "Proportion=90",
        "ShareSession=1",
        "",
        "[Application]",
        "App_id=APP00000042",  // letter case as some gateways write it
        "App_name=Notepad",
        "App_type_mode=0",
        "Description=Text editor",
        "Maxed=12",
        "x64=1",
        "",
        "[Server]",
        "Server_Address=10.0.0.5:3390",
        "Server_Name=TS01",
        "Login_User=" + EncodeProfileField("administrator", kScramble),
        "Login_PassWord=" + EncodeProfileField("P@ss w0rd", kScramble),
        "Login_domain=" + EncodeProfileField("CORP", kScramble),
        "ZepShellPath=" + EncodeScrambledBase64("D:\\Zep\\bin\\ZepShell.exe", kScramble),
        "",
        "[ProxySet]",
    });
}

// What both readers make of gatewayProfile() (ZepClient's fields aside).
inline TZEPFile gatewayRecord() {
    using zep::encoding::EncodeProfileField;
    using zep::encoding::EncodeScrambledBase64;
    using zep::text::HexEncode;
    TZEPFile z;
    z.Farm.FarmName = "Demo Farm";
    // "HTTP/1.1" loses its "/1.1", and "farm.example:8080" its port; FarmPort comes from its own
    // key.
    z.Farm.Farmprotocol = "HTTP";
    z.Farm.FarmHost = "farm.example";
    z.Farm.FarmPort = 8080;
    z.Farm.UserName = HexEncode("user1");
    z.Farm.PassWord = HexEncode("5f933566e6a228758725650790720349");
    z.Farm.Auth_Type = 3;
    z.Farm.Auth_Flag = "flag";
    z.Farm.SessionType = 2;
    z.Farm.DefaultAppID = "APP00000042";
    z.Farm.SessionTTL = "3600";
    z.Farm.CRC = "9A1F";
    // The options' drive list, not the text's.
    z.Farm.ClientDrvType = kLocalDrives;
    z.Farm.ClientLogoURL = "http://farm.example:8080/logo.png";
    z.Shortcut = 1;
    z.Hide_title = 2;
    z.Delete_After_Read = true;
    z.Enable_SSL = 3;
    z.Encrypt_level = 4;
    z.Redirect_audio = 5;
    z.Redirect_drive = 6;
    z.Redirect_printer = 7;
    z.Redirect_port = 8;
    z.Redirect_usb = 9;
    z.Redirect_clip = 10;
    z.Wait_printer_create = 11;
    z.Height = 600;
    z.Width = 800;
    z.Color = 24;
    z.Screen_FULL = 3;
    z.App_protocol = "RDP";
    z.Network_Protocol = "TCP";
    z.Proportion = 90;
    z.ShareSession = true;
    // Read from the "App_id" key of the text.
    z.App_ID = "APP00000042";
    z.App_name = "Notepad";
    z.App_type_mode = 0;
    z.Description = "Text editor";
    z.Maxed = 12;
    z.x64 = 1;
    z.Server_Address = "10.0.0.5:3390";
    z.Server_Name = "TS01";
    z.Login_User = EncodeProfileField("administrator", kScramble);
    z.Login_PassWord = EncodeProfileField("P@ss w0rd", kScramble);
    z.Login_domain = EncodeProfileField("CORP", kScramble);
    z.ZepShellPath = EncodeScrambledBase64("D:\\Zep\\bin\\ZepShell.exe", kScramble);
    // Derived from Server_Address; the agent leaves SessionID and ShellProgram empty, so the
    // record does not set them.
    z.ServerHost = "10.0.0.5";
    z.ServerPort = 3390;
    return z;
}

}  // namespace zep::profile::sample
