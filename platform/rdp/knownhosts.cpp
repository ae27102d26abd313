/*
 * Certificate helpers built on OpenSSL, plus the known-hosts store. readPemCertificate yields a
 * certificate's names and SHA-256 fingerprint, and verifiedBySystemCa checks a chain against the
 * system authorities. KnownHosts::check and remember read the file line by line through readLines
 * and parseLine. remember writes the whole file anew to a temporary file that is renamed over the
 * old one.
 */
#include "platform/rdp/knownhosts.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "common/text/text.h"
#include "platform/base/paths.h"

namespace zep::platform::rdp {

namespace {

std::string nameText(X509_NAME* name) {
    if (!name) {
        return {};
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) {
        return {};
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Fields are split on whitespace and a leading '#' skips a line, so a value holding either could
// not be read back as one entry.
bool storableHost(std::string_view host) {
    return !host.empty() && std::none_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isspace(c) || std::iscntrl(c) || c == '#';
    });
}

struct Entry {
    std::string host;
    std::uint16_t port = 0;
    std::string fingerprint;
};

// An entry needs exactly three fields, a port from 1 to 65535 and a host not starting with '#'.
// Example: "srv 3389 AB:CD" parses, but "srv 3389", "srv 0 AB", "srv 3389 AB x" and a blank line
// do not.
std::optional<Entry> parseLine(const std::string& line) {
    std::istringstream in(line);
    Entry e;
    unsigned long port = 0;
    std::string rest;
    if (!(in >> e.host >> port >> e.fingerprint) || (in >> rest) || port == 0 || port > 65535 ||
        e.host.front() == '#') {
        return std::nullopt;
    }
    e.port = static_cast<std::uint16_t>(port);
    return e;
}

// A missing or unreadable file gives no lines. A trailing carriage return is dropped so CRLF files
// parse the same.
std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

bool verifiedBySystemCa(std::string_view pemChain, std::string_view host) {
    // 1 << 20 bytes is 1 MiB. The bound also keeps the size within the int that BIO_new_mem_buf
    // takes.
    if (host.empty() || pemChain.size() > (1 << 20)) {
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pemChain.data(), static_cast<int>(pemChain.size())), BIO_free);
    if (!bio) {
        return false;
    }
    std::unique_ptr<X509, decltype(&X509_free)> leaf(
        PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!leaf) {
        return false;
    }
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        sk_X509_new_null(), [](STACK_OF(X509) * st) { sk_X509_pop_free(st, X509_free); });
    // The leaf is followed by up to 15 untrusted intermediates. A failed push frees that
    // certificate and stops reading.
    for (int i = 0; chain && i < 15; ++i) {
        X509* next = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!next) {
            break;
        }
        if (sk_X509_push(chain.get(), next) == 0) {
            X509_free(next);
            break;
        }
    }
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
    if (!chain || !store || !ctx || X509_STORE_set_default_paths(store.get()) != 1 ||
        X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), chain.get()) != 1) {
        return false;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    const std::string name(host);
    // An address is matched against the certificate's IP entries, a name against its
    // DNS names (no partial wildcards).
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1) {
            return false;
        }
    }
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    return X509_verify_cert(ctx.get()) == 1;
}

std::optional<CertificateInfo> readPemCertificate(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) {
        return std::nullopt;
    }
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert) {
        return std::nullopt;
    }
    // Only the first certificate in the text is read, and the digest covers its DER form. SHA-256
    // gives 32 bytes, written as 32 hex pairs joined by colons (95 characters). hex fits ":AB"
    // plus its terminator.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) {
        return std::nullopt;
    }
    CertificateInfo info;
    info.subject = nameText(X509_get_subject_name(cert.get()));
    info.issuer = nameText(X509_get_issuer_name(cert.get()));
    for (unsigned int i = 0; i < length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
        info.fingerprintSha256 += hex;
    }
    return info;
}

// Empty when there is no config folder. check() then finds no entries and remember() fails.
std::filesystem::path KnownHosts::defaultFile() {
    const std::filesystem::path dir = platform::configDir();
    return dir.empty() ? std::filesystem::path() : dir / "known_hosts";
}

KnownHosts::KnownHosts(std::filesystem::path file) : file_(std::move(file)) {}

KnownHosts::Result KnownHosts::check(std::string_view host, std::uint16_t port,
                                     std::string_view fingerprint) const {
    // Hosts compare in lower case and fingerprints case-insensitively. A matching entry returns
    // Known at once; a differing one sets Changed but scanning goes on. Example: with "h 3389 AA"
    // and "h 3389 BB", checking BB gives Known and checking CC reports BB as previous.
    const std::string key = text::toLowerAscii(host);
    Result result;
    for (const std::string& line : readLines(file_)) {
        const auto entry = parseLine(line);
        if (!entry || entry->host != key || entry->port != port) {
            continue;
        }
        if (text::equalsNoCase(entry->fingerprint, fingerprint)) {
            result.match = Match::Known;
            result.previousFingerprint.clear();
            return result;
        }
        result.match = Match::Changed;
        result.previousFingerprint = entry->fingerprint;
    }
    return result;
}

bool KnownHosts::remember(std::string_view host, std::uint16_t port, std::string_view fingerprint,
                          std::string& error) const {
    const std::string key = text::toLowerAscii(host);
    if (!storableHost(key) || port == 0 || !storableHost(fingerprint)) {
        error = "cannot record a certificate for this host name";
        return false;
    }
    if (file_.empty()) {
        error = "no known-hosts file";
        return false;
    }
    std::string text;
    // Every entry for this host and port is dropped, duplicates included. Other lines, comments
    // and malformed ones among them, are kept verbatim, and the new entry goes last.
    for (const std::string& line : readLines(file_)) {
        const auto entry = parseLine(line);
        if (entry && entry->host == key && entry->port == port) {
            continue;
        }
        text += line + "\n";
    }
    text += key + " " + std::to_string(port) + " " + std::string(fingerprint) + "\n";

    std::error_code ec;
    const std::filesystem::path dir = file_.parent_path();
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            error = "cannot create " + dir.string() + ": " + ec.message();
            return false;
        }
        ::chmod(dir.c_str(), 0700);
    }
    // A new file of its own (never an existing one, never through a symlink), made
    // with its final mode.
    std::string temp = file_.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + temp;
        return false;
    }
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    bool ok = true;
    // write may accept only part of the buffer, so the loop resumes where it stopped. It gives up
    // on an error or a zero count.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync and close run even after a failed write, because each is evaluated before ok. rename
    // then replaces the file in one step; on any failure the temporary file is removed and the old
    // file is left as it was.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
        ::unlink(temp.c_str());
        error = "cannot write " + file_.string();
        return false;
    }
    return true;
}

}  // namespace zep::platform::rdp
