/*
 * Names, creates and checks the TLS key and certificate files, then builds a server context from
 * them. The functions share no state but the two files: the settings from Read name them,
 * PrepareCredentials writes them when neither exists, and UsableCredentials and ChannelTlsContext
 * open them again by path. PrepareCredentials does not look inside files it finds, so its true
 * result says nothing about their content. The OpenSSL objects made here sit in unique_ptrs, so
 * early returns free them.
 */
#include "libs/googlecast/RembrelCredentials.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/runtime/log.h"
#include "libs/runtime/statefile.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr int kKeyBits = 2048;
// Ten times 365 days plus two leap days is 3652 days, or 315532800 seconds, which also fits a
// 32-bit long.
constexpr long kValiditySeconds = 10L * 365 * 24 * 60 * 60 + 2L * 24 * 60 * 60;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertificateFree {
    void operator()(X509* x) const { X509_free(x); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Writes a PEM object into a new file of mode 0600.
template <typename Writer>
bool WritePrivateFile(const std::string& path, Writer write)
{
    // O_EXCL makes the open fail when the path already exists, so an existing key is not
    // overwritten and the mode applies from creation on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The PEM text is built in memory first, so one write carries it whole and a short write shows
    // as a length mismatch. The bytes pointer below belongs to this BIO.
    Bio memory(BIO_new(BIO_s_mem()));
    bool ok = memory && write(memory.get()) == 1;
    char* bytes = nullptr;
    const long length = ok ? BIO_get_mem_data(memory.get(), &bytes) : 0;
    ok = ok && length > 0 && ::write(fd, bytes, static_cast<size_t>(length)) == length && ::fsync(fd) == 0;
    // The close stands first in the condition so that it also runs after a failure.
    ok = ::close(fd) == 0 && ok;
    // A partial file left behind would count as existing in PrepareCredentials and stop the next
    // attempt from making a pair.
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

Certificate SelfSigned(EVP_PKEY* key, const std::string& commonName)
{
    Certificate certificate(X509_new());
    unsigned char serial[8];
    if (!certificate || RAND_bytes(serial, sizeof(serial)) != 1)
        return nullptr;
    // Clearing the top bit keeps the serial a positive DER integer of at most eight bytes; a first
    // byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7F;
    uint64_t number = 0;
    for (unsigned char b : serial)
        number = (number << 8) | b;
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Version 2 in this field means X.509 v3. The order matters: the issuer is copied from the
    // finished subject name, and the signature comes last because it covers the fields set before
    // it.
    const bool ok = X509_set_version(certificate.get(), 2) == 1
                    && ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), number) == 1
                    && X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0)
                    && X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValiditySeconds)
                    && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                  reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0)
                           == 1
                    && X509_set_issuer_name(certificate.get(), name) == 1
                    && X509_set_pubkey(certificate.get(), key) == 1
                    && X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    return ok ? std::move(certificate) : nullptr;
}

} // namespace

RembrelSettings RembrelSettings::Read()
{
    const std::string folder = RembrelStateFolder();
    RembrelSettings settings;
    settings.certFile = RembrelStateValue("googlecast/certfile", folder + "/googlecast-cert.pem");
    settings.keyFile = RembrelStateValue("googlecast/keyfile", folder + "/googlecast-key.pem");
    settings.scpdUrl = RembrelStateValue("googlecast/scpdurl", "http://cast.marquel.invalid/scpd.xml");
    return settings;
}

bool PrepareCredentials(const RembrelSettings& settings, const std::string& commonName)
{
    // One existing file is enough to write nothing: a lone key gets no certificate made for it,
    // and UsableCredentials then returns false.
    if (Exists(settings.certFile) || Exists(settings.keyFile))
        return true;
    if (!RembrelMakeStateFolder()) {
        MF_LOG() << "state folder " << RembrelStateFolder() << " cannot be created";
        return false;
    }
    Key key(EVP_RSA_gen(kKeyBits));
    Certificate certificate = key ? SelfSigned(key.get(), commonName) : nullptr;
    if (!certificate) {
        MF_LOG() << "no TLS key and certificate could be made";
        return false;
    }
    EVP_PKEY* k = key.get();
    X509* x = certificate.get();
    // The key is written without a passphrase, so the file mode is what keeps it private.
    if (!WritePrivateFile(settings.keyFile,
                          [k](BIO* b) { return PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr); })
        || !WritePrivateFile(settings.certFile, [x](BIO* b) { return PEM_write_bio_X509(b, x); })) {
        MF_LOG() << "TLS key and certificate cannot be written to " << settings.keyFile << " and " << settings.certFile;
        return false;
    }
    return true;
}

bool UsableCredentials(const std::string& certFile, const std::string& keyFile)
{
    Bio certBio(BIO_new_file(certFile.c_str(), "r"));
    Bio keyBio(BIO_new_file(keyFile.c_str(), "r"));
    if (!certBio || !keyBio) {
        ERR_clear_error();
        return false;
    }
    Certificate certificate(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    const bool usable = certificate && key && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA
                        && X509_check_private_key(certificate.get(), key.get()) == 1;
    // What failed is the caller's log line; the queue is not left to the next TLS call.
    ERR_clear_error();
    return usable;
}

TlsContext ChannelTlsContext(const std::string& certFile, const std::string& keyFile)
{
    TlsContext context = TlsTransport::ServerContext(certFile, keyFile);
    // This sets only the upper bound; a null context skips the call and is returned as it is.
    if (context && SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION) != 1) {
        MF_LOG() << "TLS 1.2 cannot be set";
        return nullptr;
    }
    return context;
}

} // namespace orvanti::rembrel::sdk
