// Measures the main screen's thread on a large history against the least a Qt Quick thread can be (a ListView of one
// Text per row over a bare model), both fed by a chat store on the same database, in the same run. Each time runs
// from the call that changes the store to the swap of the first frame that shows the result. Prints one ratio per
// operation: Kivo's time divided by the baseline's (1 would mean the real screen costs nothing beyond the least).

#include "BenchWindow.h"
#include "models/ChatView.h"
#include "models/ThreadModel.h"
#include "state/store/ChatStore.h"
#include "support/SampleMessages.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kivo_KitPlugin)
Q_IMPORT_QML_PLUGIN(Kivo_AppPlugin)

using namespace Qt::StringLiterals;
using kivo::bench::findItem;
using kivo::bench::KivoStores;
using kivo::bench::sampleMessage;
using kivo::bench::sentence;
using kivo::bench::settle;
using kivo::bench::untilShown;
using kivo::data::AppDatabase;
using kivo::data::MessageKind;
using kivo::state::ChatStore;

namespace {

constexpr int busyMessages = 100'000;
constexpr int smallMessages = 40;
constexpr std::int64_t historyMs = 300LL * 24 * 3600 * 1000;
constexpr int rounds = 7;

struct Channels {
    std::int64_t small = 0;
    std::int64_t busy = 0;
};

// The small channel comes first, so both stores open on it; the busy one holds a history spread over 300 days up to
// a few minutes ago, so that a message sent now sorts last.
Channels seed(const QString &path, const QString &goneFolder)
{
    AppDatabase db = AppDatabase::open(path);
    QRandomGenerator random(42);
    db.connection().execute("BEGIN");
    const std::int64_t end = QDateTime::currentMSecsSinceEpoch() - 10 * 60 * 1000;
    auto fill = [&](std::int64_t channel, int count, std::int64_t spanMs) {
        const std::int64_t step = spanMs / count;
        for (int i = 0; i < count; ++i) {
            // Mostly a line or two, now and then a long paragraph.
            const auto [kind, body] = sampleMessage(random, i, [](QRandomGenerator &r) {
                return r.bounded(10u) == 0 ? 60 + int(r.bounded(120u)) : 3 + int(r.bounded(30u));
            });
            const bool outgoing = random.bounded(2u) == 0;
            const std::int64_t at
                = end - spanMs + std::int64_t(i) * step + std::int64_t(random.bounded(quint32(step / 2)));
            db.connection().execute(
                "INSERT INTO messages(channel_id, kind, body, note, outgoing, peer, peer_fingerprint, is_favorite, "
                "created_at) VALUES(?,?,?,?,?,?,?,?,?)",
                channel, std::int64_t(kind), body,
                random.bounded(50u) == 0 ? std::optional(sentence(random, 4)) : std::nullopt, outgoing,
                outgoing ? std::nullopt : std::optional(u"Phone"_s),
                outgoing ? std::nullopt : std::optional(u"fp-phone"_s), random.bounded(100u) == 0, at);
            if (kind != MessageKind::text && kind != MessageKind::link) {
                // Half were received and later removed from disk, half are offers never downloaded: neither has a
                // file to show.
                const bool received = random.bounded(2u) == 0;
                db.addAttachment(body, db.connection().lastInsertRowId(), 1000 + i,
                    received ? std::optional(goneFolder + u'/' + body) : std::nullopt);
            }
        }
    };
    Channels channels;
    channels.small
        = db.createChannel(u"Errands"_s, std::nullopt, false, kivo::data::RetentionKind::none, std::nullopt, {});
    channels.busy = db.createChannel(u"Busy"_s, std::nullopt, false, kivo::data::RetentionKind::none, std::nullopt, {});
    fill(channels.small, smallMessages, 3LL * 24 * 3600 * 1000);
    fill(channels.busy, busyMessages, historyMs);
    db.connection().execute("COMMIT");
    return channels;
}

void copyDatabase(const QString &fromFolder, const QString &toFolder)
{
    QDir().mkpath(toFolder);
    for (const QString &name : {u"kivo.sqlite"_s, u"kivo.sqlite-wal"_s}) {
        const QString from = QDir(fromFolder).filePath(name);
        if (QFile::exists(from) && !QFile::copy(from, QDir(toFolder).filePath(name)))
            qFatal("cannot copy %s", qPrintable(from));
    }
}

// The least a thread model can be: rows are the store's visible messages, read where the store keeps them, and only
// their number is the model's own. A channel switch resets it, a send grows it by one row; it shows only the body.
class BareThread : public QAbstractListModel {
public:
    static constexpr int bodyRole = Qt::UserRole + 1;

    explicit BareThread(kivo::ui::ChatView &view) : m_view(view), m_rows(int(view.messages().size())) { }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows || role != bodyRole)
            return {};
        return m_view.messages()[index.row()].body;
    }
    QHash<int, QByteArray> roleNames() const override { return {{bodyRole, "body"}}; }

    void select(std::int64_t channel)
    {
        m_view.selectChannel(channel);
        beginResetModel();
        m_rows = int(m_view.messages().size());
        endResetModel();
    }

    void send(const QString &text)
    {
        m_view.store().addOutgoingText(*m_view.selectedChannelId(), text);
        beginInsertRows(QModelIndex(), m_rows, m_rows);
        ++m_rows;
        endInsertRows();
    }

private:
    kivo::ui::ChatView &m_view;
    int m_rows;
};

