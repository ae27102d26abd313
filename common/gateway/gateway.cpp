/*
 * Builds the gateway's request addresses and reads its INI replies. Each address starts from
 * farmRoot, which is the protocol cut before "/1.1" plus the host and port. RequestBuilder joins
 * that base with each command's fixed path and query. Every value is converted to the builder's
 * code page and then passed through percentEncode. On the reply side, readResult takes the
 * [RESULT] part, and readCatalogue walks [dirList] into a flat list of folder and application
 * records. readCatalogue converts texts back to UTF-8, cuts them to fixed widths, skips repeated
 * section references and stops at kCatalogueCap.
 */
#include "common/gateway/gateway.h"

#include <algorithm>
#include <unordered_set>

#include "common/codepage/codepage.h"
#include "common/codepage/conversion.h"
#include "common/text/hex.h"
#include "common/text/text.h"

namespace zep::gateway {
namespace {

// Width for IDs, names, descriptions and the other short catalogue texts; the tests show a
// 300-byte ASCII name comes out at 255 bytes.
constexpr size_t kTextWidth = 255;
// URLs are cut to this many bytes both before decoding and after it, so a 3000-byte URL ends at
// 2048.
constexpr size_t kUrlWidth = 2048;

bool sameName(std::string_view a, std::string_view b) {
    return text::equalsNoCase(a, b);
}

// Cuts at the first "/1.1" found anywhere in Farmprotocol, so "HTTP/1.1" gives "HTTP"; a protocol
// without it is used whole.
std::string protocolOf(const farm::TFarm& farm) {
    const size_t cut = farm.Farmprotocol.find("/1.1");
    return cut == std::string::npos ? farm.Farmprotocol : farm.Farmprotocol.substr(0, cut);
}

std::string farmRoot(const farm::TFarm& farm) {
    return protocolOf(farm) + "://" + farm.FarmHost + ":" + std::to_string(farm.FarmPort);
}

}  // namespace

// Any id not listed, including 0, falls back to "ZH-CN".
std::string languageCode(int languageId) {
    switch (languageId) {
        case 1028:
        case 3076:
        case 4100:
            return "ZH-TW";
        case 1033:
            return "EN";
        default:
            return "ZH-CN";
    }
}

std::string baseUrl(const farm::TFarm& farm) {
    // An empty host gives an empty base instead of an address with no host in it.
    return farm.FarmHost.empty() ? std::string() : farmRoot(farm);
}

std::string percentEncode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Each byte becomes at most three characters, so this reserve covers the worst case.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // The cast keeps bytes from 0x80 upward non-negative, so the nibbles below index digits
        // within range: 0xFF gives "%FF".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            // High nibble first, then the low one: ',' (0x2C) becomes "%2C".
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

std::string RequestBuilder::value(std::string_view utf8) const {
    // The value is converted to the builder's code page before encoding, so the escapes name the
    // gateway's bytes, not the UTF-8 bytes.
    return percentEncode(codepage::encode(utf8, codePage_));
}

std::string RequestBuilder::getAuthType() const {
    return base_ + "/ZEPAGENT.xgi?CMD=GETAUTHTYPE";
}

std::string RequestBuilder::getAppList(const farm::TFarm& farm) const {
    return base_ + "/ZEPAGENT.xgi?CMD=GETAppList&Language=" + value(language_) +
           "&User=" + value(farm.UserName) + "&PWD=" + value(farm.PassWord) +
           "&AuthFlag=" + value(farm.Auth_Flag) + "&AuthType=" + std::to_string(farm.Auth_Type) +
           "&Policy=" + value(farm.Policy);
}

std::string RequestBuilder::getApplication(const farm::TFarm& farm) const {
    // Unlike getAppList, this sends the flag under "Auth_Flag" and substitutes "0" for an empty
    // flag, where getAppList sends an empty "AuthFlag=". The tests pin these differing spellings
    // exactly.
    return base_ + "/ZEPAGENT.XGI?CMD=GETApplication&Language=" + value(language_) +
           "&User=" + value(farm.UserName) + "&PWD=" + value(farm.PassWord) +
           "&Auth_Flag=" + value(farm.Auth_Flag.empty() ? "0" : farm.Auth_Flag) +
           "&AuthType=" + std::to_string(farm.Auth_Type) + "&AppID=" + value(farm.DefaultAppID);
}

std::string RequestBuilder::rePwd(std::string_view user, std::string_view oldDigest,
                                  std::string_view newDigest1, std::string_view newDigest2) const {
    return base_ + "/ZEPAGENT.xgi?CMD=RePWD&Language=" + value(language_) + "&User=" + value(user) +
           "&OldPwd=" + value(oldDigest) + "&NewPwd1=" + value(newDigest1) +
           "&NewPwd2=" + value(newDigest2);
}

std::string RequestBuilder::getPwdPolicy(std::string_view user) const {
    return base_ + "/ZEPAGENT.xgi?CMD=GetPwdPolicy&Language=" + value(language_) +
           "&User=" + value(user);
}

std::string RequestBuilder::getClientExeVer() const {
    return base_ + "/ZEPAGENT.xgi?CMD=GetClientExeVer&Language=" + value(language_);
}

std::string RequestBuilder::getAutoLogin(std::string_view appId) const {
    return base_ + "/ZepAgent.XGI?CMD=getautologin&AppID=" + value(appId);
}

std::string RequestBuilder::postAutoLogin(std::string_view userId, std::string_view appId) const {
    return base_ + "/ZEPAgent.XGI?CMD=PostAutoLogin&UserID=" + value(userId) +
           "&AppID=" + value(appId);
}

std::string boardUrl(const farm::TFarm& farm) {
    return farmRoot(farm) + "/AgentBoard.XGI?cmd=UserLogin&user=" + farm.UserName;
}

std::string downloadUrl(const farm::TFarm& farm) {
    return farmRoot(farm) + "/Download.XGI?pram=Client";
}

// present and result are read independently: a reply with [RESULT] but a non-numeric result still
// has present true and result kNoReply. MsgID defaults to "0", and both message fields are decoded
// from codePage into UTF-8.
ReplyResult readResult(const ini::Ini& reply, int codePage) {
    ReplyResult r;
    r.present = reply.hasSection("RESULT");
    r.result = reply.readInt("RESULT", "result", kNoReply);
    r.msgId = codepage::decode(reply.readString("RESULT", "MsgID", "0"), codePage);
    r.msgDesc = codepage::decode(reply.readString("RESULT", "MsgDesc"), codePage);
    return r;
}

int serverCharset(const ini::Ini& reply) {
    return reply.readInt("ServerCharSet", "CHARSET", kDefaultServerCharset);
}

std::vector<TApplicationRecord> readCatalogue(const ini::Ini& reply, int languageCharset,
                                              int codePage, bool* cut) {
    const int charset = serverCharset(reply);
    // A gateway that names its character set says how its texts are encoded; only
    // without one are they taken to be in the local ANSI code page.
    const int textCodePage = reply.hasKey("ServerCharSet", "CHARSET")
                                 ? codepage::ansiCodePageForLanguage(charset)
                                 : codePage;
    // Names and descriptions go through the catalogue conversion between the gateway's and the
    // language's character sets and are then cut to kTextWidth.
    auto text = [&](std::string_view section, std::string_view key) {
        return codepage::cutToWidth(
            codepage::decodeCatalogueText(reply.readString(section, key), charset, languageCharset,
                                          textCodePage),
            kTextWidth, codePage);
    };
    // IDs and the other fields that need no character-set conversion are only decoded from the
    // local code page.
    auto plain = [&](std::string_view section, std::string_view key, size_t width) {
        return codepage::cutToWidth(codepage::decode(reply.readString(section, key), codePage),
                                    width, codePage);
    };

    // A folder section named twice in [dirList] counts once, and an application section
    // once per folder (one application may sit in several folders): repeated references
    // in a small reply must not multiply into millions of records.
    std::vector<TApplicationRecord> records;
    std::unordered_set<std::string> folders;
    // This runs before each push, so the list can reach exactly kCatalogueCap without flagging a
    // cut. *cut is set only when one more record is about to be added, and this lambda never
    // clears it.
    auto full = [&] {
        if (records.size() < kCatalogueCap) {
            return false;
        }
        if (cut) {
            *cut = true;
        }
        return true;
    };
    // The keys of [dirList] are ignored: entries are taken in the order the reply lists them, and
    // repeated keys each count (the tests use "k=" for all of them).
    for (const auto& [unusedKey, folderSection] : reply.values("dirList")) {
        // Folder names are keyed in lower case, so "F" and "f" are the same folder; a repeat is
        // skipped together with its applications.
        if (!folders.insert(text::toLowerAscii(folderSection)).second) {
            continue;
        }
        std::string parent;
        // DIR_NULL, in any letter case, adds no folder record and leaves parent empty, so its
        // applications sit at the top level.
        if (!sameName(folderSection, "DIR_NULL")) {
            if (full()) {
                // break ends the folder loop, and the records gathered so far are returned at the
                // end.
                break;
            }
            TApplicationRecord folder;
            folder.IsFolder = true;
            folder.ID = plain(folderSection, "ID", kTextWidth);
            folder.Name = text(folderSection, "Name");
            folder.Description = text(folderSection, "Desc");
            parent = folder.ID;
            records.push_back(std::move(folder));
        }
        const std::string list = reply.readString(folderSection, "applist");
        // A folder without an applist contributes only its own record.
        if (list.empty()) {
            continue;
        }
        // Repeats are tracked per folder, so the same application listed in two folders yields a
        // record in each.
        std::unordered_set<std::string> inFolder;
        for (const auto& [unusedIndex, appSection] : reply.values(list)) {
            if (!inFolder.insert(text::toLowerAscii(appSection)).second) {
                continue;
            }
            if (full()) {
                // This returns at once instead of moving on to further folders.
                return records;
            }
            TApplicationRecord app;
            app.ParentID = parent;
            app.ID = plain(appSection, "app_id", kTextWidth);
            app.Name = text(appSection, "Name");
            app.App_Type_mode = reply.readInt(appSection, "App_Type_mode", 0);
            app.Description = text(appSection, "description");
            app.IsAutoLogin = reply.readInt(appSection, "IsAutoLogin", 0);
            std::string url = reply.readString(appSection, "URL");
            // The URL is cut before decoding to bound the work on an overlong value, and again
            // afterwards because decoding can change its length.
            url.resize(std::min(url.size(), kUrlWidth));
            app.URL = codepage::cutToWidth(codepage::decode(url, codePage), kUrlWidth, codePage);
            app.Ico_Name = plain(appSection, "Ico_Name", kTextWidth);
            // The hex text becomes raw bytes, embedded NULs included.
            app.Ico = text::HexDecodeBytes(reply.readString(appSection, "Ico"));
            app.IcoIco = text::HexDecodeBytes(reply.readString(appSection, "IcoIco"));
            app.AppOpenFileTypes = plain(appSection, "AppOpenFileTypes", kTextWidth);
            records.push_back(std::move(app));
        }
    }
    return records;
}

}  // namespace zep::gateway
