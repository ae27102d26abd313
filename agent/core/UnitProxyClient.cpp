/*
 * Wraps each gateway command as one blocking HTTP request. builder() makes a RequestBuilder from
 * the farm's base URL plus the language code and code page fixed at construction, and each public
 * method asks it for its command's URL. fetch() sends the request and returns the body, which the
 * method parses as an INI document: readResult becomes a GatewayReply, and the command's own keys
 * are read into the out-parameters. Transport failure or an empty body gives the default
 * GatewayReply (kNoReply), or kNoReply as the int for the auto-login calls.
 */
#include "agent/core/UnitProxyClient.h"

#include "agent/core/signin.h"
#include "common/codepage/codepage.h"
#include "common/encoding/md5.h"
#include "common/ini/ini.h"

namespace zep::agent {
namespace {

// A reply without a result key (present false) gets kNoReply as its result, while msgId and
// msgDesc are passed on as read.
GatewayReply fromResult(const gateway::ReplyResult& r) {
    return GatewayReply{r.present ? r.result : gateway::kNoReply, r.msgId, r.msgDesc};
}

}  // namespace

// The language code is derived once here, and every request this client builds carries it.
TProxyClient::TProxyClient(int languageId, int codePage)
    : language_(gateway::languageCode(languageId)), codePage_(codePage) {}

gateway::RequestBuilder TProxyClient::builder(const farm::TFarm& farm) const {
    return gateway::RequestBuilder(gateway::baseUrl(farm), language_, codePage_);
}

std::optional<std::string> TProxyClient::fetch(
    const farm::TFarm& farm, const std::string& url,
    std::vector<std::pair<std::string, std::string>> form) {
    // A farm without a base URL is never contacted, and the caller sees the same nullopt as for a
    // network failure.
    if (gateway::baseUrl(farm).empty()) {
        return std::nullopt;
    }
    platform::HttpRequest request;
    request.url = url;
    request.formFields = std::move(form);
    request.userAgent = gateway::kUserAgent;
    request.connectTimeoutMs = gateway::kConnectTimeoutMs;
    request.totalTimeoutMs = gateway::kRequestTimeoutMs;
    // The proxy is resolved afresh for every request from the farm's proxy block and the URL, so a
    // change to farm.Proxy takes effect on the next call.
    request.proxy = platform::farmRequestProxy(farm.Proxy, url);
    platform::HttpResponse response;
    {
        // Only the transfer itself is under the lock, so concurrent callers queue for the network,
        // while building the request and parsing the reply run unlocked.
        std::lock_guard<std::mutex> guard(lock_);
        response = platform::httpRequest(request);
    }
    // A failed status and an empty body are treated alike, so callers never parse an empty
    // document.
    if (!response.ok() || response.body.empty()) {
        return std::nullopt;
    }
    return std::move(response.body);
}

GatewayReply TProxyClient::getAuthType(const farm::TFarm& farm, int& authType) {
    const auto body = fetch(farm, builder(farm).getAuthType());
    if (!body) {
        // The default reply: kNoReply, msgId "0" and an empty msgDesc.
        return {};
    }
    const ini::IniDoc reply(*body);
    GatewayReply r = fromResult(gateway::readResult(reply, codePage_));
    if (r.result != gateway::kOk) {
        return r;
    }
    // The default of -1 means that an absent key, or any negative value, leaves authType as the
    // caller had it.
    const int value = reply.readInt("Farm", "AuthType", -1);
    if (value >= 0) {
        authType = value;
    }
    return r;
}

GatewayReply TProxyClient::getAppList(farm::TFarm& farm, int languageCharset,
                                      std::vector<gateway::TApplicationRecord>& records,
                                      int& serverCharset, bool* cut) {
    records.clear();
    const auto body = fetch(farm, builder(farm).getAppList(farm));
    if (!body) {
        return {};
    }
    const ini::IniDoc reply(*body);
    GatewayReply r = fromResult(gateway::readResult(reply, codePage_));
    // dynpwd is read before the result is checked, so a one-time-code farm's PassWord is replaced
    // even by a failing reply; it is decoded from the gateway's code page and cut to the field's
    // width.
    if (farm.Auth_Type == farm::AuthOneTimeCode) {
        farm.PassWord =
            codepage::cutToWidth(codepage::decode(reply.readString("dynpwd", "dynpwd"), codePage_),
                                 farm::width::PassWord, codePage_);
    }
    if (r.result != gateway::kOk) {
        return r;
    }
    // The server charset and catalogue are set only on success; on failure records stays cleared.
    serverCharset = gateway::serverCharset(reply);
    records = gateway::readCatalogue(reply, languageCharset, codePage_, cut);
    return r;
}

GatewayReply TProxyClient::getApplication(const farm::TFarm& farm,
                                          const profile::ReadOptions& options,
                                          profile::TZEPFile& record) {
    // Unlike the other commands, a failure here carries kCannotConnect as its msgDesc, so the
    // caller always has a text to show.
    GatewayReply failed{gateway::kNoReply, "0", gateway::kCannotConnect};
    const auto body = fetch(farm, builder(farm).getApplication(farm));
    if (!body) {
        return failed;
    }
    const ini::IniDoc reply(*body);
    const gateway::ReplyResult result = gateway::readResult(reply, codePage_);
    // A body that holds no result at all is reported as the connection failure, not as a gateway
    // reply.
    if (!result.present) {
        return failed;
    }
    GatewayReply r = fromResult(result);
    if (r.result != gateway::kOk) {
        return r;
    }
    // A DownLoad section takes precedence over the profile: msgDesc becomes the base URL, a slash
    // and the decoded relative URL (base B and URL value U give "B/U"), the result becomes
    // kUpdateNeeded, and record is left untouched.
    if (reply.hasSection("DownLoad")) {
        r.msgDesc = gateway::baseUrl(farm) + "/" +
                    codepage::decode(reply.readString("DownLoad", "URL"), codePage_);
        r.result = gateway::kUpdateNeeded;
        return r;
    }
    // A profile that cannot be read fully still counts: the record keeps what was read.
    (void)profile::readProfile(*body, options, record);
    // This runs after the profile is read, so the launch record always carries the farm's proxy
    // block, whatever the profile held.
    record.Farm.Proxy = farm.Proxy;
    return r;
}

GatewayReply TProxyClient::rePwd(const farm::TFarm& farm, std::string_view oldPassword,
                                 std::string_view newPassword1, std::string_view newPassword2) {
    // Each password is turned into its gateway digest with this client's code page, and all three
    // digests are computed before the request is built.
    auto digest = [&](std::string_view password) {
        return gatewayPassword(password, codePage_).digest;
    };
    const auto body = fetch(farm, builder(farm).rePwd(farm.UserName, digest(oldPassword),
                                                      digest(newPassword1), digest(newPassword2)));
    if (!body) {
        return {};
    }
    return fromResult(gateway::readResult(ini::IniDoc(*body), codePage_));
}

GatewayReply TProxyClient::getPwdPolicy(const farm::TFarm& farm, std::string& policy) {
    const auto body = fetch(farm, builder(farm).getPwdPolicy(farm.UserName));
    if (!body) {
        return {};
    }
    const ini::IniDoc reply(*body);
    // The policy is written before the result is checked, so it is filled from a failing reply
    // too.
    policy = codepage::decode(reply.readString("RESULT", "PwdPolicy"), codePage_);
    return fromResult(gateway::readResult(reply, codePage_));
}

GatewayReply TProxyClient::getClientExeVer(const farm::TFarm& farm, std::string& version) {
    const auto body = fetch(farm, builder(farm).getClientExeVer());
    if (!body) {
        return {};
    }
    const ini::IniDoc reply(*body);
    // The version is taken as raw bytes, without code-page decoding, and is set whatever the
    // result.
    version = reply.readString("RESULT", "Version");
    return fromResult(gateway::readResult(reply, codePage_));
}

// fetch never yields an empty body, so a successful call always returns a length above zero and
// can be told apart from kNoReply.
int TProxyClient::getAutoLogin(const farm::TFarm& farm, std::string_view appId, std::string& body) {
    const auto reply = fetch(farm, builder(farm).getAutoLogin(appId));
    if (!reply) {
        return gateway::kNoReply;
    }
    body = *reply;
    return static_cast<int>(body.size());
}

int TProxyClient::postAutoLogin(const farm::TFarm& farm, std::string_view appId,
                                std::string& text) {
    // The caller's text is sent as the form field AutoLogin and, on success, replaced by the reply
    // body; on failure it is left unchanged.
    const auto reply =
        fetch(farm, builder(farm).postAutoLogin(farm.UserName, appId), {{"AutoLogin", text}});
    if (!reply) {
        return gateway::kNoReply;
    }
    text = *reply;
    return static_cast<int>(text.size());
}

}  // namespace zep::agent
