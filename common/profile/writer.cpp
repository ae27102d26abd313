#include "common/profile/writer.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <system_error>

#include "common/codepage/codepage.h"
#include "common/ini/ini.h"
#include "common/text/utf8.h"

namespace zep::profile {
namespace {

// A value as written: the text as held, an integer in decimal, a flag "1" or "0".
// Implicit on purpose: every field of the record becomes one where it is listed.
class Value {
  public:
    Value(const std::string& text) : view_(text) {}
    Value(int32_t number) {
        const auto [end, ec] = std::to_chars(digits_, digits_ + sizeof digits_, number);
        view_ = std::string_view(digits_, static_cast<size_t>(end - digits_));
    }
    Value(bool flag) : view_(flag ? "1" : "0") {}
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    std::string_view view() const { return view_; }

  private:
    char digits_[12] = {};
    std::string_view view_;
};

// Every section and key of a profile in file order, given to the caller one by one:
// section(name), then key(name, value) for each of its keys. One list for the writer
// and the last-launch records, and no copy of the record on the way.
template <class Sink>
void visitProfile(const TZEPFile& z, Sink& out) {
    const zep::farm::TFarm& f = z.Farm;
    const auto key = [&out](std::string_view name, const Value& value) {
        out.key(name, value.view());
    };
    out.section("Farm");
    key("FarmName", f.FarmName);
    key("Farmprotocol", f.Farmprotocol);
    key("FarmHost", f.FarmHost);
    key("FarmPort", f.FarmPort);
    key("UserName", f.UserName);
    key("PassWord", f.PassWord);
    key("Auth_Type", f.Auth_Type);
    key("Auth_Flag", f.Auth_Flag);
    key("SessionType", f.SessionType);
    key("DefaultAppID", f.DefaultAppID);
    key("SessionTTL", f.SessionTTL);
    key("CRC", f.CRC);
    key("ClientDrvType", f.ClientDrvType);
    key("ClientLogoURL", f.ClientLogoURL);
    out.section("Session");
    key("Shortcut", z.Shortcut);
    key("Hide_title", z.Hide_title);
    key("Delete_After_Read", z.Delete_After_Read);
    key("Enable_SSL", z.Enable_SSL);
    key("Encrypt_level", z.Encrypt_level);
    key("Redirect_audio", z.Redirect_audio);
    key("Redirect_drive", z.Redirect_drive);
    key("Redirect_printer", z.Redirect_printer);
    key("Redirect_port", z.Redirect_port);
    key("Redirect_usb", z.Redirect_usb);
    key("Redirect_clip", z.Redirect_clip);
    key("Wait_printer_create", z.Wait_printer_create);
    key("Height", z.Height);
    key("Width", z.Width);
    key("Color", z.Color);
    key("Screen_FULL", z.Screen_FULL);
    key("App_protocol", z.App_protocol);
    key("Network_Protocol", z.Network_Protocol);
    key("Proportion", z.Proportion);
    key("ShareSession", z.ShareSession);
    out.section("Application");
    key("App_ID", z.App_ID);
    key("App_name", z.App_name);
    key("App_type_mode", z.App_type_mode);
    key("Description", z.Description);
    key("Maxed", z.Maxed);
    key("x64", z.x64);
    out.section("Server");
    key("Server_Address", z.Server_Address);
    key("Server_Name", z.Server_Name);
    key("Login_User", z.Login_User);
    key("Login_PassWord", z.Login_PassWord);
    key("Login_domain", z.Login_domain);
    key("ZepShellPath", z.ZepShellPath);
}

struct SectionList {
    std::vector<ProfileSection> sections;
    void section(std::string_view name) { sections.push_back({std::string(name), {}}); }
    void key(std::string_view name, std::string_view value) {
        sections.back().values.emplace_back(name, value);
    }
};

// The lines of profileLines() appended to one text, each followed by `eol`.
struct TextLines {
    std::string text;
    std::string_view eol;
    bool first = true;
    void section(std::string_view name) {
        if (!first) {
            text.append(eol);  // the empty line after the section before
        }
        first = false;
        text.append(1, '[').append(name).append(1, ']').append(eol);
    }
    void key(std::string_view name, std::string_view value) {
        text.append(name).append(1, '=').append(value).append(eol);
    }
    std::string finish() {
        text.append(eol).append("[ProxySet]").append(eol);
        return std::move(text);
    }
};

}  // namespace

std::vector<ProfileSection> profileSections(const TZEPFile& z) {
    SectionList list;
    list.sections.reserve(4);
    visitProfile(z, list);
    return std::move(list.sections);
}

std::vector<std::string> profileLines(const TZEPFile& record) {
    TextLines lines{{}, "\n"};
    visitProfile(record, lines);
    const std::string text = lines.finish();
    std::vector<std::string> out;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        out.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return out;
}

std::string profileText(const TZEPFile& record, int codePage) {
    // One text built in place: the profile is written for every launch and read back
    // by every check of a reply.
    TextLines lines{{}, "\r\n"};
    lines.text.reserve(1024);
    visitProfile(record, lines);
    std::string text = lines.finish();
    // ASCII reads the same in every code page: no second copy.
    return zep::text::utf8::isAscii(text) ? text : zep::codepage::encode(text, codePage);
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
