/*
 * Tests the server-certificate helpers and the known-hosts store. Certificates are made on the fly
 * with OpenSSL: a self-signed one for reading names and fingerprints, and a small authority with a
 * server certificate it signed. The signed one is verified against the system store, which the
 * test redirects through SSL_CERT_FILE and SSL_CERT_DIR and then restores. The KnownHosts tests
 * use a file in a temporary folder to check trust on first use, change detection, permissions,
 * lines kept across a rewrite, and the names and ports refused.
 */
#include "platform/rdp/knownhosts.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <tuple>

#include "testing/tempdir.h"

namespace zep::platform::rdp {
namespace {

// A fresh self-signed certificate in PEM form.
std::string makeCertificate(const char* commonName) {
    // A new 2048-bit RSA key on each call, so two certificates with the same name still differ in
    // fingerprint.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    // Version value 2 stands for X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // Valid from now for one hour.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_sign(cert.get(), key.get(), EVP_sha256());
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert.get());
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
    // before the BIO is freed at return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

std::string pemOf(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer` (itself
// when null), with the given v3 extensions ("name=value" pairs).
Cert makeSigned(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                std::initializer_list<std::pair<int, const char*>> extensions) {
    Cert cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    // Serial 2 for a certificate an issuer signs, 1 for a self-signed one.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), issuer ? 2 : 1);
    // Backdated a minute so it is already valid when checked straight away.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Without an issuer the certificate is its own issuer in the extension context, as a root is.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert.get(), ext, -1);
        // X509_add_ext keeps its own copy, so the built extension is freed here.
        X509_EXTENSION_free(ext);
    }
    // Signed with the issuer's key when one is given, otherwise with its own.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// The system's authorities are tried first: a server whose certificate an authority
// the system trusts issued for the name we connect to is accepted without a question.
TEST(CertificateTest, SystemAuthoritiesVouchOnlyForTheNamesTheyCertified) {
    zep::testing::TempDir dir;
    const Key caKey(EVP_RSA_gen(2048), EVP_PKEY_free);
    const Cert ca = makeSigned(caKey.get(), "Zep Test Root", nullptr, nullptr,
                               {{NID_basic_constraints, "critical,CA:TRUE"},
                                {NID_key_usage, "critical,keyCertSign,cRLSign"}});
    const Key serverKey(EVP_RSA_gen(2048), EVP_PKEY_free);
    const Cert server = makeSigned(serverKey.get(), "rdp.example.test", ca.get(), caKey.get(),
                                   {{NID_subject_alt_name, "DNS:rdp.example.test,IP:127.0.0.1"},
                                    {NID_ext_key_usage, "serverAuth"}});
    const Cert selfSigned =
        makeSigned(serverKey.get(), "rdp.example.test", nullptr, nullptr,
                   {{NID_subject_alt_name, "DNS:rdp.example.test,IP:127.0.0.1"}});
    {
        std::ofstream(dir / "ca.pem") << pemOf(ca.get());
        // An empty store file, so nothing is trusted while it is selected.
        std::ofstream(dir / "none.pem") << "";
    }
    // An empty folder, so SSL_CERT_DIR adds no authority of the machine's own.
    std::filesystem::create_directories(dir / "certs");
    const std::string chain = pemOf(server.get());
    const char* fileBefore = std::getenv("SSL_CERT_FILE");
    const char* dirBefore = std::getenv("SSL_CERT_DIR");
    // Copies, because setenv may invalidate the pointers getenv returned; the pointers are used
    // afterwards only to tell whether a variable was set.
    const std::string savedFile = fileBefore ? fileBefore : "";
    const std::string savedDir = dirBefore ? dirBefore : "";
    // Host names compare without case, and an IP address matches the certificate's IP entry. A
    // chain carrying the root still verifies, but only while the store trusts that root. The
    // self-signed certificate has the same key and names but no trusted issuer, and an empty host
    // verifies nothing.
    const struct {
        const char* store;
        std::string pem;
        const char* host;
        bool verified;
    } cases[] = {
        {"ca.pem", chain, "rdp.example.test", true},
        {"ca.pem", chain, "RDP.example.TEST", true},
        {"ca.pem", chain, "127.0.0.1", true},
        {"ca.pem", chain + pemOf(ca.get()), "rdp.example.test", true},
        {"ca.pem", chain, "other.example.test", false},
        {"ca.pem", chain, "127.0.0.2", false},
        {"ca.pem", chain, "", false},
        {"ca.pem", pemOf(selfSigned.get()), "rdp.example.test", false},
        {"ca.pem", "not a certificate", "rdp.example.test", false},
        {"none.pem", chain, "rdp.example.test", false},
        {"none.pem", chain + pemOf(ca.get()), "rdp.example.test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.store) + " " + c.host);
        // Overwritten for every case, so each case picks its own store.
        setenv("SSL_CERT_FILE", (dir / c.store).c_str(), 1);
        setenv("SSL_CERT_DIR", (dir / "certs").c_str(), 1);
        EXPECT_EQ(verifiedBySystemCa(c.pem, c.host), c.verified);
    }
    // Puts back the values from before the test, or removes a variable that was unset.
    for (const auto& [name, before, saved] : {std::tuple{"SSL_CERT_FILE", fileBefore, savedFile},
                                              std::tuple{"SSL_CERT_DIR", dirBefore, savedDir}}) {
        if (before) {
            setenv(name, saved.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
}

TEST(CertificateTest, ReadsNamesAndFingerprintOfAPem) {
    const std::string pem = makeCertificate("server-one");
    const auto info = readPemCertificate(pem);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->subject, "CN=server-one");
    EXPECT_EQ(info->issuer, "CN=server-one");
    // 32 bytes as upper-case hex pairs joined by colons.
    ASSERT_EQ(info->fingerprintSha256.size(), 32u * 3 - 1);
    for (std::size_t i = 0; i < info->fingerprintSha256.size(); ++i) {
        const char c = info->fingerprintSha256[i];
        if (i % 3 == 2) {
            EXPECT_EQ(c, ':');
        } else {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
        }
    }
    // The same PEM read twice gives the same fingerprint; a new certificate of the same name gives
    // another, because its key is new.
    EXPECT_EQ(readPemCertificate(pem)->fingerprintSha256, info->fingerprintSha256);
    EXPECT_NE(readPemCertificate(makeCertificate("server-one"))->fingerprintSha256,
              info->fingerprintSha256);
}

TEST(CertificateTest, RejectsWhatIsNoCertificate) {
    EXPECT_FALSE(readPemCertificate(""));
    // The armour alone is not enough: this body is not a valid certificate, and a PEM cut in half
    // is refused too.
    EXPECT_FALSE(
        readPemCertificate("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
    std::string pem = makeCertificate("x");
    EXPECT_FALSE(readPemCertificate(pem.substr(0, pem.size() / 2)));
}

class KnownHostsTest : public ::testing::Test {
  protected:
    zep::testing::TempDir dir;
    // The zep folder does not exist yet; remember creates it, as the permissions test checks.
    std::filesystem::path file = dir / "zep" / "known_hosts";
    KnownHosts hosts{file};

    std::string text() const {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(KnownHostsTest, TrustOnFirstUseThenChangeDetected) {
    // Nothing has been remembered and the file does not exist yet.
    EXPECT_EQ(hosts.check("Farm.example", 3389, "AA:BB").match, KnownHosts::Match::New);
    std::string error;
    ASSERT_TRUE(hosts.remember("Farm.example", 3389, "AA:BB", error)) << error;
    // Host names compare without case; fingerprints too.
    EXPECT_EQ(hosts.check("farm.EXAMPLE", 3389, "aa:bb").match, KnownHosts::Match::Known);
    const auto changed = hosts.check("farm.example", 3389, "CC:DD");
    EXPECT_EQ(changed.match, KnownHosts::Match::Changed);
    EXPECT_EQ(changed.previousFingerprint, "AA:BB");
    // Another port of the same host is another server.
    EXPECT_EQ(hosts.check("farm.example", 3390, "AA:BB").match, KnownHosts::Match::New);
    // Replacing keeps one entry per host and port.
    ASSERT_TRUE(hosts.remember("farm.example", 3389, "CC:DD", error)) << error;
    // After the replacement the new fingerprint is Known, and the file holds a single line written
    // with the host name as last given.
    EXPECT_EQ(hosts.check("farm.example", 3389, "CC:DD").match, KnownHosts::Match::Known);
    EXPECT_EQ(text(), "farm.example 3389 CC:DD\n");
}

TEST_F(KnownHostsTest, FileAndFolderArePrivate) {
    std::string error;
    ASSERT_TRUE(hosts.remember("h", 1, "AA", error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the file, and only the owner may enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(KnownHostsTest, KeepsOtherLinesAndSkipsMalformedOnes) {
    std::filesystem::create_directories(file.parent_path());
    // The a.example port is beyond 16 bits, the b.example line has a fourth field, and the
    // c.example line ends in CR LF.
    zep::testing::writeFile(file,
                            "# trusted servers\n"
                            "\n"
                            "garbage line\n"
                            "a.example 99999 AA\n"
                            "b.example 3389 BB extra\n"
                            "c.example 3389 CC\r\n");
    EXPECT_EQ(hosts.check("c.example", 3389, "CC").match, KnownHosts::Match::Known);
    EXPECT_EQ(hosts.check("b.example", 3389, "BB").match, KnownHosts::Match::New);
    // 34463 is 99999 minus 65536, so this shows the out-of-range port is not read truncated to 16
    // bits.
    EXPECT_EQ(hosts.check("a.example", 34463, "AA").match, KnownHosts::Match::New);
    std::string error;
    ASSERT_TRUE(hosts.remember("d.example", 3389, "DD", error)) << error;
    // Every line is kept and the new entry appended, except that the c.example line's CR LF comes
    // back as a plain LF.
    EXPECT_EQ(text(),
              "# trusted servers\n\ngarbage line\na.example 99999 AA\nb.example 3389 BB extra\n"
              "c.example 3389 CC\nd.example 3389 DD\n");
}

TEST_F(KnownHostsTest, RefusesHostNamesThatWouldBreakTheFile) {
    std::string error;
    // Names that are empty, hold a space or a line break, or start with the comment sign would not
    // stay one field of one line.
    for (const char* bad : {"", "two words", "line\nbreak", "#comment"}) {
        EXPECT_FALSE(hosts.remember(bad, 3389, "AA", error)) << bad;
    }
    EXPECT_FALSE(hosts.remember("ok", 0, "AA", error));
    // None of the refused calls created the file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(KnownHostsDefaultTest, LivesInTheConfigFolder) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The test needs XDG_CONFIG_HOME set in its environment; it does not set the variable itself.
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(KnownHosts::defaultFile(), std::filesystem::path(config) / "zep" / "known_hosts");
}

}  // namespace
}  // namespace zep::platform::rdp
