/*
 * Creates or reuses the RDP server's self-signed TLS certificate and its key as PEM files.
 * ensureCertificate fixes both paths under the state folder and returns at once when both files
 * exist. Otherwise it creates the folder and calls makeCertificate, which generates the key, fills
 * in and signs the certificate, then writes both files. If making them fails, both files are
 * removed, so the next start tries again from nothing.
 */
#include "sim/rdpserver/certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <system_error>

namespace zep::sim::rdp {
namespace {

// Lets the File handle close its stream on every return path of makeCertificate, the early error
// returns included.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool makeCertificate(const CertificateFiles& files, std::string& error) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) {
        error = "cannot make an RSA key";
        return false;
    }
    // The version field counts from zero, so the value 2 makes an X.509 v3 certificate.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from one day before creation, so a client clock up to a day behind already accepts it,
    // until ten years after creation.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("zep-farmsim"), -1, -1, 0);
    // Using the subject as the issuer, and signing with the certificate's own key below, makes it
    // self-signed.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        error = "cannot sign the certificate";
        return false;
    }

    File keyFile(std::fopen(files.privateKey.c_str(), "wb"));
    if (!keyFile) {
        error = "cannot write " + files.privateKey.string();
        return false;
    }
    std::error_code ec;
    // The key file is limited to its owner before any key bytes are written into it; a failure
    // here is only recorded in ec and does not stop the write.
    std::filesystem::permissions(
        files.privateKey, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ec);
    File certFile(std::fopen(files.certificate.c_str(), "wb"));
    if (!certFile) {
        error = "cannot write " + files.certificate.string();
        return false;
    }
    if (!PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_X509(certFile.get(), cert.get())) {
        error = "cannot write the certificate files";
        return false;
    }
    return true;
}

}  // namespace

bool ensureCertificate(const std::filesystem::path& stateDir, CertificateFiles& files,
                       std::string& error) {
    files.certificate = stateDir / "rdp-server.crt";
    files.privateKey = stateDir / "rdp-server.key";
    std::error_code ec;
    // Only both files together count as present; with one missing, both are made anew, and opening
    // with "wb" overwrites the one that existed.
    if (std::filesystem::exists(files.certificate, ec) &&
        std::filesystem::exists(files.privateKey, ec)) {
        return true;
    }
    std::filesystem::create_directories(stateDir, ec);
    if (ec) {
        error = "cannot make the state folder " + stateDir.string() + ": " + ec.message();
        return false;
    }
    // On failure, removing whichever file was already created keeps the next start from reusing a
    // half-written pair.
    if (!makeCertificate(files, error)) {
        std::filesystem::remove(files.certificate, ec);
        std::filesystem::remove(files.privateKey, ec);
        return false;
    }
    return true;
}

}  // namespace zep::sim::rdp
