#pragma once
// TProxyClient: the agent's only way to a farm. It builds each command's address,
// applies the farm's proxy block afresh before every request, sends the request under
// one lock, reads the INI reply and hands back the result code with the gateway's
// message. Network errors never leave it: they become result -1.
//
// One instance per agent process. Requests block the calling thread for at most the
// connect time-out plus the transfer (a stalled transfer ends after 30 s); callers on
// the UI thread run them on a worker and keep the window responsive.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/farm/farm.h"
#include "common/gateway/gateway.h"
#include "common/profile/reader.h"
#include "common/profile/zepfile.h"
#include "platform/net/farmproxy.h"
#include "platform/net/http.h"
#include "platform/net/systemproxy.h"

namespace zep::agent {

// The proxy of one request, from the farm's proxy block (shared with the updater).
using platform::resolveProxy;

struct GatewayReply {
    int result = gateway::kNoReply;
    std::string msgId = "0";
    std::string msgDesc;
};

class TProxyClient {
  public:
    // languageId: the system default language; codePage: the system ANSI code page.
    TProxyClient(int languageId, int codePage);

    const std::string& languageCode() const { return language_; }
    // The code page of the gateway's texts, passwords included.
    int codePage() const { return codePage_; }

    // GETAUTHTYPE: authType is set only on success with a value of 0 or more.
    GatewayReply getAuthType(const farm::TFarm& farm, int& authType);

    // GETAppList: records cleared first; for Auth_Type 3 the farm's PassWord becomes the
    // reply's dynpwd whatever the result. serverCharset is set on success, and *cut
    // (when given) when the catalogue named more than gateway::kCatalogueCap records.
    GatewayReply getAppList(farm::TFarm& farm, int languageCharset,
                            std::vector<gateway::TApplicationRecord>& records, int& serverCharset,
                            bool* cut = nullptr);

    // GETApplication: on -9 msgDesc holds the full download address; on 0 the reply is
    // read into the launch record, whose proxy block then becomes the farm's.
    GatewayReply getApplication(const farm::TFarm& farm, const profile::ReadOptions& options,
                                profile::TZEPFile& record);

    GatewayReply rePwd(const farm::TFarm& farm, std::string_view oldPassword,
                       std::string_view newPassword1, std::string_view newPassword2);
    GatewayReply getPwdPolicy(const farm::TFarm& farm, std::string& policy);
    GatewayReply getClientExeVer(const farm::TFarm& farm, std::string& version);

    // The raw body: its length, or -1 when the request failed or the body is empty.
    int getAutoLogin(const farm::TFarm& farm, std::string_view appId, std::string& body);
    int postAutoLogin(const farm::TFarm& farm, std::string_view appId, std::string& text);

  private:
    // The body of a successful request, or nullopt.
    std::optional<std::string> fetch(const farm::TFarm& farm, const std::string& url,
                                     std::vector<std::pair<std::string, std::string>> form = {});
    gateway::RequestBuilder builder(const farm::TFarm& farm) const;

    std::string language_;
    int codePage_;
    std::mutex lock_;
};

}  // namespace zep::agent
