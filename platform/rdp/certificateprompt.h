#pragma once
// The server certificate check: a certificate the system's authorities vouch for under
// the host name is accepted silently; otherwise the known-hosts file, then the owner's
// answer (OnCertificate, or HostSettings::acceptNewCertificate for a new certificate
// when it is unset). An accepted certificate is recorded.
//
// A server redirection is refused here: FreeRDP 2 would follow it on a connection of
// its own (to the redirected host at the port number of our descriptor, or on the
// descriptor number we handed it, already closed), outside our socket, proxy and
// known-hosts key. For an untrusted launch it is refused in any case.
//
// Owns: nothing. Threads: called on the worker during the handshake; it waits for the
// owner thread's answer, with the handshake watchdog paused meanwhile, and gives up
// when a stop is asked.

#include <string_view>

namespace zep::platform::rdp {

class Session;

// True when the certificate (PEM) may be used; false, logged, when it is refused.
// `redirected`: the handshake belongs to a server redirection.
bool acceptServerCertificate(Session& session, std::string_view pem, bool redirected = false);

}  // namespace zep::platform::rdp
