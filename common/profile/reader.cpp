/*
 * Fills a TZEPFile from an INI launch profile. A Reader wraps the INI and cuts each text to its
 * field width in the profile's code page. The readers of the Farm, Session, Application and Server
 * sections fill their fields in that order. readProfile then applies the full-desktop rules and,
 * for the session client, reads SessionID and decodes the shell program. The text overload decodes
 * the ANSI bytes to UTF-8, parses them and passes the result to the INI overload. Either overload
 * returns -1 on any std::exception, leaving the fields assigned so far in place.
 */
#include "common/profile/reader.h"

#include <exception>

#include "common/codepage/codepage.h"
#include "common/encoding/fields.h"

namespace zep::profile {
namespace {

namespace fw = zep::farm::width;

class Reader {
  public:
    Reader(const zep::ini::Ini& ini, int codePage) : ini_(ini), codePage_(codePage) {}

    // A missing key gives def, which is cut to the width as well; the width counts bytes in the
    // profile's code page.
    std::string text(std::string_view section, std::string_view key, size_t width,
                     std::string_view def = {}) const {
        return zep::codepage::cutToWidth(ini_.readString(section, key, def), width, codePage_);
    }
    int32_t integer(std::string_view section, std::string_view key, int32_t def = 0) const {
        return ini_.readInt(section, key, def);
    }
    // A missing key reads as false.
    bool flag(std::string_view section, std::string_view key) const {
        return ini_.readBool(section, key, false);
    }

