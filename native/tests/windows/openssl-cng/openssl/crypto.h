// OpenSSL's CRYPTO_memcmp for the Windows test program (see OpenSslOverCng.cpp).
#pragma once

#include <cstddef>

int CRYPTO_memcmp(const void *a, const void *b, std::size_t size);
