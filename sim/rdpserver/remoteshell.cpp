/*
 * Plays the shell's side of the "CSML" dialogue for one connection, turning stages and client
 * requests into shell events sent through ShellOutput. pass() checks each stage against the user's
 * fault and acts on it. Once the fault silences the shell (silent_) or ends it (ended_), later
 * stages, start requests and log-off get no answer. playLogon() or playReconnect() opens the
 * session. onClientText() then routes start and log-off requests to startApp() and logoff(), and
 * hands every other parsed event to the output.
 */
#include "sim/rdpserver/remoteshell.h"

#include <charconv>
#include <utility>
#include <vector>

namespace zep::sim::rdp {

namespace sev = channel::event;
namespace cev = channel::event;

RemoteShell::RemoteShell(ShellOutput& out, std::int32_t sessionNumber, ShellFault userFault,
                         AppLookup apps, bool askDesktop)
    : out_(out),
      sessionNumber_(sessionNumber),
      userFault_(userFault),
      apps_(std::move(apps)),
      askDesktop_(askDesktop) {}

void RemoteShell::send(std::uint16_t id, std::int32_t param1, std::string text) {
    channel::TShellServerMsg msg;
    msg.EventId = id;
    msg.Param1 = param1;
    msg.Text = std::move(text);
    out_.sendShellEvent(msg);
}

// Only the one stage named in the user's fault can stop the session. AuthError and SeveralAccounts
// reach the default branch and pass, so that playLogon answers them itself.
bool RemoteShell::pass(ShellStage stage) {
    if (silent_ || ended_) {
        return false;
    }
    const ShellFault& f = userFault_;
    if (f.stage != stage) {
        return true;
    }
    switch (f.kind) {
        case ShellFault::Kind::Silent:
            out_.log("shell: stage silenced by the scenario");
            silent_ = true;
            return false;
        case ShellFault::Kind::Drop:
            ended_ = true;
            out_.endConnection(0);
            return false;
        case ShellFault::Kind::ErrorInfo:
            ended_ = true;
            out_.endConnection(f.code);
            return false;
        default:
            return true;
    }
}

void RemoteShell::playLogon() {
    if (!pass(ShellStage::Auth)) {
        return;
    }
    // The AuthError code goes out as Param1 of the auth event: "auth:309" sends AuthStep with 309
    // instead of 0. silent_ then stops every later stage.
    if (userFault_.kind == ShellFault::Kind::AuthError) {
        // The real shell stops here and the client closes its window.
        send(sev::AuthStep, static_cast<std::int32_t>(userFault_.code));
        silent_ = true;
        return;
    }
    if (userFault_.kind == ShellFault::Kind::SeveralAccounts) {
        send(sev::MultiAccount);
        silent_ = true;
        return;
    }
    // Each send below is reached only when pass() lets its stage through. For example,
    // "silent:shellload" sends AuthStep and LogonOk and then stops, so shellStarted_ stays false.
    send(sev::AuthStep, 0);
    if (!pass(ShellStage::Logon)) {
        return;
    }
    send(sev::LogonOk, sessionNumber_);
    if (!pass(ShellStage::ShellLoad)) {
        return;
    }
    send(sev::LoadingShell);
    if (!pass(ShellStage::ShellStart)) {
        return;
    }
    send(sev::ShellStarted);
    shellStarted_ = true;
    if (askDesktop_) {
        send(sev::DesktopQuery);
    }
}

void RemoteShell::playReconnect() {
    if (silent_ || ended_) {
        return;
    }
    out_.log("shell: reconnection to session " + std::to_string(sessionNumber_));
    // No stage fault is checked here: the answer is Reconnected with the session number, plus the
    // desktop query when asked for.
    send(sev::Reconnected, sessionNumber_);
    shellStarted_ = true;
    if (askDesktop_) {
        send(sev::DesktopQuery);
    }
}

void RemoteShell::onClientText(std::string_view text) {
    const auto msg = channel::ParseShellClientText(text);
    if (!msg) {
        out_.log("shell: ignored a text that is no 525-byte shell event");
        return;
    }
    // Ids other than start and log-off are only handed to the output, even after the shell went
    // silent.
    switch (msg->EventId) {
        case cev::StartApp:
            startApp(*msg);
            break;
        case cev::Logoff:
            logoff();
            break;
        default:
            out_.clientEvent(*msg);
            break;
    }
}

void RemoteShell::startApp(const channel::TShellClientMsg& msg) {
    out_.log("shell: start request for \"" + msg.Text1 + "\" document \"" + msg.Text2 +
             "\" reconnect=" + std::to_string(msg.Param1));
    if (!pass(ShellStage::AppStart)) {
        return;
    }
    // Without a lookup callback every id is unknown and gets AppFailed with kUnknownAppError.
    const std::optional<RemoteApp> app = apps_ ? apps_(msg.Text1) : std::nullopt;
    if (!app) {
        send(sev::AppFailed, kUnknownAppError);
        return;
    }
    // running_ is checked before the application's own fault, so a running application is answered
    // again even if its fault would now stop it.
    if (msg.Param1 == 1 && running_.count(msg.Text1) != 0) {
        // Re-sent after a reconnection for an application that survived it.
        out_.log("shell: \"" + msg.Text1 + "\" is still running");
        send(sev::AppLoaded, 0, app->name);
        send(sev::AppShown);
        return;
    }
    const ShellFault& f = app->fault;
    // The application's fault applies only when it targets AppStart or is AppFails. A default
    // fault (None at Auth) shows the window, and "silent:logon" on an application is ignored here.
    // AppFails with code 0 falls back to kUnknownAppError.
    if (f.stage == ShellStage::AppStart || f.kind == ShellFault::Kind::AppFails) {
        switch (f.kind) {
            case ShellFault::Kind::AppFails:
                send(sev::AppFailed,
                     f.code != 0 ? static_cast<std::int32_t>(f.code) : kUnknownAppError);
                return;
            case ShellFault::Kind::Silent:
                out_.log("shell: application start silenced by the scenario");
                return;
            case ShellFault::Kind::Drop:
                ended_ = true;
                out_.endConnection(0);
                return;
            case ShellFault::Kind::ErrorInfo:
                ended_ = true;
                out_.endConnection(f.code);
                return;
            default:
                break;
        }
    }
    out_.showApp(msg.Text1, app->name, msg.Text2);
    running_.insert(msg.Text1);
    send(sev::AppLoaded, 0, app->name);
    send(sev::AppShown);
}

void RemoteShell::logoff() {
    out_.log("shell: log-off requested");
    if (!pass(ShellStage::Logoff)) {
        return;
    }
    // LoggedOff goes out before the connection ends with kLogoffErrorInfo. loggedOff_ tells this
    // ending apart from a fault or a drop.
    send(sev::LoggedOff);
    ended_ = true;
    loggedOff_ = true;
    out_.endConnection(kLogoffErrorInfo);
}

namespace {

// Splits at every colon and keeps empty pieces. "errorinfo:logon:0x10" gives three parts, "auth:"
// gives "auth" and an empty part, and text without a colon gives one part.
std::vector<std::string_view> splitColons(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        const size_t colon = text.find(':');
        parts.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(colon + 1);
    }
}

std::optional<ShellStage> stageNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, ShellStage> kStages[] = {
        {"auth", ShellStage::Auth},           {"logon", ShellStage::Logon},
        {"shellload", ShellStage::ShellLoad}, {"shellstart", ShellStage::ShellStart},
        {"appstart", ShellStage::AppStart},   {"logoff", ShellStage::Logoff}};
    for (const auto& [n, stage] : kStages) {
        if (n == name) {
            return stage;
        }
    }
    return std::nullopt;
}