// True when the list has taken in all `rows` and the bottom of its last row is on screen. Not atYEnd: the real
// thread's positionViewAtEnd() leaves its bottom margin below the view.
bool showsLastRow(QQuickItem *list, int rows)
{
    if (!list || rows == 0 || list->property("count").toInt() != rows)
        return false;
    QQuickItem *last = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last), Q_ARG(int, rows - 1));
    if (!last || !last->isVisible())
        return false;
    const double top = list->property("contentY").toDouble();
    const double bottom = last->y() + last->height();
    return bottom > top && bottom <= top + list->height() + 0.5;
}

// One side of the comparison: a window, how it switches channels and sends, and whether it shows the end.
struct Side {
    QQuickWindow *window = nullptr;
    std::function<void(std::int64_t)> select;
    std::function<void(const QString &)> send;
    std::function<bool()> showsEnd;
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char *name, double kivo, double baseline)
{
    std::printf("%-34s kivo %9.2f ms   baseline %9.2f ms   ratio %.2f\n", name, kivo, baseline, kivo / baseline);
}

QQuickWindow *createWindow(QQmlEngine &engine, const QString &url, const QVariantMap &properties = {})
{
    QQmlComponent component(&engine, QUrl(url));
    QObject *made = component.createWithInitialProperties(properties);
    auto *window = qobject_cast<QQuickWindow *>(made);
    if (!window)
        qFatal("cannot create %s: %s", qPrintable(url), qPrintable(component.errorString()));
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        qFatal("cannot create a temporary folder");
    kivo::bench::prepareProcess(folder.path());
    QGuiApplication app(argc, argv);
    // Progress lines keep their place among Qt's messages when the output is piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // As the program does: the window surface keeps alpha for the translucent backdrop.
    QQuickWindow::setDefaultAlphaBuffer(true);

    const QString kivoFolder = folder.filePath(u"kivo"_s);
    const QString baseFolder = folder.filePath(u"baseline"_s);
    QDir().mkpath(kivoFolder);
    std::printf(
        "seeding %d messages over 300 days in one channel plus a channel of %d...\n", busyMessages, smallMessages);
    const Channels channels = seed(QDir(kivoFolder).filePath(u"kivo.sqlite"_s), folder.filePath(u"removed"_s));
    // Each side has its own store on its own copy, so neither side's models follow the other's changes.
    copyDatabase(kivoFolder, baseFolder);

    KivoStores kivo(kivoFolder);
    const auto baseDatabase = kivo::state::openDatabase(baseFolder);
    ChatStore baseStore(*baseDatabase);
    kivo::ui::ChatView baseView(baseStore);
    BareThread bare(baseView);

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQuickWindow *kivoWindow = createWindow(engine, u"qrc:/bench/KivoWindow.qml"_s);
    QQuickWindow *baseWindow = createWindow(
        engine, u"qrc:/bench/BaselineWindow.qml"_s, {{u"messages"_s, QVariant::fromValue<QObject *>(&bare)}});
    kivoWindow->show();
    baseWindow->show();
    settle(*kivoWindow);
    settle(*baseWindow);
    QQuickItem *baseList = findItem(baseWindow->contentItem(), u"thread"_s);
    if (!baseList || !findItem(kivoWindow->contentItem(), u"thread"_s))
        qFatal("no thread on screen");

    const auto positionAtEnd = [baseList] { QMetaObject::invokeMethod(baseList, "positionViewAtEnd"); };
    Side kivoSide {
        kivoWindow,
        [&](std::int64_t channel) { kivo.chatScope->selectChannel(double(channel)); },
        [&](const QString &text) { kivo.chatScope->sendText(text); },
        // The thread may be made again when the selection changes: it is looked up on every frame.
        [&] {
            return showsLastRow(findItem(kivoWindow->contentItem(), u"thread"_s), kivo.chatScope->thread()->rowCount());
        },
    };
    // The real thread scrolls to its end when the store changes; the bare one is told to at the same moment.
    Side baseSide {
        baseWindow,
        [&](std::int64_t channel) {
            bare.select(channel);
            positionAtEnd();
        },
        [&](const QString &text) {
            bare.send(text);
            positionAtEnd();
        },
        [&] { return showsLastRow(baseList, bare.rowCount()); },
    };

    // Alternating which side goes first spreads any drift of the machine over both.
    const auto measure
        = [](Side &a, Side &b, const std::function<void(Side &)> &prepare, const std::function<void(Side &)> &act) {
              std::vector<double> times[2];
              for (int round = 0; round < rounds; ++round) {
                  for (int turn = 0; turn < 2; ++turn) {
                      const int which = (round + turn) % 2;
                      Side &side = which == 0 ? a : b;
                      prepare(side);
                      settle(*side.window);
                      QElapsedTimer timer;
                      timer.start();
                      act(side);
                      times[which].push_back(untilShown(*side.window, timer, side.showsEnd));
                  }
              }
              return std::pair(median(times[0]), median(times[1]));
          };

    std::printf("select: the busy channel after the small one, %d rounds each side...\n", rounds);
    const auto [selectKivo, selectBase] = measure(
        kivoSide, baseSide, [&](Side &side) { side.select(channels.small); },
        [&](Side &side) { side.select(channels.busy); });

    std::printf("send: one text at the end of the busy channel, %d rounds each side...\n", rounds);
    kivoSide.select(channels.busy);
    baseSide.select(channels.busy);
    int sent = 0;
    const auto [sendKivo, sendBase] = measure(
        kivoSide, baseSide, [](Side &) {},
        [&](Side &side) { side.send(u"a note typed by the user, number "_s + QString::number(++sent)); });

    std::printf("\nmedian of %d rounds, from the call to the swap of the first frame showing the result;\n"
                "ratio = kivo / baseline (lower is better)\n",
        rounds);
    report("select busy channel -> frame", selectKivo, selectBase);
    report("sendText -> frame", sendKivo, sendBase);

    delete kivoWindow;
    delete baseWindow;
    return 0;
}
