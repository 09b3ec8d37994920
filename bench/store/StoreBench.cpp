// Measures the chat store on a large history against the sqlite3 shell running the equivalent
// query on the same file, in the same run. Prints one ratio per operation: our time divided by
// the shell's (below 1 means the store is faster than the shell's whole run).

#include "state/ChatStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using kivo::data::AppDatabase;
using kivo::data::MessageKind;

namespace {

constexpr int busyMessages = 100'000;
constexpr int otherChannels = 20;
constexpr int otherMessages = 500;
constexpr int rounds = 7;

const QStringList words = {u"alpha"_s, u"bravo"_s, u"cabin"_s, u"delta"_s, u"eagle"_s, u"fabric"_s, u"garden"_s,
    u"harbor"_s, u"island"_s, u"jacket"_s, u"kettle"_s, u"lemon"_s, u"marble"_s, u"nectar"_s, u"orbit"_s, u"pepper"_s,
    u"quartz"_s, u"ribbon"_s, u"saddle"_s, u"tablet"_s, u"umbrella"_s, u"velvet"_s, u"walnut"_s, u"yellow"_s};

QString sentence(QRandomGenerator &random, int wordCount)
{
    QStringList parts;
    for (int i = 0; i < wordCount; ++i)
        parts.append(words[int(random.bounded(quint32(words.size())))]);
    return parts.join(u' ');
}

// One busy channel (selected at open, as the first channel) and twenty quieter ones.
void seed(const QString &path)
{
    AppDatabase db = AppDatabase::open(path);
    QRandomGenerator random(42);
    db.connection().execute("BEGIN");
    std::int64_t clock = 1'700'000'000'000;
    auto fill = [&](std::int64_t channel, int count) {
        for (int i = 0; i < count; ++i) {
            const quint32 pick = random.bounded(100u);
            QString body;
            MessageKind kind;
            if (pick < 60) {
                body = sentence(random, 3 + int(random.bounded(30u)));
                kind = MessageKind::text;
            } else if (pick < 75) {
                body = u"https://example.com/"_s + sentence(random, 2).replace(u' ', u'/');
                kind = MessageKind::link;
            } else if (pick < 85) {
                body = sentence(random, 2).replace(u' ', u'-') + u".pdf"_s;
                kind = MessageKind::file;
            } else if (pick < 95) {
                body = u"IMG_"_s + QString::number(i) + u".jpg"_s;
                kind = MessageKind::media;
            } else {
                body = u"kivo-voice-"_s + QString::number(i) + u".m4a"_s;
                kind = MessageKind::voice;
            }
            const bool outgoing = random.bounded(2u) == 0;
            db.connection().execute("INSERT INTO messages(channel_id, kind, body, note, outgoing, peer, created_at) "
                                    "VALUES(?,?,?,?,?,?,?)",
                channel, std::int64_t(kind), body,
                random.bounded(20u) == 0 ? std::optional(sentence(random, 4)) : std::nullopt, outgoing,
                outgoing ? std::nullopt : std::optional(u"Phone"_s), clock += 1000);
            if (kind != MessageKind::text && kind != MessageKind::link)
                db.addAttachment(body, db.connection().lastInsertRowId(), 1000 + i, u"/files/"_s + body);
        }
    };
    fill(db.createChannel(u"Busy"_s, std::nullopt, false, kivo::data::RetentionKind::none, std::nullopt, {}),
        busyMessages);
    for (int c = 0; c < otherChannels; ++c)
        fill(db.createChannel(u"Channel "_s + QString::number(c), std::nullopt, false, kivo::data::RetentionKind::none,
                 std::nullopt, {}),
            otherMessages);
    db.connection().execute("COMMIT");
}

double medianMs(const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void runShell(const QString &database, const QString &sql)
{
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start(u"sqlite3"_s, {database, sql});
    if (!shell.waitForFinished(120'000) || shell.exitCode() != 0)
        qFatal("sqlite3 failed: %s", shell.readAllStandardError().constData());
}

void report(const char *name, double ours, double shell)
{
    std::printf("%-34s store %9.2f ms   sqlite3 %9.2f ms   ratio %.2f\n", name, ours, shell, ours / shell);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString database = folder.filePath(u"kivo.sqlite"_s);
    std::printf(
        "seeding %d messages in one channel plus %d channels of %d...\n", busyMessages, otherChannels, otherMessages);
    seed(database);

    const QString listBusy
        = u"SELECT * FROM messages WHERE channel_id = 1 AND hidden_at IS NULL ORDER BY created_at;"_s;

    const double openOurs = medianMs([&] { kivo::state::ChatStore::open(folder.path()); });
    const double openShell = medianMs(
        [&] { runShell(database, u"SELECT * FROM channels ORDER BY sort_order, created_at;"_s + listBusy); });

    auto store = kivo::state::ChatStore::open(folder.path());
    const double sendOurs = medianMs([&] { store->sendText(u"a note typed by the user"_s); });
    const double sendShell = medianMs([&] {
        runShell(database,
            u"INSERT INTO messages(channel_id, kind, body, outgoing, burn_after_read, created_at) "
            "VALUES(1, 0, 'a note typed by the user', 1, 0, 1800000000000);"_s
                + listBusy);
    });

    int flip = 0;
    const double searchOurs = medianMs([&] { store->setSearch(++flip % 2 ? u"abi"_s : u"ali"_s); });
    const double searchShell = medianMs([&] {
        runShell(database,
            u"SELECT * FROM messages WHERE channel_id = 1 AND hidden_at IS NULL AND "
            "(instr(lower(body), 'abi') > 0 OR instr(lower(note), 'abi') > 0) ORDER BY created_at;"_s);
    });

    std::printf("\nmedian of %d rounds; ratio = store / sqlite3 shell (lower is better)\n", rounds);
    report("open store + load busy channel", openOurs, openShell);
    report("sendText + reload", sendOurs, sendShell);
    report("setSearch (three letters)", searchOurs, searchShell);
    return 0;
}