  private:
    const zep::ini::Ini& ini_;
    int codePage_;
};

// Without the mark, find returns npos and substr keeps the whole text.
std::string beforeFirst(const std::string& text, std::string_view mark) {
    return text.substr(0, text.find(mark));
}

void readFarm(const Reader& r, const ReadOptions& options, zep::farm::TFarm& farm) {
    constexpr std::string_view s = "Farm";
    farm.FarmName = r.text(s, "FarmName", fw::FarmName);
    // "HTTP/1.1" gives "HTTP". The width cut comes first, so a mark lying past the width is never
    // seen.
    farm.Farmprotocol = beforeFirst(r.text(s, "Farmprotocol", fw::Farmprotocol), "/1.1");
    // "h:8080" gives "h"; the port is taken only from the FarmPort key.
    farm.FarmHost = beforeFirst(r.text(s, "FarmHost", fw::FarmHost), ":");
    farm.FarmPort = r.integer(s, "FarmPort");
    farm.UserName = r.text(s, "UserName", fw::UserName);
    farm.PassWord = r.text(s, "PassWord", fw::PassWord);
    farm.Auth_Type = r.integer(s, "Auth_Type", -1);
    farm.Auth_Flag = r.text(s, "Auth_Flag", fw::Auth_Flag);
    farm.SessionType = r.integer(s, "SessionType", -1);
    farm.DefaultAppID = r.text(s, "DefaultAppID", fw::DefaultAppID);
    farm.SessionTTL = r.text(s, "SessionTTL", fw::SessionTTL);
    farm.CRC = r.text(s, "CRC", fw::CRC);
    // The profile's own ClientDrvType key is never read.
    farm.ClientDrvType =
        zep::codepage::cutToWidth(options.localDriveList, fw::ClientDrvType, options.codePage);
    farm.ClientLogoURL = r.text(s, "ClientLogoURL", fw::ClientLogoURL);
}

void readSession(const Reader& r, TZEPFile& z) {
    constexpr std::string_view s = "Session";
    z.Shortcut = r.integer(s, "Shortcut");
    z.Hide_title = r.integer(s, "Hide_title");
    z.Delete_After_Read = r.flag(s, "Delete_After_Read");
    z.Enable_SSL = r.integer(s, "Enable_SSL");
    z.Encrypt_level = r.integer(s, "Encrypt_level");
    z.Redirect_audio = r.integer(s, "Redirect_audio");
    z.Redirect_drive = r.integer(s, "Redirect_drive");
    z.Redirect_printer = r.integer(s, "Redirect_printer");
    z.Redirect_port = r.integer(s, "Redirect_port");
    z.Redirect_usb = r.integer(s, "Redirect_usb");
    z.Redirect_clip = r.integer(s, "Redirect_clip");
    z.Wait_printer_create = r.integer(s, "Wait_printer_create");
    z.Height = r.integer(s, "Height");
    z.Width = r.integer(s, "Width");
    z.Color = r.integer(s, "Color");
    z.Screen_FULL = r.integer(s, "Screen_FULL");
    z.App_protocol = r.text(s, "App_protocol", width::App_protocol);
    z.Network_Protocol = r.text(s, "Network_Protocol", width::Network_Protocol);
    z.Proportion = r.integer(s, "Proportion");
    z.ShareSession = r.flag(s, "ShareSession");
}

void readApplication(const Reader& r, TZEPFile& z) {
    constexpr std::string_view s = "Application";
    z.App_ID = r.text(s, "App_ID", width::App_ID);
    z.App_name = r.text(s, "App_name", width::App_name);
    z.App_type_mode = r.integer(s, "App_type_mode", -1);
    z.Description = r.text(s, "Description", width::Description);
    z.Maxed = r.integer(s, "Maxed");
    z.x64 = r.integer(s, "x64");
}

void readServer(const Reader& r, int codePage, TZEPFile& z) {
    constexpr std::string_view s = "Server";
    z.Server_Address = r.text(s, "Server_Address", width::Server_Address);
    z.Server_Name = r.text(s, "Server_Name", width::Server_Name);
    z.Login_User = r.text(s, "Login_User", width::Login_User);
    z.Login_PassWord = r.text(s, "Login_PassWord", width::Login_PassWord);
    z.Login_domain = r.text(s, "Login_domain", width::Login_domain);
    z.ZepShellPath = r.text(s, "ZepShellPath", width::ZepShellPath);

    // For example, "s:3390" gives host "s" and port 3390, and "s" alone gives an empty host and
    // kDefaultServerPort. "s:x" also gives kDefaultServerPort through value_or. Server_Address has
    // already been cut to its width, so a port lying past that width is lost.
    const size_t colon = z.Server_Address.find(':');
    if (colon == std::string::npos) {
        z.ServerHost.clear();
        z.ServerPort = kDefaultServerPort;
    } else {
        // The host part is cut again to the narrower ServerHost width.
        z.ServerHost = zep::codepage::cutToWidth(
            std::string_view(z.Server_Address).substr(0, colon), width::ServerHost, codePage);
        z.ServerPort = zep::ini::parseInt(std::string_view(z.Server_Address).substr(colon + 1))
                           .value_or(kDefaultServerPort);
    }
}

}  // namespace

std::string decodeShellProgram(std::string_view zepShellPath, int32_t x64, int codePage,
                               const zep::encoding::ScrambleParams& scramble) {
    std::string raw = zep::encoding::DecodeScrambledBase64(zepShellPath, scramble);
    // A path ends at a zero byte, whatever the scrambled value carried after it.
    raw.resize(raw.find('\0') == std::string::npos ? raw.size() : raw.find('\0'));
    // The raw bytes are decoded from the code page before the width cut, so the cut never splits a
    // double-byte character.
    std::string path = zep::codepage::cutToWidth(zep::codepage::decode(raw, codePage),
                                                 width::ZepShellPath, codePage);
    // This covers an empty ZepShellPath and a decoded value whose first byte is zero.
    if (path.empty()) {
        path = kDefaultZepShellPath;
    }
    if (x64 == 1) {
        // The server is Windows: "\", "/" and a drive colon all end the folder part.
        const size_t sep = path.find_last_of("\\/:");
        // For example, "C:\Zep\s.exe" keeps "C:\Zep\" and "D:s.exe" keeps "D:", each followed by
        // kZepShell64Name. A path with no separator becomes kZepShell64Name alone.
        path =
            (sep == std::string::npos ? std::string() : path.substr(0, sep + 1)) + kZepShell64Name;
    }
    return path;
}

int readProfile(const zep::ini::Ini& utf8Profile, const ReadOptions& options, TZEPFile& record) {
    try {
        const Reader r(utf8Profile, options.codePage);
        readFarm(r, options, record.Farm);
        readSession(r, record);
        readApplication(r, record);
        readServer(r, options.codePage, record);
        // Applied only after every section is read, because the rule joins an Application value to
        // Session values.
        if (record.App_type_mode == 1) {
            if (record.Screen_FULL == 3) {
                record.Screen_FULL = 1;
            }
            record.ShareSession = false;
        }
        if (options.sessionClient) {
            // The session client takes SessionID from the Farm section, defaulting to
            // kDefaultSessionID.
            record.SessionID = r.text("Farm", "SessionID", width::SessionID, kDefaultSessionID);
            // This decodes ZepShellPath as already cut to its width by readServer.
            record.ShellProgram = decodeShellProgram(record.ZepShellPath, record.x64,
                                                     options.codePage, options.scramble);
        }
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int readProfile(std::string_view ansiText, const ReadOptions& options, TZEPFile& record) {
    // The limit counts ANSI bytes before decoding, so an oversized text is never converted or
    // parsed.
    if (ansiText.size() > kMaxProfileBytes) {
        return -1;
    }
    try {
        // Converted before parsing: a double-byte character's second byte may be "[",
        // "]" or "\" and must not be taken for INI syntax.
        const zep::ini::IniDoc doc(zep::codepage::decode(ansiText, options.codePage));
        // The document now holds UTF-8, which is what the INI overload expects.
        return readProfile(doc, options, record);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace zep::profile
