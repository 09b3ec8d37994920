#include "TlsSocket.h"

#include <openssl/bio.h>

namespace kivo::native {

namespace {

bool retriable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// OpenSSL's own socket BIO uses write(), which raises SIGPIPE when the peer has gone; a library must not
// kill its host process for that, so sends go through a call that never raises it.
int socketWrite(BIO *bio, const char *data, int len)
{
    auto *out = static_cast<TlsSocket::Outbox *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (out->gather || out->unsent()) {
        out->pending.append(data, static_cast<std::size_t>(len));
        return len;
    }
    auto n = os::sendSome(out->fd, data, static_cast<std::size_t>(len));
    if (n < 0 && retriable(errno))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int socketRead(BIO *bio, char *data, int len)
{
    auto fd = static_cast<TlsSocket::Outbox *>(BIO_get_data(bio))->fd;
    BIO_clear_retry_flags(bio);
    auto n = os::receiveSome(fd, data, static_cast<std::size_t>(len));
    if (n < 0 && retriable(errno))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long socketCtrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int socketCreate(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD *socketMethod()
{
    static BIO_METHOD *method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kivo socket");
        BIO_meth_set_write(m, socketWrite);
        BIO_meth_set_read(m, socketRead);
        BIO_meth_set_ctrl(m, socketCtrl);
        BIO_meth_set_create(m, socketCreate);
        return m;
    }();
    return method;
}

} // namespace

bool TlsSocket::attach()
{
    BIO *bio = BIO_new(socketMethod());
    if (!bio)
        return false;
    out_.fd = socket_.native_handle();
    BIO_set_data(bio, &out_);
    SSL_set_bio(ssl_, bio, bio);
    return true;
}

} // namespace kivo::native
