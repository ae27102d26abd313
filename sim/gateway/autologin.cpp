// Auto-login data: the form description an application asks for, and the answers a
// user posts back, kept per user and application.

#include "common/codepage/codepage.h"
#include "common/encoding/fields.h"
#include "common/ini/ini.h"
#include "common/text/text.h"
#include "sim/gateway/gateway.h"

namespace zep::sim {

namespace {

std::vector<std::pair<std::string, std::string>> parseAnswers(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> answers;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            continue;
        }
        answers.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return answers;
}

}  // namespace

// The farm file holds the description in UTF-8 with SEND_COM in clear and CONTEXTLIST
// as choices separated by "|"; the client expects both scrambled and Base64-encoded,
// CONTEXTLIST as the last key of its section.
std::string Gateway::autoLoginForm(const FarmApp& app, std::string_view user) const {
    const auto& scramble = farm_.codec.scramble;
    const int cp = farm_.codePage;
    const auto answers = user.empty() ? std::vector<std::pair<std::string, std::string>>()
                                      : state_.autoLoginAnswers(user, app.id);
    const ini::IniDoc form(app.autoLoginForm);
    IniReply reply(cp);
    for (const std::string& section : form.sections()) {
        reply.section(codepage::encode(section, cp));
        const std::string rect = form.readString(section, "FORM_RECT");
        std::optional<std::string> choices;
        for (const auto& [key, value] : form.values(section)) {
            if (text::equalsNoCase(key, "CONTEXTLIST")) {
                choices = value;
            } else if (text::equalsNoCase(key, "SEND_COM")) {
                std::string answer =
                    encoding::EncodeScrambledBase64(codepage::encode(value, cp), scramble);
                for (const auto& [r, a] : answers) {
                    if (r == rect) {
                        answer = a;
                    }
                }
                reply.bytes(key, answer);
            } else {
                reply.text(key, value);
            }
        }
        if (choices) {
            std::string lines;
            std::string_view rest = *choices;
            while (!rest.empty()) {
                const size_t bar = rest.find('|');
                lines += rest.substr(0, bar);
                rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
                if (!rest.empty()) {
                    lines += "\r\n";
                }
            }
            reply.bytes("CONTEXTLIST",
                        encoding::EncodeScrambledBase64(codepage::encode(lines, cp), scramble));
        }
    }
    return reply.str();
}

GatewayResponse Gateway::getAutoLogin(const Call& call) const {
    const auto p = params(call, {"AppID"});
    if (!p) {
        return errorReply(call, outcome(Msg::BadRequest));
    }
    // The command names no user: answers are those of the user who last signed in from
    // the same address, unless a UserID is given (not sent by the agent).
    std::string user = call.query.get("UserID")
                           ? codepage::decode(*call.query.get("UserID"), farm_.codePage)
                           : state_.lastSignIn(call.request.remoteAddr);
    const FarmApp* app = farm_.findApp(codepage::decode((*p)[0], farm_.codePage));
    GatewayResponse response;
    response.contentType = "text/plain; charset=" + charsetName(farm_.codePage);
    // An empty body means "nothing to set up" to the client.
    if (app && app->isAutoLogin == 1 && !app->autoLoginForm.empty()) {
        response.body = autoLoginForm(*app, user);
    }
    return response;
}

GatewayResponse Gateway::postAutoLogin(const Call& call) const {
    const auto p = params(call, {"UserID", "AppID"});
    const GatewayRequest& request = call.request;
    const std::pair<std::string, std::string>* field = nullptr;
    for (const auto& f : request.form) {
        if (f.first == "AutoLogin") {
            field = &f;
            break;
        }
    }
    if (!p || !field) {
        return errorReply(call, outcome(Msg::BadRequest));
    }
    const FarmUser* user = userFromBytes((*p)[0]);
    if (!user) {
        return errorReply(call, outcome(Msg::BadCredentials));
    }
    const FarmApp* app = farm_.findApp(codepage::decode((*p)[1], farm_.codePage));
    if (!app || !farm_.mayRun(*user, *app)) {
        return errorReply(call, outcome(Msg::UnknownApp));
    }
    state_.storeAutoLoginAnswers(user->name, app->id, parseAnswers(field->second));
    return errorReply(call, outcome(Msg::Saved));
}

}  // namespace zep::sim
