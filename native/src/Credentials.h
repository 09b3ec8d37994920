// This device's TLS key pair and self-signed certificate.
#pragma once

#include <filesystem>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace kivo::native {

struct DeviceCredentials {
    std::string certPem;
    std::string keyPem;
    std::string certSha256; // over the DER form, lowercase hex
};

// Loads the pair from `dir`, or creates it there when there is none yet (or only the key a crash left while
// creating it). Throws LinkError for a damaged pair or one missing its key.
DeviceCredentials loadOrCreateCredentials(const std::filesystem::path &dir);

// TLS 1.3 only; presents our certificate and asks the peer for its own, whatever its issuer: trust is
// decided from the certificate digest, by pinning, not by a chain.
void configureSslContext(SSL_CTX *ctx, const DeviceCredentials &credentials, bool server);

// Digest of the certificate the peer presented, or "" when it presented none.
std::string peerCertSha256(SSL *ssl);

} // namespace kivo::native
