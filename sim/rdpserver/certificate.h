#pragma once
// The server's TLS identity: a self-signed RSA 2048 certificate made on the first start
// and kept in the state folder, so that clients that trust it on first use meet the
// same certificate on every later start.

#include <filesystem>
#include <string>

namespace zep::sim::rdp {

struct CertificateFiles {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path privateKey;   // PEM, mode 0600
};

// Reuses "rdp-server.crt" and "rdp-server.key" in stateDir when both exist, else makes
// them (and stateDir). False with a reason when neither works.
bool ensureCertificate(const std::filesystem::path& stateDir, CertificateFiles& files,
                       std::string& error);

}  // namespace zep::sim::rdp
