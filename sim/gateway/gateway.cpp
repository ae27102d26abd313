/*
 * Turns one gateway request into one response. handle() splits the target and builds a Call
 * holding the parsed query, the language, and the host name and port the client used. It then
 * dispatches on path and CMD to a member handler. Protocol handlers check credentials with
 * checkCredentials against the stored digests and one-time passwords in FarmState, and answer with
 * IniReply text in the farm's code page. Routing failures get plain-text HTTP errors from
 * httpError. FarmState is the only state written, by sign-ins, one-time password issue and
 * password changes; the farm description is only read.
 */
#include "sim/gateway/gateway.h"

#include <cctype>

#include "common/codepage/codepage.h"
#include "common/encoding/md5.h"
#include "common/ini/ini.h"
#include "common/text/text.h"
#include "sim/farm/token.h"

namespace zep::sim {

namespace {

// Plain-text reply for routing failures; the body always ends in a newline, so "no CMD" is sent as
// "no CMD\n", with the default "text/plain" content type.
GatewayResponse httpError(int status, std::string text) {
    GatewayResponse response;
    response.status = status;
    response.body = std::move(text) + "\n";
    return response;
}

// True only for exactly 32 characters of 0-9 and a-f, so a digest with any uppercase letter is
// refused rather than compared.
bool isLowerHexDigest(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// What the client reports about the typed password; the password itself is not part of this check.
struct Composition {
    int length = 0;
    bool upper = false, lower = false, digit = false, other = false;
};

// The client's composition text "length,y|n,y|n,y|n,y|n" (upper, lower, digit, other).
std::optional<Composition> parseComposition(std::string_view text) {
    // Everything before the first comma is the length: "8,y,n,y,n" splits into "8" and ",y,n,y,n".
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const auto length = ini::parseInt(text.substr(0, comma));
    // The slice keeps the comma, so the four flags take exactly 8 characters, each a comma
    // followed by y or n.
    const std::string_view flags = text.substr(comma);
    if (!length || flags.size() != 8) {
        return std::nullopt;
    }
    Composition c;
    c.length = *length;
    // The flags fill these in order: upper, lower, digit, other.
    bool* targets[] = {&c.upper, &c.lower, &c.digit, &c.other};
    for (int i = 0; i < 4; ++i) {
        // Example: ",y,n,y,n" gives upper and digit true, lower and other false; a "Y" or a
        // missing comma rejects the whole text.
        if (flags[2 * i] != ',' || (flags[2 * i + 1] != 'y' && flags[2 * i + 1] != 'n')) {
            return std::nullopt;
        }
        *targets[i] = flags[2 * i + 1] == 'y';
    }
    return c;
}

// The farm's policy "min,a,b,c,d" (a lower, b upper, c digit, d other; "1" required),
// checked against what the client says the typed password holds.
bool satisfiesPolicy(std::string_view policy, const Composition& c) {
    // A policy with no comma imposes nothing and counts as met.
    const size_t comma = policy.find(',');
    if (comma == std::string_view::npos) {
        return true;
    }
    // An unparsable minimum becomes 0, leaving only the flag checks.
    const int minimum = ini::parseInt(policy.substr(0, comma)).value_or(0);
    const std::string_view flags = policy.substr(comma + 1);
    // Flags sit at even offsets after the first comma: 0 lower, 2 upper, 4 digit, 6 other. A
    // policy too short to reach an offset does not require that class.
    const auto required = [&](size_t index) { return index < flags.size() && flags[index] == '1'; };
    // Example: policy "8,1,0,1,0" with a reported length of 10, lower and digit present, passes; a
    // length of 6 fails on the minimum.
    return c.length >= minimum && (!required(0) || c.lower) && (!required(2) || c.upper) &&
           (!required(4) || c.digit) && (!required(6) || c.other);
}

// An empty client response never matches, even an empty expected value.
bool equalsHexIgnoringCase(std::string_view a, std::string_view b) {
    return !a.empty() && text::equalsNoCase(a, b);
}

}  // namespace

// Three CJK pages and 65001 get their common names; any other number becomes "windows-" plus the
// number, so 1252 gives "windows-1252".
std::string charsetName(int codePage) {
    switch (codePage) {
        case 936:
            return "GBK";
        case 950:
            return "Big5";
        case 932:
            return "Shift_JIS";
        case 65001:
            return "UTF-8";
        default:
            return "windows-" + std::to_string(codePage);
    }
}

Gateway::Gateway(const FarmDescription& farm, FarmState& state, GatewayOptions options)
    : farm_(farm), state_(state), options_(std::move(options)) {}

GatewayResponse Gateway::handle(const GatewayRequest& request) const {
    const auto [path, rawQuery] = splitTarget(request.target);
    // The port defaults to the socket's local port and is replaced below only when the Host header
    // carries one.
    Call call{request, Query(rawQuery), {}, {}, request.localPort};
    // Without a Language parameter the texts come out in ZH-CN.
    call.language = call.query.get("Language").value_or("ZH-CN");
    // The profile names the gateway the client reached, as the client named it.
    call.hostName = request.host.empty() ? "127.0.0.1" : request.host;
    // Only a colon with no ']' after it separates a port. "[::1]" keeps its whole address, while
    // "[::1]:8080" and "host:8080" lose ":8080" and set port 8080. An unparsable port falls back
    // to the local port.
    if (const size_t colon = call.hostName.rfind(':');
        colon != std::string::npos && call.hostName.find(']', colon) == std::string::npos) {
        call.port = ini::parseInt(call.hostName.substr(colon + 1)).value_or(request.localPort);
        call.hostName.resize(colon);
    }
    // HEAD counts as GET here; any other method, POST included, is refused for GET-only commands
    // and for every page.
    const bool get = request.method == "GET" || request.method == "HEAD";

    using Handler = GatewayResponse (Gateway::*)(const Call&) const;
    struct Command {
        std::string_view cmd;
        std::string_view path;
        bool post;
        Handler handler;
    };
    // Each command is tied to one exact path spelling and one method, and CMD names are matched
    // case-sensitively.
    static constexpr Command kCommands[] = {
        {"GETAUTHTYPE", "/ZEPAGENT.xgi", false, &Gateway::getAuthType},
        {"GETAppList", "/ZEPAGENT.xgi", false, &Gateway::getAppList},
        {"GETApplication", "/ZEPAGENT.XGI", false, &Gateway::getApplication},
        {"RePWD", "/ZEPAGENT.xgi", false, &Gateway::rePwd},
        {"GetPwdPolicy", "/ZEPAGENT.xgi", false, &Gateway::getPwdPolicy},
        {"GetClientExeVer", "/ZEPAGENT.xgi", false, &Gateway::getClientExeVer},
        {"getautologin", "/ZepAgent.XGI", false, &Gateway::getAutoLogin},
        {"PostAutoLogin", "/ZEPAgent.XGI", true, &Gateway::postAutoLogin},
    };
    // The agent path is recognised in any letter case, so a known command at the wrong spelling
    // gets 404 instead of falling through to the page table.
    if (text::equalsNoCase(path, "/ZEPAGENT.xgi")) {
        const auto cmd = call.query.get("CMD");
        if (!cmd) {
            return httpError(400, "no CMD");
        }
        for (const Command& command : kCommands) {
            // The first entry whose name equals CMD decides. Its path is checked before its
            // method, so a wrong spelling is reported ahead of a wrong method.
            if (command.cmd != *cmd) {
                continue;
            }
            if (command.path != path) {
                return httpError(404, "no such program");
            }
            if (command.post ? request.method != "POST" : !get) {
                return httpError(405, "wrong method");
            }
            // Parameter checks are left to the handler, which answers with an INI error rather
            // than an HTTP one.
            return (this->*command.handler)(call);
        }
        return httpError(400, "unknown command");
    }

    struct Page {
        std::string_view path;
        Handler handler;
    };
    static constexpr Page kPages[] = {
        {"/AgentBoard.XGI", &Gateway::board},
        {"/Download.XGI", &Gateway::download},
        {"/WebLaunch.XGI", &Gateway::webLaunch},
        {"/FarmSim/ZepUrl", &Gateway::zepUrlPage},
    };
    // Page paths are compared exactly, letter case included.
    for (const Page& page : kPages) {
        if (page.path == path) {
            return get ? (this->*page.handler)(call) : httpError(405, "wrong method");
        }
    }
    return httpError(404, "not found");
}

// Every INI reply names the farm's code page as its charset, matching the bytes IniReply produced.
GatewayResponse Gateway::iniResponse(const IniReply& reply) const {
    GatewayResponse response;
    response.contentType = "text/plain; charset=" + charsetName(farm_.codePage);
    response.body = reply.str();
    return response;
}

// Also used for successes such as PasswordChanged: it sends only the [RESULT] section for the
// outcome, with the text in the caller's language.
GatewayResponse Gateway::errorReply(const Call& call, const Outcome& outcome) const {
    IniReply reply(farm_.codePage);
    reply.result(outcome.result, outcome.msgId, messageText(outcome, call.language));
    return iniResponse(reply);
}

// Values come back in the order of the names, which is why handlers index them by position. A
// parameter present with an empty value still counts as present.
std::optional<std::vector<std::string>> Gateway::params(
    const Call& call, std::initializer_list<const char*> names) const {
    std::vector<std::string> values;
    for (const char* name : names) {
        auto value = call.query.get(name);
        if (!value) {
            return std::nullopt;
        }
        values.push_back(std::move(*value));
    }
    return values;
}

// The received name bytes are in the farm's code page and are decoded before lookup; the result is
// nullptr when no user matches.
const FarmUser* Gateway::userFromBytes(std::string_view bytes) const {
    return farm_.findUser(codepage::decode(bytes, farm_.codePage));
}

// Checks run in a fixed order: unparsable auth type, unknown user, then a type that differs from
// the account's. Each gets its own message before any password is compared.
Outcome Gateway::checkCredentials(const FarmUser* user, std::string_view authType,
                                  std::string_view pwd, std::string_view flag,
                                  Credentials mode) const {
    const auto type = ini::parseInt(authType);
    if (!type) {
        return outcome(Msg::BadRequest);
    }
    if (!user) {
        return outcome(Msg::BadCredentials);
    }
    if (*type != user->authType) {
        return outcome(Msg::WrongAuthType);
    }
    // What is compared with the stored digest depends on the account's type. Type 0 expects the
    // digest itself, type 1 the plain password hashed here, type 2 a response to the flag from the
    // user's token key, and type 3 a one-time password.
    const std::string digest = state_.passwordDigest(*user);
    bool good = false;
    // An auth type outside 0 to 3 leaves good false and is reported as bad credentials.
    switch (user->authType) {
        case 0:
            good = pwd == digest;
            break;
        case 1:
            good = encoding::Md5Hex(pwd) == digest;
            break;
        case 2:
            good = !flag.empty() && equalsHexIgnoringCase(pwd, tokenResponse(user->tokenKey, flag));
            break;
        case 3: {
            // A sign-in may use the typed password (and gets a new replacement) or the
            // replacement in force (a refresh); everything after it only the latter.
            const std::string current = state_.currentOneTimePassword(*user);
            good = (!current.empty() && pwd == current) ||
                   (mode == Credentials::SignIn && encoding::Md5Hex(pwd) == digest);
            break;
        }
    }
    if (!good) {
        return outcome(Msg::BadCredentials);
    }
    // Correct credentials still yield result 2 when the account must change its password, with the
    // farm state's message id.
    if (const int msgId = state_.mustChangeMsgId(*user); msgId != 0) {
        return mustChange(msgId);
    }
    return outcome(Msg::Ok);
}

GatewayResponse Gateway::getAuthType(const Call&) const {
    IniReply reply(farm_.codePage);
    reply.result(0, "0", "");
    reply.section("Farm").number("AuthType", farm_.authType);
    return iniResponse(reply);
}

GatewayResponse Gateway::getAppList(const Call& call) const {
    // Positions: 0 Language, 1 User, 2 PWD, 3 AuthFlag, 4 AuthType, 5 Policy; all six must be
    // present.
    const auto p = params(call, {"Language", "User", "PWD", "AuthFlag", "AuthType", "Policy"});
    if (!p) {
        return errorReply(call, outcome(Msg::BadRequest));
    }
    const std::string& pwd = (*p)[2];
    const FarmUser* user = userFromBytes((*p)[1]);
    Outcome result = checkCredentials(user, (*p)[4], pwd, (*p)[3], Credentials::SignIn);
    // A zero result implies the user was found, so user is not null here. Only type 0 accounts
    // with a policy are checked against the composition report. A missing or malformed report
    // counts as failing and turns success into must-change 22.
    if (result.result == 0 && user->authType == 0 && !user->pwdPolicy.empty()) {
        const auto composition = parseComposition((*p)[5]);
        if (!composition || !satisfiesPolicy(user->pwdPolicy, *composition)) {
            result = mustChange(22);
        }
    }

    IniReply reply(farm_.codePage);
    reply.result(result.result, result.msgId, messageText(result, call.language));
    // Keyed on the client's AuthType text; on failure a type 3 client still gets an empty dynpwd
    // line.
    const bool typeThree = (*p)[4] == "3";
    if (result.result != 0) {
        if (typeThree) {
            reply.section("dynpwd").bytes("dynpwd", "");
        }
        return iniResponse(reply);
    }
    // Only sign-ins ending with result 0 are recorded; failures and must-change replies have
    // returned above.
    state_.noteSignIn(call.request.remoteAddr, user->name);
    reply.section("ServerCharSet").number("CHARSET", farm_.charSet);
    if (typeThree) {
        const std::string current = state_.currentOneTimePassword(*user);
        // Signing in with the replacement in force keeps it, while signing in with the typed
        // password issues a new one.
        const std::string dynpwd =
            (!current.empty() && pwd == current) ? current : state_.issueOneTimePassword(*user);
        reply.section("dynpwd").bytes("dynpwd", dynpwd);
    }
    writeCatalogue(reply, *user);
    return iniResponse(reply);
}

GatewayResponse Gateway::getApplication(const Call& call) const {
    // Positions: 0 Language, 1 User, 2 PWD, 3 Auth_Flag, 4 AuthType, 5 AppID.
    const auto p = params(call, {"Language", "User", "PWD", "Auth_Flag", "AuthType", "AppID"});
    if (!p) {
        return errorReply(call, outcome(Msg::BadRequest));
    }
    const FarmUser* user = userFromBytes((*p)[1]);
    // In-session mode: a type 3 account must present the one-time password in force, not the typed
    // one.
    const Outcome result =
        checkCredentials(user, (*p)[4], (*p)[2], (*p)[3], Credentials::InSession);
    if (result.result != 0) {
        return errorReply(call, result);
    }
    const FarmApp* app = farm_.findApp(codepage::decode((*p)[5], farm_.codePage));
    // An unknown application and one the user may not run get the same UnknownApp reply.
    if (!app || !farm_.mayRun(*user, *app)) {
        return errorReply(call, outcome(Msg::UnknownApp));
    }
    IniReply reply(farm_.codePage);
    reply.result(0, "0", "");
    // When the farm requires a client update, a result 0 reply points at the download page instead
    // of carrying the launch profile.
    if (farm_.clientUpdateRequired) {
        reply.section("DownLoad").bytes("URL", "Download.XGI?pram=Client");
        return iniResponse(reply);
    }
    // User, password and flag are handed on as received, still in code-page bytes.
    writeProfile(reply, call, *user, *app, {(*p)[1], (*p)[2], (*p)[3]});
    return iniResponse(reply);
}

GatewayResponse Gateway::rePwd(const Call& call) const {
    const auto p = params(call, {"Language", "User", "OldPwd", "NewPwd1", "NewPwd2"});
    // All three passwords must arrive as lowercase hex digests; anything else is a malformed
    // request, rejected before the user is looked up.
    if (!p || !isLowerHexDigest((*p)[2]) || !isLowerHexDigest((*p)[3]) ||
        !isLowerHexDigest((*p)[4])) {
        return errorReply(call, outcome(Msg::BadRequest));
    }
    const FarmUser* user = userFromBytes((*p)[1]);
    if (!user) {
        return errorReply(call, outcome(Msg::BadCredentials));
    }
    // Type 2 accounts cannot change their password here.
    if (user->authType == 2) {
        return errorReply(call, outcome(Msg::ChangeNotSupported));
    }
    // The old digest must equal the stored one exactly; no hashing is done on this path.
    if ((*p)[2] != state_.passwordDigest(*user)) {
        return errorReply(call, outcome(Msg::OldPasswordWrong));
    }
    // The new passwords are compared only after the old one passed, so a wrong old password is
    // reported first.
    if ((*p)[3] != (*p)[4]) {
        return errorReply(call, outcome(Msg::NewPasswordsDiffer));
    }
    state_.changePassword(*user, (*p)[3]);
    // Goes out as a result 0 reply carrying the PasswordChanged text.
    return errorReply(call, outcome(Msg::PasswordChanged));
}

GatewayResponse Gateway::getPwdPolicy(const Call& call) const {
    const auto p = params(call, {"Language", "User"});
    if (!p) {
        return errorReply(call, outcome(Msg::BadRequest));
    }
    const FarmUser* user = userFromBytes((*p)[1]);
    // An unknown user gets BadCredentials, and the reply still carries an empty PwdPolicy line.
    const Outcome result = outcome(user ? Msg::Ok : Msg::BadCredentials);
    IniReply reply(farm_.codePage);
    reply.result(result.result, result.msgId, messageText(result, call.language));
    // The policy line follows the [RESULT] section without a section of its own.
    reply.text("PwdPolicy", user ? user->pwdPolicy : "");
    return iniResponse(reply);
}

GatewayResponse Gateway::getClientExeVer(const Call& call) const {
    // Language is the only required parameter, and its value is not otherwise checked.
    if (!params(call, {"Language"})) {
        return errorReply(call, outcome(Msg::BadRequest));
    }
    IniReply reply(farm_.codePage);
    reply.result(0, "0", "");
    reply.text("Version", farm_.clientVersion);
    return iniResponse(reply);
}

GatewayResponse Gateway::board(const Call& call) const {
    // A missing cmd compares unequal to "UserLogin", so a missing or a wrong cmd both get the 400.
    // The check on user makes the later dereference valid.
    if (call.query.get("cmd") != "UserLogin" || !call.query.has("user")) {
        return httpError(400, "expected cmd=UserLogin&user=");
    }
    // Escapes the four characters that could break out of element text or an attribute value.
    const auto escape = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            switch (c) {
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '&':
                    out += "&amp;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                default:
                    out += c;
            }
        }
        return out;
    };
    // The name arrives in the farm's code page and is decoded before it goes into the UTF-8 page.
    const std::string user = codepage::decode(*call.query.get("user"), farm_.codePage);
    GatewayResponse response;
    response.contentType = "text/html; charset=UTF-8";
    response.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                    escape(farm_.name) + "</title></head>\n<body>\n<h1>" + escape(farm_.name) +
                    "</h1>\n<p class=\"user\">" + escape(user) + "</p>\n<p class=\"notice\">" +
                    escape(farm_.boardNotice) + "</p>\n</body></html>\n";
    return response;
}

GatewayResponse Gateway::download(const Call& call) const {
    // 404 when pram is not exactly "Client", or when the farm has neither package bytes nor a
    // redirect.
    if (call.query.get("pram") != "Client" ||
        (!farm_.downloadBytes && farm_.downloadRedirect.empty())) {
        return httpError(404, "no download");
    }
    GatewayResponse response;
    // A redirect takes precedence over package bytes when both are set.
    if (!farm_.downloadRedirect.empty()) {
        // A farm that keeps its packages elsewhere sends the downloader there.
        response.status = 302;
        response.headers.emplace_back("Location", farm_.downloadRedirect);
        return response;
    }
    response.contentType = "application/octet-stream";
    // downloadBytes holds a value here: the first check returned unless bytes or a redirect exist,
    // and the redirect case has returned.
    response.body = *farm_.downloadBytes;
    // The downloader takes the name between the quotes after "filename=" as UTF-8.
    if (!farm_.downloadName.empty()) {
        response.headers.emplace_back("Content-Disposition",
                                      "attachment; filename=\"" + farm_.downloadName + "\"");
    }
    return response;
}

}  // namespace zep::sim
