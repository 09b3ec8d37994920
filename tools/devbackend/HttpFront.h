#pragma once

#include "Exchange.h"

#include <QAbstractHttpServer>

#include <functional>

namespace kivo::devbackend {

// The HTTP side: turns each request Qt has parsed into a Request, hands it to the handler on the Qt loop and writes
// the Reply back. Oversized bodies and handler failures are answered here, so a handler only deals with its own work.
class HttpFront : public QAbstractHttpServer {
    Q_OBJECT

public:
    using Handler = std::function<Reply(const Request &)>;
    static constexpr qsizetype maxBodyBytes = 8 * 1024 * 1024;

    explicit HttpFront(Handler handler, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Reply answer(const QHttpServerRequest &request) const;

    Handler m_handler;
};

} // namespace kivo::devbackend
