#include "platform/rdp/knownhosts.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "testing/tempdir.h"

namespace zep::platform::rdp {
namespace {

// A fresh self-signed certificate in PEM form.
std::string makeCertificate(const char* commonName) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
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
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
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
    EXPECT_EQ(readPemCertificate(pem)->fingerprintSha256, info->fingerprintSha256);
    EXPECT_NE(readPemCertificate(makeCertificate("server-one"))->fingerprintSha256,
              info->fingerprintSha256);
}

TEST(CertificateTest, RejectsWhatIsNoCertificate) {
    EXPECT_FALSE(readPemCertificate(""));
    EXPECT_FALSE(
        readPemCertificate("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
    std::string pem = makeCertificate("x");
    EXPECT_FALSE(readPemCertificate(pem.substr(0, pem.size() / 2)));
}

class KnownHostsTest : public ::testing::Test {
  protected:
    zep::testing::TempDir dir;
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
    EXPECT_EQ(hosts.check("farm.example", 3389, "CC:DD").match, KnownHosts::Match::Known);
    EXPECT_EQ(text(), "farm.example 3389 CC:DD\n");
}

TEST_F(KnownHostsTest, FileAndFolderArePrivate) {
    std::string error;
    ASSERT_TRUE(hosts.remember("h", 1, "AA", error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(KnownHostsTest, KeepsOtherLinesAndSkipsMalformedOnes) {
    std::filesystem::create_directories(file.parent_path());
    zep::testing::writeFile(file,
                            "# trusted servers\n"
                            "\n"
                            "garbage line\n"
                            "a.example 99999 AA\n"
                            "b.example 3389 BB extra\n"
                            "c.example 3389 CC\r\n");
    EXPECT_EQ(hosts.check("c.example", 3389, "CC").match, KnownHosts::Match::Known);
    EXPECT_EQ(hosts.check("b.example", 3389, "BB").match, KnownHosts::Match::New);
    EXPECT_EQ(hosts.check("a.example", 34463, "AA").match, KnownHosts::Match::New);
    std::string error;
    ASSERT_TRUE(hosts.remember("d.example", 3389, "DD", error)) << error;
    EXPECT_EQ(text(),
              "# trusted servers\n\ngarbage line\na.example 99999 AA\nb.example 3389 BB extra\n"
              "c.example 3389 CC\nd.example 3389 DD\n");
}

TEST_F(KnownHostsTest, RefusesHostNamesThatWouldBreakTheFile) {
    std::string error;
    for (const char* bad : {"", "two words", "line\nbreak", "#comment"}) {
        EXPECT_FALSE(hosts.remember(bad, 3389, "AA", error)) << bad;
    }
    EXPECT_FALSE(hosts.remember("ok", 0, "AA", error));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(KnownHostsDefaultTest, LivesInTheConfigFolder) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(KnownHosts::defaultFile(), std::filesystem::path(config) / "zep" / "known_hosts");
}

}  // namespace
}  // namespace zep::platform::rdp
