#pragma once
// The farm's web gateway, free of any HTTP library: a request (method, raw target,
// Host header, posted form fields) in, a response (status, headers, body bytes) out.
// http_server.h puts it on a socket; keeping it apart lets the protocol logic read as
// one piece and keeps cpp-httplib to one file.
//
// Addresses and their program paths, letter case included:
//   /ZEPAGENT.xgi   CMD=GETAUTHTYPE, GETAppList, RePWD, GetPwdPolicy, GetClientExeVer
//   /ZEPAGENT.XGI   CMD=GETApplication
//   /ZepAgent.XGI   CMD=getautologin
//   /ZEPAgent.XGI   CMD=PostAutoLogin (POST, multipart field "AutoLogin")
//   /AgentBoard.XGI?cmd=UserLogin&user=NAME      the board page
//   /Download.XGI?pram=Client                     the client download
//   /WebLaunch.XGI?User=&AppID=&Ticket=           target of the ZEP:// URLs
//   /FarmSim/ZepUrl?User=&AppID=                  the ZEP:// URL for a user (UTF-8 name)
// A command at another path or in another letter case, an unknown command or path,
// or a wrong method gets an HTTP error; a known command with missing or malformed
// parameters gets an INI error reply.
//
// Thread-safe: handle() may run on several threads at once.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/farm/farmdesc.h"
#include "sim/farm/farmstate.h"
#include "sim/gateway/inireply.h"
#include "sim/gateway/messages.h"
#include "sim/gateway/query.h"

namespace zep::sim {

struct GatewayRequest {
    std::string method;  // "GET", "HEAD", "POST", ...
    std::string target;  // path and query exactly as received
    std::string host;    // Host header
    std::string remoteAddr;
    int localPort = 0;
    std::vector<std::pair<std::string, std::string>> form;  // posted fields
};

struct GatewayResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct GatewayOptions {
    // Server_Address of launch profiles whose farm file gives none: the simulator's
    // own RDP server once it runs.
    std::string rdpAddress;
};

class Gateway {
  public:
    Gateway(const FarmDescription& farm, FarmState& state, GatewayOptions options);

    GatewayResponse handle(const GatewayRequest& request) const;

    // "ZEP://" and the encoded target of the web launch of the application for the
    // user, to be fetched from the gateway at hostPort ("127.0.0.1:8080").
    std::string zepUrl(std::string_view hostPort, const FarmUser& user, const FarmApp& app) const;

  private:
    struct Call {
        const GatewayRequest& request;
        Query query;
        std::string language;
        std::string hostName;
        int port = 0;
    };
    enum class Credentials { SignIn, InSession };

    GatewayResponse iniResponse(const IniReply& reply) const;
    GatewayResponse errorReply(const Call& call, const Outcome& outcome) const;
    // The values of the named parameters, or nullopt when one is missing.
    std::optional<std::vector<std::string>> params(const Call& call,
                                                   std::initializer_list<const char*> names) const;
    const FarmUser* userFromBytes(std::string_view bytes) const;
    Outcome checkCredentials(const FarmUser* user, std::string_view authType, std::string_view pwd,
                             std::string_view flag, Credentials mode) const;

    GatewayResponse getAuthType(const Call& call) const;
    GatewayResponse getAppList(const Call& call) const;
    GatewayResponse getApplication(const Call& call) const;
    GatewayResponse rePwd(const Call& call) const;
    GatewayResponse getPwdPolicy(const Call& call) const;
    GatewayResponse getClientExeVer(const Call& call) const;
    GatewayResponse getAutoLogin(const Call& call) const;
    GatewayResponse postAutoLogin(const Call& call) const;
    GatewayResponse board(const Call& call) const;
    GatewayResponse download(const Call& call) const;
    GatewayResponse webLaunch(const Call& call) const;
    GatewayResponse zepUrlPage(const Call& call) const;

    // Catalogue and profile sections (catalogue.cpp).
    void writeCatalogue(IniReply& reply, const FarmUser& user) const;
    struct ProfileCredentials {
        std::string userBytes;  // as the gateway received them, in the code page
        std::string password;
        std::string authFlag;
    };
    void writeProfile(IniReply& reply, const Call& call, const FarmUser& user, const FarmApp& app,
                      const ProfileCredentials& credentials) const;
    std::string profileValue(const FarmApp& app, std::string_view key) const;
    std::string webLaunchTicket(const FarmUser& user, const FarmApp& app) const;

    // Auto-login form description with the user's answers (autologin.cpp).
    std::string autoLoginForm(const FarmApp& app, std::string_view user) const;

    const FarmDescription& farm_;
    FarmState& state_;
    GatewayOptions options_;
};

// "GBK" for 936 and so on: the charset named in the Content-Type of INI replies.
std::string charsetName(int codePage);

}  // namespace zep::sim
