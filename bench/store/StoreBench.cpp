// Measures the chat store on a large history against the sqlite3 shell running the equivalent
// query on the same file, in the same run. Prints one ratio per operation: our time divided by
// the shell's (below 1 means the store is faster than the shell's whole run).

#include "models/ChatView.h"
#include "state/store/ChatStore.h"
#include "support/Median.h"
#include "support/SampleMessages.h"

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
using kivo::bench::sampleMessage;
using kivo::bench::sentence;
using kivo::data::AppDatabase;
using kivo::data::MessageKind;

namespace {

// Builds one temporary database, then times three operations on it, each first through ChatStore
// and ChatView and then by starting the sqlite3 shell on the same file. The opening step creates
// and destroys its objects in every round, while sending and searching share one store and view
// opened after it. Rows added by the send rounds stay in the file, so the search rounds run on a
// slightly longer history. The sqlite3 program must be found by name, or runShell aborts the run.
constexpr int busyMessages = 100'000;
// Together the quiet channels add 20 x 500 = 10,000 rows that the filter on channel_id has to
// leave out.
constexpr int otherChannels = 20;
constexpr int otherMessages = 500;
// An odd count gives a true middle value: of seven sorted times the median is the fourth.
constexpr int rounds = 7;

// One busy channel (selected at open, as the first channel) and twenty quieter ones.
void seed(const QString &path)
{
    AppDatabase db = AppDatabase::open(path);
    QRandomGenerator random(42);
    db.connection().execute("BEGIN");
    // Shared by all calls of fill, so times keep rising from one channel to the next: Busy ends at
    // 1,700,100,000,000 and the following channel starts one second later.
    std::int64_t clock = 1'700'000'000'000;
    auto fill = [&](std::int64_t channel, int count) {
        for (int i = 0; i < count; ++i) {
            const auto [kind, body]
                = sampleMessage(random, i, [](QRandomGenerator &r) { return 3 + int(r.bounded(30u)); });
            const bool outgoing = random.bounded(2u) == 0;
            // About one row in twenty gets a note. Only incoming rows name a peer; outgoing ones
            // store null.
            db.connection().execute("INSERT INTO messages(channel_id, kind, body, note, outgoing, peer, created_at) "
                                    "VALUES(?,?,?,?,?,?,?)",
                channel, std::int64_t(kind), body,
                random.bounded(20u) == 0 ? std::optional(sentence(random, 4)) : std::nullopt, outgoing,
                outgoing ? std::nullopt : std::optional(u"Phone"_s), clock += 1000);
            // Files, pictures and voice clips, about a quarter of the rows, need an attachment. It
            // must follow its message's insert directly, since lastInsertRowId refers to the
            // latest insert on the connection.
            if (kind != MessageKind::text && kind != MessageKind::link)
                db.addAttachment(body, db.connection().lastInsertRowId(), 1000 + i, u"/files/"_s + body);
        }
    };
    // Created first in a new database, so it gets id 1, the id written into the shell's SQL in
    // main.
    fill(db.createChannel(u"Busy"_s, std::nullopt, false, kivo::data::RetentionKind::none, std::nullopt, {}),
        busyMessages);
    for (int c = 0; c < otherChannels; ++c)
        fill(db.createChannel(u"Channel "_s + QString::number(c), std::nullopt, false, kivo::data::RetentionKind::none,
                 std::nullopt, {}),
            otherMessages);
    db.connection().execute("COMMIT");
}

double medianMs(const std::function<void()> &run) { return kivo::bench::medianMs(rounds, run); }

// The output goes to the null device, so the shell still formats every row but no pipe has to be
// drained. A failed start, a run over two minutes or a nonzero exit code ends the benchmark, so no
// failed run enters a median.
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

    // What start-up does: the database, the store and the window's view of its first channel.
    const double openOurs = medianMs([&] {
        // The three objects are destroyed at the end of each round, view first and database last,
        // so closing them counts in the time too.
        const auto db = kivo::state::openDatabase(folder.path());
        kivo::state::ChatStore store(*db);
        const kivo::ui::ChatView view(store);
    });
    const double openShell = medianMs(
        [&] { runShell(database, u"SELECT * FROM channels ORDER BY sort_order, created_at;"_s + listBusy); });

    const auto db = kivo::state::openDatabase(folder.path());
    kivo::state::ChatStore store(*db);
    kivo::ui::ChatView view(store);
    // Dereferencing the selection relies on seed having created at least one channel.
    const double sendOurs
        = medianMs([&] { store.addOutgoingText(*view.selectedChannelId(), u"a note typed by the user"_s); });
    // The fixed time is later than any seeded one, so the new row sorts after the seeded history.
    // Each round adds one more row before listing the channel.
    const double sendShell = medianMs([&] {
        runShell(database,
            u"INSERT INTO messages(channel_id, kind, body, outgoing, burn_after_read, created_at) "
            "VALUES(1, 0, 'a note typed by the user', 1, 0, 1800000000000);"_s
                + listBusy);
    });

    // Alternates the search text, so no round sets the text already in place: round 1 searches
    // "abi", round 2 "ali", round 3 "abi" again.
    int flip = 0;
    const double searchOurs = medianMs([&] { view.setSearch(++flip % 2 ? u"abi"_s : u"ali"_s); });
    // Each run is a new process, so the text need not change. A null note makes its instr
    // comparison null, and the row is then kept only if the body matches, as "cabin" does.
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
