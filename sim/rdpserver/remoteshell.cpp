#include "sim/rdpserver/remoteshell.h"

#include <utility>

namespace zep::sim::rdp {

namespace sev = channel::shell_server_event;
namespace cev = channel::shell_client_event;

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
    if (userFault_.kind == ShellFault::Kind::AuthError) {
        // The real shell stops here and the client closes its window.
        send(sev::Auth, static_cast<std::int32_t>(userFault_.code));
        silent_ = true;
        return;
    }
    if (userFault_.kind == ShellFault::Kind::SeveralAccounts) {
        send(sev::SeveralAccounts);
        silent_ = true;
        return;
    }
    send(sev::Auth, 0);
    if (!pass(ShellStage::Logon)) {
        return;
    }
    send(sev::LogonOk, sessionNumber_);
    if (!pass(ShellStage::ShellLoad)) {
        return;
    }
    send(sev::ShellLoading);
    if (!pass(ShellStage::ShellStart)) {
        return;
    }
    send(sev::ShellStarted);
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
    const std::optional<RemoteApp> app = apps_ ? apps_(msg.Text1) : std::nullopt;
    if (!app) {
        send(sev::AppFailed, kUnknownAppError);
        return;
    }
    const ShellFault& f = app->fault;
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
    send(sev::AppLoaded, 0, app->name);
    send(sev::StartFinished);
}

void RemoteShell::logoff() {
    out_.log("shell: log-off requested");
    if (!pass(ShellStage::Logoff)) {
        return;
    }
    send(sev::LoggedOff);
    ended_ = true;
    out_.endConnection(kLogoffErrorInfo);
}

}  // namespace zep::sim::rdp
