// Debian ships no OpenSSL built for MinGW, so the Windows test program answers the link library's calls into
// it with CNG, which every Windows (and Wine) has: SHA-256, random bytes and a compare whose time depends only
// on the length. Only what the files under test call is here; anything more fails to compile or link, which
// says that the list in Sources.cmake outgrew this stand-in. The tests check digests against known values, so
// a fault here shows as a failure, never as a pass.
#include "openssl/crypto.h"
#include "openssl/evp.h"
#include "openssl/rand.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

struct EVP_MD {
    const wchar_t *algorithm;
    unsigned int size;
};

struct EVP_MD_CTX {
    BCRYPT_HASH_HANDLE hash = nullptr;
    const EVP_MD *type = nullptr;
};

namespace {

BCRYPT_ALG_HANDLE sha256Provider()
{
    static BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? h : nullptr;
    }();
    return provider;
}

void dropHash(EVP_MD_CTX *ctx)
{
    if (ctx->hash)
        BCryptDestroyHash(ctx->hash);
    ctx->hash = nullptr;
}

} // namespace

const EVP_MD *EVP_sha256()
{
    static const EVP_MD sha256 {BCRYPT_SHA256_ALGORITHM, 32};
    return &sha256;
}

EVP_MD_CTX *EVP_MD_CTX_new() { return new EVP_MD_CTX; }

void EVP_MD_CTX_free(EVP_MD_CTX *ctx)
{
    if (!ctx)
        return;
    dropHash(ctx);
    delete ctx;
}

int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *)
{
    dropHash(ctx);
    ctx->type = type;
    BCRYPT_ALG_HANDLE provider = sha256Provider();
    return provider && BCRYPT_SUCCESS(BCryptCreateHash(provider, &ctx->hash, nullptr, 0, nullptr, 0, 0)) ? 1 : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *data, std::size_t size)
{
    auto *bytes = static_cast<unsigned char *>(const_cast<void *>(data)); // CNG's parameter is not const
    while (size) {
        auto part = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        if (!ctx->hash || !BCRYPT_SUCCESS(BCryptHashData(ctx->hash, bytes, part, 0)))
            return 0;
        bytes += part;
        size -= part;
    }
    return 1;
}

int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size)
{
    bool ok = ctx->hash && BCRYPT_SUCCESS(BCryptFinishHash(ctx->hash, md, ctx->type->size, 0));
    dropHash(ctx);
    if (size)
        *size = ok ? ctx->type->size : 0;
    return ok ? 1 : 0;
}

int RAND_bytes(unsigned char *buffer, int size)
{
    if (size < 0)
        return 0;
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG))
        ? 1
        : 0;
}

int CRYPTO_memcmp(const void *a, const void *b, std::size_t size)
{
    const auto *x = static_cast<const volatile unsigned char *>(a);
    const auto *y = static_cast<const volatile unsigned char *>(b);
    unsigned char difference = 0;
    for (std::size_t i = 0; i < size; ++i)
        difference |= x[i] ^ y[i];
    return difference;
}
