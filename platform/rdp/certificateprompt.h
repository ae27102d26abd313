#pragma once
// The server certificate check: the known-hosts file first, then the owner's answer
// (OnCertificate, or HostSettings::acceptNewCertificate for a new certificate when it is
// unset). An accepted certificate is recorded.
//
// Owns: nothing. Threads: called on the worker during the handshake; it waits for the
// owner thread's answer, with the handshake watchdog paused meanwhile, and gives up
// when a stop is asked.

#include <string_view>

namespace zep::platform::rdp {

class Session;

// True when the certificate (PEM) may be used; false, logged, when it is refused.
bool acceptServerCertificate(Session& session, std::string_view pem);

}  // namespace zep::platform::rdp
