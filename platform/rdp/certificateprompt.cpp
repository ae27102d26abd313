/*
 * Decides on the worker thread whether a server certificate may be used. acceptServerCertificate()
 * refuses redirections and unreadable PEM, accepts certificates verified by the system
 * authorities, then consults the known-hosts file. Anything else goes into a CertificateQuestion
 * that ask() posts to the owner thread, blocking on signals.cv until the answer arrives or
 * signals.stop is set. An accepted certificate is written to the known-hosts file, and a failure
 * to write it is only logged.
 */
#include "platform/rdp/certificateprompt.h"

#include <memory>
#include <string>

#include "platform/rdp/knownhosts.h"
#include "platform/rdp/rdplog.h"
#include "platform/rdp/session.h"

namespace zep::platform::rdp {

namespace {

// Asks the owner thread while the worker waits; false when the connection is stopped
// meanwhile.
bool ask(Session& session, const CertificateQuestion& question) {
    struct Answer {
        bool done = false;
        bool yes = false;
    };
    // Held by shared_ptr, so the posted lambda still has a valid Answer if ask() has already
    // returned on a stop.
    auto answer = std::make_shared<Answer>();
    Signals& signals = session.signals;
    // The question ends however this function is left (the post may throw).
    struct Pending {
        Signals& signals;
        explicit Pending(Signals& s) : signals(s) {
            {
                std::lock_guard lock(signals.mutex);
                signals.questionPending = true;
            }
            signals.cv.notify_all();
        }
        ~Pending() {
            {
                std::lock_guard lock(signals.mutex);
                signals.questionPending = false;
            }
            signals.cv.notify_all();
        }
    } pending(signals);
    const bool acceptNew = session.settings.host.acceptNewCertificate;
    session.post([answer, question, acceptNew, &signals](OwnerState& o) {
        bool yes = false;
        if (o.events.OnCertificate) {
            yes = o.events.OnCertificate(question);
        } else {
            // Without an owner handler, only a new certificate (no previous fingerprint) is
            // accepted, and only when acceptNewCertificate is set; a changed one is refused.
            yes = question.previousFingerprintSha256.empty() && acceptNew;
        }
        {
            std::lock_guard lock(signals.mutex);
            answer->done = true;
            answer->yes = yes;
        }
        signals.cv.notify_all();
    });
    std::unique_lock lock(signals.mutex);
    signals.cv.wait(lock, [&] { return answer->done || signals.stop; });
    // A stop wins: even a yes that has already arrived returns false once signals.stop is set.
    return answer->done && answer->yes && !signals.stop;
}

std::vector<std::string> sharedWithServer(const ConnectionSettings& s) {
    std::vector<std::string> shared;
    for (const HostSettings::Drive& drive : s.host.drives) {
        shared.push_back("drive:" + drive.letter);
    }
    if (s.host.redirectClipboard) {
        shared.emplace_back("clipboard");
    }
    if (s.advanced.RedirectPrinters) {
        shared.emplace_back("printers");
    }
    if (s.advanced.RedirectSmartCards) {
        shared.emplace_back("smartcards");
    }
    // An unset AudioRedirectionMode counts as 2, so only an explicit 0 adds "sound". Example:
    // drives C and D with the clipboard on give drive:C, drive:D, clipboard.
    if (s.secured.AudioRedirectionMode.value_or(2) == 0) {
        shared.emplace_back("sound");
    }
    return shared;
}

}  // namespace

bool acceptServerCertificate(Session& session, std::string_view pem, bool redirected) {
    const ConnectionSettings& s = session.settings;
    if (redirected) {
        logLine(s.host.trustedLaunch
                    ? "server redirection refused: it cannot be followed on our own connection"
                    : "server redirection refused: the launch did not come from a stored farm");
        return false;
    }
    const auto info = readPemCertificate(pem);
    if (!info) {
        logLine("server certificate refused: unreadable");
        return false;
    }
    if (verifiedBySystemCa(pem, s.server)) {
        logLine("server certificate verified by the system's certificate authorities");
        return true;
    }
    // An empty knownHostsFile setting falls back to KnownHosts::defaultFile().
    const KnownHosts known(s.host.knownHostsFile.empty()
                               ? KnownHosts::defaultFile()
                               : std::filesystem::path(s.host.knownHostsFile));
    const KnownHosts::Result found = known.check(s.server, s.port, info->fingerprintSha256);
    // A Known match returns at once without logging or asking; Changed and every other result lead
    // to the question.
    if (found.match == KnownHosts::Match::Known) {
        return true;
    }
    CertificateQuestion question;
    question.host = s.server;
    question.port = s.port;
    question.subject = info->subject;
    question.issuer = info->issuer;
    question.fingerprintSha256 = info->fingerprintSha256;
    question.previousFingerprintSha256 = found.previousFingerprint;
    question.redirections = sharedWithServer(s);
    if (!ask(session, question)) {
        logLine(
            "server certificate refused: " +
            (found.match == KnownHosts::Match::Changed
                 ? "it changed from " + found.previousFingerprint + " to " + info->fingerprintSha256
                 : "new certificate " + info->fingerprintSha256 + " not accepted"));
        return false;
    }
    std::string error;
    // Stores the accepted fingerprint for this server and port; a failure is only logged and the
    // acceptance stands.
    if (!known.remember(s.server, s.port, info->fingerprintSha256, error)) {
        logLine("certificate accepted but not recorded: " + error);
    }
    return true;
}

}  // namespace zep::platform::rdp