// Takes decimal, or hex after "0x", and the digits must cover the whole text. "0x10" is 16; "0x"
// alone is read as decimal and fails on the 'x'; a value above 32 bits fails.
std::optional<std::uint32_t> codeNamed(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The part count must match the kind exactly, so "accounts:1" and a bare "auth" are not faults.
// "auth" and "appfails" get the fixed stages Auth and AppStart; the other kinds take their stage
// from the text.
std::optional<ShellFault> parseShellFault(std::string_view text) {
    using K = ShellFault::Kind;
    if (text.empty()) {
        return ShellFault{};
    }
    const auto parts = splitColons(text);
    const std::string_view kind = parts[0];
    if (kind == "accounts" && parts.size() == 1) {
        return ShellFault{K::SeveralAccounts, ShellStage::Auth, 0};
    }
    if ((kind == "auth" || kind == "appfails") && parts.size() == 2) {
        const auto code = codeNamed(parts[1]);
        if (!code) {
            return std::nullopt;
        }
        return kind == "auth" ? ShellFault{K::AuthError, ShellStage::Auth, *code}
                              : ShellFault{K::AppFails, ShellStage::AppStart, *code};
    }
    if ((kind == "silent" || kind == "drop") && parts.size() == 2) {
        const auto stage = stageNamed(parts[1]);
        if (!stage) {
            return std::nullopt;
        }
        return ShellFault{kind == "silent" ? K::Silent : K::Drop, *stage, 0};
    }
    if (kind == "errorinfo" && parts.size() == 3) {
        const auto stage = stageNamed(parts[1]);
        const auto code = codeNamed(parts[2]);
        if (!stage || !code) {
            return std::nullopt;
        }
        return ShellFault{K::ErrorInfo, *stage, *code};
    }
    return std::nullopt;
}

}  // namespace zep::sim::rdp
