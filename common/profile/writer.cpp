#include "common/profile/writer.h"

#include <fstream>
#include <system_error>

#include "common/codepage/codepage.h"
#include "common/ini/ini.h"

namespace zep::profile {
namespace {

std::string flag(bool value) {
    return value ? "1" : "0";
}

std::string num(int32_t value) {
    return std::to_string(value);
}

}  // namespace

std::vector<ProfileSection> profileSections(const TZEPFile& z) {
    const zep::farm::TFarm& f = z.Farm;
    return {
        {"Farm",
         {
             {"FarmName", f.FarmName},
             {"Farmprotocol", f.Farmprotocol},
             {"FarmHost", f.FarmHost},
             {"FarmPort", num(f.FarmPort)},
             {"UserName", f.UserName},
             {"PassWord", f.PassWord},
             {"Auth_Type", num(f.Auth_Type)},
             {"Auth_Flag", f.Auth_Flag},
             {"SessionType", num(f.SessionType)},
             {"DefaultAppID", f.DefaultAppID},
             {"SessionTTL", f.SessionTTL},
             {"CRC", f.CRC},
             {"ClientDrvType", f.ClientDrvType},
             {"ClientLogoURL", f.ClientLogoURL},
         }},
        {"Session",
         {
             {"Shortcut", num(z.Shortcut)},
             {"Hide_title", num(z.Hide_title)},
             {"Delete_After_Read", flag(z.Delete_After_Read)},
             {"Enable_SSL", num(z.Enable_SSL)},
             {"Encrypt_level", num(z.Encrypt_level)},
             {"Redirect_audio", num(z.Redirect_audio)},
             {"Redirect_drive", num(z.Redirect_drive)},
             {"Redirect_printer", num(z.Redirect_printer)},
             {"Redirect_port", num(z.Redirect_port)},
             {"Redirect_usb", num(z.Redirect_usb)},
             {"Redirect_clip", num(z.Redirect_clip)},
             {"Wait_printer_create", num(z.Wait_printer_create)},
             {"Height", num(z.Height)},
             {"Width", num(z.Width)},
             {"Color", num(z.Color)},
             {"Screen_FULL", num(z.Screen_FULL)},
             {"App_protocol", z.App_protocol},
             {"Network_Protocol", z.Network_Protocol},
             {"Proportion", num(z.Proportion)},
             {"ShareSession", flag(z.ShareSession)},
         }},
        {"Application",
         {
             {"App_ID", z.App_ID},
             {"App_name", z.App_name},
             {"App_type_mode", num(z.App_type_mode)},
             {"Description", z.Description},
             {"Maxed", num(z.Maxed)},
             {"x64", num(z.x64)},
         }},
        {"Server",
         {
             {"Server_Address", z.Server_Address},
             {"Server_Name", z.Server_Name},
             {"Login_User", z.Login_User},
             {"Login_PassWord", z.Login_PassWord},
             {"Login_domain", z.Login_domain},
             {"ZepShellPath", z.ZepShellPath},
         }},
    };
}

std::vector<std::string> profileLines(const TZEPFile& record) {
    std::vector<std::string> lines;
    for (const ProfileSection& section : profileSections(record)) {
        lines.push_back("[" + section.name + "]");
        for (const auto& [key, value] : section.values) {
            lines.push_back(key + "=" + value);
        }
        lines.emplace_back();
    }
    lines.emplace_back("[ProxySet]");
    return lines;
}

std::string profileText(const TZEPFile& record, int codePage) {
    std::string utf8;
    for (const std::string& line : profileLines(record)) {
        utf8 += line;
        utf8 += "\r\n";
    }
    return zep::codepage::encode(utf8, codePage);
}

bool writeProfileFile(const std::filesystem::path& file, const TZEPFile& record, int codePage) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
    }
    // Owner-only before the first byte: the profile holds the gateway credential.
    return ini::replaceFile(file, profileText(record, codePage),
                            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace zep::profile
