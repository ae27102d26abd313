#pragma once
// Trust on first use for RDP server certificates: a per-user file of the servers'
// SHA-256 fingerprints, keyed by the host and port the user connects to (our own
// names, not what FreeRDP sees: it is handed a socket).
//
// File: one entry a line, "<host> <port> <fingerprint>", host in lower case; blank
// lines and lines starting with '#' are skipped, malformed lines are kept as they are.
// Written whole to a temporary file and renamed, mode 0600, folder 0700.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zep::platform::rdp {

// What a PEM certificate shows the user and the known-hosts file.
struct CertificateInfo {
    std::string subject;
    std::string issuer;
    std::string fingerprintSha256;  // "AB:CD:..." over the DER form
};

// Nothing when the text holds no certificate.
std::optional<CertificateInfo> readPemCertificate(std::string_view pem);

// True when the chain (PEM, the server's certificate first, then what the server sent
// with it) verifies against the system's certificate authorities (OpenSSL's default
// paths, which SSL_CERT_FILE and SSL_CERT_DIR override) for this host name or IP
// address, for use by a TLS server. At most 16 certificates are read.
bool verifiedBySystemCa(std::string_view pemChain, std::string_view host);

class KnownHosts {
  public:
    // "$XDG_CONFIG_HOME/zep/known_hosts".
    static std::filesystem::path defaultFile();

    explicit KnownHosts(std::filesystem::path file);

    enum class Match { Known, New, Changed };
    struct Result {
        Match match = Match::New;
        std::string previousFingerprint;  // for Changed
    };
    Result check(std::string_view host, std::uint16_t port, std::string_view fingerprint) const;

    // Records (or replaces) the host's fingerprint. False with `error` set when the
    // file cannot be written or the host name cannot be stored.
    bool remember(std::string_view host, std::uint16_t port, std::string_view fingerprint,
                  std::string& error) const;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

}  // namespace zep::platform::rdp
