// Measures the local automation interface answering GET /messages for a channel of 100,000 messages, against a
// minimal HTTP server on loopback that sends the same bytes, in the same run and to the same client. Prints the
// ratio of the medians: what reading the channel, building its JSON and the interface's checks cost on top of
// moving the bytes.

#include "app/AppStores.h"
#include "data/AppDatabase.h"
#include "support/FakeNativeLink.h"
#include "support/Median.h"
#include "support/SampleMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Seeds a temporary database, opens the app's stores over it with a FakeNativeLink, and times
// fetches of the same JSON from two local servers. The first answer from the interface becomes the
// body of FixedAnswerServer, so the baseline can exist only after the interface has answered once.
// Both sides go through fetch and one QNetworkAccessManager, which puts the client's share of the
// time in both medians. The order matters: seed, open, start, authorize, read the url and token,
// then measure.
constexpr int messages = 100'000;
constexpr int rounds = 9;

// Returns the new channel's id, which main needs for both the authorization and the query. The
// connection is local, so it is gone before openStores opens the same folder.
std::int64_t seed(const QString &path)
{
    kivo::data::AppDatabase db = kivo::data::AppDatabase::open(path);
    QRandomGenerator random(7);
    // One transaction around all the inserts; without it SQLite would commit each of the 100,000
    // rows separately.
    db.connection().execute("BEGIN");
    const std::int64_t channel
        = db.createChannel(u"Agents"_s, std::nullopt, true, kivo::data::RetentionKind::none, std::nullopt, {});
    std::int64_t clock = 1'700'000'000'000;
    for (int i = 0; i < messages; ++i) {
        const auto [kind, body]
            = kivo::bench::sampleMessage(random, i, [](QRandomGenerator &r) { return 3 + int(r.bounded(30u)); });
        // The clock advances before it is stored, one second per row: the first row gets
        // 1,700,000,001,000 and the last 1,700,100,000,000, so no two share a time.
        db.connection().execute("INSERT INTO messages(channel_id, kind, body, outgoing, created_at) VALUES(?,?,?,?,?)",
            channel, std::int64_t(kind), body, true, clock += 1000);
    }
    db.connection().execute("COMMIT");
    return channel;
}

// Answers every request with the same bytes, as small as an HTTP server gets.
class FixedAnswerServer : public QTcpServer {
public:
    explicit FixedAnswerServer(QByteArray body) : m_response(responseFor(body))
    {
        // One newConnection signal may stand for several waiting sockets, hence the loop until
        // nextPendingConnection returns null.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write(m_response);
                    // Closes only after the queued response has been written, and keeps the
                    // promise of the Connection: close header.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // With no port given the system picks a free one, which main reads back through
        // serverPort().
        listen(QHostAddress::LocalHost);
    }

private:
    static QByteArray responseFor(const QByteArray &body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    QByteArray m_response;
};

// Blocks on a nested event loop until the reply has finished. That loop also runs the slots of
// FixedAnswerServer, which lives on this thread, so a plain blocking wait would stall the
// baseline.
QByteArray fetch(QNetworkAccessManager &network, const QUrl &url, const QByteArray &token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setRawHeader("x-kivo-client", "bench");
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->readAll();
}

double medianMs(const std::function<void()> &run) { return kivo::bench::medianMs(rounds, run); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    std::printf("seeding %d messages in one channel...\n", messages);
    const std::int64_t channel = seed(folder.filePath(u"kivo.sqlite"_s));

    // Declared before the stores so that it is destroyed after them: their link factory captures
    // it by reference.
    kivo::test::FakeNativeLink native;
    kivo::app::AppStores stores = kivo::app::openStores({folder.path(), folder.filePath(u"Documents"_s)},
        {.makeLink = [&native](const QString &) { return std::make_unique<kivo::state::LanLink>(native); }});
    stores.api->start();
    // The name matches the x-kivo-client header that fetch sends, and the id and title are those
    // of the seeded channel.
    stores.api->resolveAuth({u"bench"_s, channel, u"Agents"_s}, true);
    QFile apiFile(stores.api->apiFilePath());
    apiFile.open(QIODevice::ReadOnly);
    const QJsonObject api = QJsonDocument::fromJson(apiFile.readAll()).object();
    const QByteArray token = api.value(u"token").toString().toUtf8();
    const QUrl messagesUrl(api.value(u"url").toString() + u"/messages?channel_id="_s + QString::number(channel));

    QNetworkAccessManager network;
    const QByteArray body = fetch(network, messagesUrl, token);
    std::printf("one answer: %.1f MiB\n", double(body.size()) / (1024 * 1024));
    FixedAnswerServer baseline(body);
    const QUrl baselineUrl(u"http://127.0.0.1:%1/messages"_s.arg(baseline.serverPort()));
    // Besides checking the bytes, this gives the baseline one untimed request, as the interface
    // had above, so neither side's first request is in its median.
    if (fetch(network, baselineUrl, token) != body) {
        std::fprintf(stderr, "the baseline does not send the same bytes\n");
        return 1;
    }

    // Nine timed rounds plus the fetch above make ten requests to the interface. If the medians
    // were 300 ms and 100 ms, the ratio would print as 3.00.
    const double ours = medianMs([&] { fetch(network, messagesUrl, token); });
    const double bare = medianMs([&] { fetch(network, baselineUrl, token); });
    std::printf("GET /messages (100,000 messages): %.1f ms, minimal server with the same bytes %.1f ms, ratio %.2f\n",
        ours, bare, ours / bare);
    // The rate window admits 60 requests a minute per client; the rounds above stay below it.
    return 0;
}
