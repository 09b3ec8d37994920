#include "Credentials.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>

#include "Util.h"
#include "kivo/native/NativeLink.h"

namespace kivo::native {

namespace {

constexpr const char *kKeyFile = "device-key.pem";
constexpr const char *kCertFile = "device-cert.pem";
constexpr const char *kUnfinished = ".tmp-";

template <class T, void (*F)(T *)> struct Deleter {
    void operator()(T *p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

std::string bioText(BIO *bio)
{
    char *data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(len));
}

std::string readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw LinkError("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the renames done in `dir` so far survive a power cut before anything that depends on them is written.
void syncFolder(const std::filesystem::path &dir)
{
    if (!os::syncFolder(dir))
        throw LinkError("cannot sync " + dir.string() + ": " + util::errnoText(errno));
}

// Written to a fresh temporary file with the final permissions, synced, then renamed: a crash never leaves a
// truncated file under the real name, and the key is never readable by others, not even briefly.
void writeFileAtomically(const std::filesystem::path &p, const std::string &text, bool replace)
{
    auto tmp = p;
    tmp += kUnfinished + util::randomHex(4);
    os::FileHandle fd = os::createNew(tmp, os::Access::ownerOnly);
    if (fd == os::kNoFile)
        throw LinkError("cannot create " + tmp.string() + ": " + util::errnoText(errno));
    auto fail = [&](int err) {
        os::removeFile(tmp);
        throw LinkError("cannot write " + tmp.string() + ": " + util::errnoText(err));
    };
    int writeErr = os::writeAllAt(fd, text.data(), text.size(), 0);
    if (!writeErr && !os::flushData(fd))
        writeErr = errno;
    if (writeErr) {
        os::closeFile(fd);
        fail(writeErr);
    }
    if (!os::closeFile(fd))
        fail(errno);
    bool renamed = replace ? os::renameReplacing(tmp, p) : util::renameNoReplace(tmp, p);
    if (!renamed) {
        int err = errno;
        os::removeFile(tmp);
        throw LinkError("cannot create " + p.string() + ": " + util::errnoText(err));
    }
    syncFolder(p.parent_path());
}

// Two starts at once (a second instance) must not each write one half of a pair: the first creates, the other
// waits and then loads it.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path &dir) : fd_(os::lockFolder(dir))
    {
        if (fd_ == os::kNoFile)
            throw LinkError("cannot lock " + dir.string() + ": " + util::errnoText(errno));
    }
    ~FolderLock() { os::closeFile(fd_); }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    os::FileHandle fd_;
};

// Temporary files of a write that a crash interrupted; they may hold a key, so they do not stay.
void removeUnfinishedWrites(const std::filesystem::path &dir)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        for (const char *file : {kKeyFile, kCertFile}) {
            if (name.starts_with(std::string(file) + kUnfinished))
                std::filesystem::remove(entry.path(), ec);
        }
    }
}

std::string certDigest(X509 *cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1)
        return {};
    return util::toHex(md, len);
}

DeviceCredentials create()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        throw LinkError("cannot generate a key pair");
    X509Ptr cert(X509_new());
    X509_set_version(cert.get(), 2);
    std::string serialHex = util::randomHex(16);
    serialHex[0] = '7'; // positive, 125 random bits
    BIGNUM *bn = nullptr;
    BN_hex2bn(&bn, serialHex.c_str());
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), 100 * 365, 0, nullptr);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("kivo-device"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        throw LinkError("cannot sign the certificate");

    BioPtr keyBio(BIO_new(BIO_s_mem())), certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_X509(certBio.get(), cert.get());
    return {bioText(certBio.get()), bioText(keyBio.get()), certDigest(cert.get())};
}

} // namespace

DeviceCredentials loadOrCreateCredentials(const std::filesystem::path &dir)
{
    if (dir.empty())
        throw LinkError("no identity folder given");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw LinkError("cannot create " + dir.string() + ": " + ec.message());
    os::makePrivate(dir);
    const FolderLock lock(dir);
    removeUnfinishedWrites(dir);
    auto keyPath = dir / kKeyFile, certPath = dir / kCertFile;
    bool hasKey = std::filesystem::exists(keyPath), hasCert = std::filesystem::exists(certPath);
    // The certificate is written last, once the key is safely on disk, and its appearance is what publishes the
    // identity. Without it nothing was ever presented to a peer, so nobody can have pinned it: a key left alone
    // by a crash between the two writes is replaced, never a reason to refuse to start.
    if (!hasCert) {
        auto fresh = create();
        writeFileAtomically(keyPath, fresh.keyPem, true);
        writeFileAtomically(certPath, fresh.certPem, false);
        return fresh;
    }
    if (!hasKey)
        throw LinkError("identity in " + dir.string() + " is incomplete (" + kKeyFile + " missing); not replacing it");
    os::makePrivate(keyPath);

    DeviceCredentials c {readFile(certPath), readFile(keyPath), {}};
    BioPtr keyBio(BIO_new_mem_buf(c.keyPem.data(), static_cast<int>(c.keyPem.size())));
    BioPtr certBio(BIO_new_mem_buf(c.certPem.data(), static_cast<int>(c.certPem.size())));
    KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (!key || !cert || X509_check_private_key(cert.get(), key.get()) != 1)
        throw LinkError("identity in " + dir.string() + " is damaged; not replacing it");
    c.certSha256 = certDigest(cert.get());
    return c;
}

void configureSslContext(SSL_CTX *ctx, const DeviceCredentials &credentials, bool server)
{
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    // A peer that hangs up without close_notify reads as the end of the stream; message framing (the
    // Content-Length) decides whether anything is missing.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
    // AES-GCM first: with AES instructions it is the fastest choice for bulk file data.
    SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
    BioPtr keyBio(BIO_new_mem_buf(credentials.keyPem.data(), static_cast<int>(credentials.keyPem.size())));
    BioPtr certBio(BIO_new_mem_buf(credentials.certPem.data(), static_cast<int>(credentials.certPem.size())));
    KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    SSL_CTX_use_certificate(ctx, cert.get());
    SSL_CTX_use_PrivateKey(ctx, key.get());
    int mode = SSL_VERIFY_PEER | (server ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0);
    SSL_CTX_set_verify(ctx, mode, [](int, X509_STORE_CTX *) { return 1; });
    if (server)
        SSL_CTX_set_num_tickets(ctx, 0);
}

std::string peerCertSha256(SSL *ssl)
{
    X509 *cert = SSL_get0_peer_certificate(ssl);
    return certDigest(cert);
}

} // namespace kivo::native
