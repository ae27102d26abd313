#pragma once
// What the agent sends to a farm's web gateway and how it reads the replies: the
// request addresses of every command (program paths spelled exactly as the gateway
// expects them), the percent-encoding of parameter values in the gateway's code page,
// the result part common to every reply and the application catalogue.
//
// Texts are UTF-8 here; request values are converted to the ANSI code page before they
// are encoded, and reply texts are converted back when read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/farm/farm.h"
#include "common/ini/ini.h"

namespace zep::gateway {

inline constexpr char kUserAgent[] = "VIVIzudor/2.1";
inline constexpr long kConnectTimeoutMs = 3000;
// A whole gateway request, however slowly its reply trickles in.
inline constexpr long kRequestTimeoutMs = 30000;
// Text of a GETApplication that got no usable reply: "cannot connect to the server".
inline constexpr char kCannotConnect[] = "无法连接服务器";

// Result codes besides the gateway's own.
inline constexpr int kOk = 0;
inline constexpr int kNoReply = -1;
inline constexpr int kUpdateNeeded = -9;

// "ZH-TW" for 1028, 3076 and 4100; "EN" for 1033; "ZH-CN" for every other language.
std::string languageCode(int languageId);

// Farmprotocol (cut before "/1.1") + "://" + FarmHost + ":" + FarmPort; empty when the
// host is empty.
std::string baseUrl(const farm::TFarm& farm);

// Every byte but ASCII letters, digits and "-_.~" as "%XX".
std::string percentEncode(std::string_view bytes);

// Builds the command addresses. Values are UTF-8 and go out in codePage.
class RequestBuilder {
  public:
    RequestBuilder(std::string base, std::string language, int codePage)
        : base_(std::move(base)), language_(std::move(language)), codePage_(codePage) {}

    std::string getAuthType() const;
    std::string getAppList(const farm::TFarm& farm) const;
    std::string getApplication(const farm::TFarm& farm) const;
    // The three passwords as lower-case hexadecimal MD5 digests of their bytes.
    std::string rePwd(std::string_view user, std::string_view oldDigest,
                      std::string_view newDigest1, std::string_view newDigest2) const;
    std::string getPwdPolicy(std::string_view user) const;
    std::string getClientExeVer() const;
    std::string getAutoLogin(std::string_view appId) const;
    std::string postAutoLogin(std::string_view userId, std::string_view appId) const;

  private:
    std::string value(std::string_view utf8) const;

    std::string base_;
    std::string language_;
    int codePage_;
};

// Addresses the agent hands to others: the board page and the client download.
std::string boardUrl(const farm::TFarm& farm);
std::string downloadUrl(const farm::TFarm& farm);

// [RESULT] of a reply. `present` is false when the reply has no [RESULT] section,
// which callers treat as no usable reply.
struct ReplyResult {
    bool present = false;
    int result = kNoReply;
    std::string msgId = "0";
    std::string msgDesc;
};

ReplyResult readResult(const ini::Ini& reply, int codePage);

// One folder or application of the catalogue.
struct TApplicationRecord {
    std::string ParentID;
    std::string ID;
    bool IsFolder = false;
    std::string Name;
    int32_t App_Type_mode = 0;
    std::string Description;
    std::string Ico_Name;
    std::string Ico;     // bitmap file bytes
    std::string IcoIco;  // icon file bytes
    std::string URL;     // at most 2048 bytes
    std::string AppOpenFileTypes;
    int32_t IsAutoLogin = 0;

    bool operator==(const TApplicationRecord&) const = default;
};

inline constexpr int kDefaultServerCharset = 2052;

// [ServerCharSet] CHARSET, 2052 when missing or not a number.
int serverCharset(const ini::Ini& reply);

// At most this many records (folders and applications) are read from one reply.
inline constexpr size_t kCatalogueCap = 10000;

// The catalogue of a GETAppList reply: for each folder named in [dirList], in order, a
// folder record (none for "DIR_NULL") followed by the records of its applications.
// A folder section named more than once is read at its first mention only, and an
// application section once per folder. Names and descriptions go through the catalogue
// conversion between the gateway's character set and the language file's.
// The list stops at kCatalogueCap records; *cut (when given) is set when more were
// named, and left as it is otherwise.
std::vector<TApplicationRecord> readCatalogue(const ini::Ini& reply, int languageCharset,
                                              int codePage, bool* cut = nullptr);

}  // namespace zep::gateway
