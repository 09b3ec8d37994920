// OpenSSL's RAND_bytes over Windows' CNG, for the Windows test program (see OpenSslOverCng.cpp).
#pragma once

int RAND_bytes(unsigned char *buffer, int size);
