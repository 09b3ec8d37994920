// The part of OpenSSL's digest interface that the link library uses, over Windows' CNG: the Windows test
// program has no OpenSSL to link (see OpenSslOverCng.cpp).
#pragma once

#include <cstddef>

#define EVP_MAX_MD_SIZE 64

struct EVP_MD;
struct EVP_MD_CTX;
struct ENGINE;

const EVP_MD *EVP_sha256();
EVP_MD_CTX *EVP_MD_CTX_new();
void EVP_MD_CTX_free(EVP_MD_CTX *ctx);
int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *engine);
int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *data, std::size_t size);
int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size);
