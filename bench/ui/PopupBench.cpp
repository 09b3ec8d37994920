// Measures the channel dialog, opened by the sidebar's "+" in the real window, against the least a dialog behind a
// button can be (a Popup with one TextField made on the click), each in a program started afresh for every round,
// since only the first opening after start pays for what nothing has made yet. Each time runs from the click to the
// swap of the first frame in which the dialog is drawn; a few letters are typed right after the click, as a user
// does, and the run says whether they reached the dialog's field. The second opening of the same run is measured
// too. Prints the medians in milliseconds and their ratios (Kivo's time divided by the baseline's).
//
// Run with QT_QUICK_BACKEND=software for the software renderer the figures of slow machines come from.

#include "BenchWindow.h"
#include "data/AppDatabase.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kivo_KitPlugin)
Q_IMPORT_QML_PLUGIN(Kivo_AppPlugin)

using namespace Qt::StringLiterals;
using kivo::bench::elapsedMs;
using kivo::bench::findItem;
using kivo::bench::settle;
using kivo::bench::untilShown;

namespace {

constexpr int rounds = 5;
// After the window has settled, the user looks at it for a moment before the click; both sides wait alike.
constexpr int lookMs = 1000;
const QString typed = u"Groceries"_s;

// A few channels with a few messages, so that the main screen is what a user sees, not its empty state.
void seed(const QString &path)
{
    kivo::data::AppDatabase db = kivo::data::AppDatabase::open(path);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (const QString &name : {u"Errands"_s, u"Photos"_s, u"Reading"_s}) {
        const std::int64_t channel
            = db.createChannel(name, std::nullopt, false, kivo::data::RetentionKind::none, std::nullopt, {});
        for (int i = 0; i < 12; ++i) {
            db.connection().execute(
                "INSERT INTO messages(channel_id, kind, body, outgoing, created_at) VALUES(?,?,?,?,?)", channel,
                std::int64_t(kivo::data::MessageKind::text), u"note %1 of %2"_s.arg(i).arg(name), i % 2 == 0,
                now - std::int64_t(12 - i) * 60'000);
        }
    }
}

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The dialog being shown, if any: a prepared, hidden one does not count.
QObject *shownDialog(QQuickWindow &window)
{
    // Popups are objects, not items of the scene, and belong to whoever made them: looked for from the window.
    const auto dialogs = window.findChildren<QObject *>(u"channelDialog"_s);
    for (QObject *dialog : dialogs) {
        if (dialog->property("visible").toBool())
            return dialog;
    }
    return nullptr;
}

struct Opening {
    double ms = 0;
    bool keysReached = false;
};

// Clicks the "+" button, types right away and waits for the frame that draws the dialog; then closes it and lets
// the window settle.
Opening openOnce(QQuickWindow &window)
{
    QQuickItem *button = findItem(window.contentItem(), u"newChannelButton"_s);
    if (!button)
        qFatal("no newChannelButton on screen");
    const QPoint at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(&window, Qt::LeftButton, {}, at);
    // What a user types while the dialog is on its way reaches the window only once it is free again, as here.
    for (const QChar letter : typed)
        QTest::keyClick(&window, letter.toLatin1());
    Opening opening;
    opening.ms = untilShown(window, timer, [&window] {
        const QObject *dialog = shownDialog(window);
        return dialog && dialog->property("opacity").toDouble() > 0;
    });
    QObject *dialog = shownDialog(window);
    const auto *field = dialog ? dialog->property("nameField").value<QObject *>() : nullptr;
    opening.keysReached = field && field->property("text").toString() == typed;
    settle(window);
    QMetaObject::invokeMethod(dialog, "close");
    settle(window);
    idle(lookMs);
    return opening;
}

// One fresh program: start, settle, look, open twice. Prints "first <ms> <reached> later <ms> <reached>".
int runSide(int argc, char **argv, const QString &side)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        qFatal("cannot create a temporary folder");
    kivo::bench::prepareProcess(folder.path());
    QGuiApplication app(argc, argv);
    QQuickWindow::setDefaultAlphaBuffer(true);

    std::unique_ptr<kivo::bench::KivoStores> stores;
    if (side == u"kivo") {
        const QString data = folder.filePath(u"kivo"_s);
        QDir().mkpath(data);
        seed(QDir(data).filePath(u"kivo.sqlite"_s));
        stores = std::make_unique<kivo::bench::KivoStores>(data);
    }
    // As the program does: its engine gives asynchronous creation the window's idle time.
    QQmlApplicationEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    engine.load(QUrl(side == u"kivo" ? u"qrc:/bench/KivoWindow.qml"_s : u"qrc:/bench/BaselinePopupWindow.qml"_s));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects()[0]);
    if (!window)
        qFatal("cannot create the %s window", qPrintable(side));
    window->show();
    // Keys go to the active window only.
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window))
        qFatal("the %s window did not become active", qPrintable(side));
    QElapsedTimer started;
    started.start();
    untilShown(*window, started, [] { return true; });
    settle(*window);
    idle(lookMs);
    const Opening first = openOnce(*window);
    const Opening later = openOnce(*window);
    std::printf("first %.2f %d later %.2f %d\n", first.ms, int(first.keysReached), later.ms, int(later.keysReached));
    std::fflush(stdout);
    delete window;
    return 0;
}

struct Figures {
    std::vector<double> first;
    std::vector<double> later;
    bool firstReached = true;
    bool laterReached = true;
};

void runChild(const QString &program, const QString &side, Figures &figures)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {u"--side"_s, side});
    if (!child.waitForFinished(120'000) || child.exitCode() != 0)
        qFatal("the %s run failed", qPrintable(side));
    const QStringList words = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n').last(2).first().split(u' ');
    if (words.size() != 6 || words[0] != u"first" || words[3] != u"later")
        qFatal("unexpected output of the %s run", qPrintable(side));
    figures.first.push_back(words[1].toDouble());
    figures.later.push_back(words[4].toDouble());
    figures.firstReached = figures.firstReached && words[2] == u"1";
    figures.laterReached = figures.laterReached && words[5] == u"1";
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char *name, double kivo, double baseline, bool reached)
{
    std::printf("%-34s kivo %8.1f ms   baseline %8.1f ms   ratio %.2f   typed keys %s\n", name, kivo, baseline,
        kivo / baseline, reached ? "reached the name field" : "LOST");
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--side") == 0)
            return runSide(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
    }
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QByteArray backend = qgetenv("QT_QUICK_BACKEND");
    std::printf("channel dialog against a bare Popup, renderer %s, %d fresh starts each side...\n",
        backend.isEmpty() ? "default" : backend.constData(), rounds);
    Figures kivo;
    Figures baseline;
    for (int round = 0; round < rounds; ++round) {
        // Alternating which side goes first spreads any drift of the machine over both.
        if (round % 2 == 0) {
            runChild(app.applicationFilePath(), u"kivo"_s, kivo);
            runChild(app.applicationFilePath(), u"baseline"_s, baseline);
        } else {
            runChild(app.applicationFilePath(), u"baseline"_s, baseline);
            runChild(app.applicationFilePath(), u"kivo"_s, kivo);
        }
    }
    std::printf("\nmedian of %d starts, from the click to the swap of the first frame drawing the dialog;\n"
                "ratio = kivo / baseline (lower is better)\n",
        rounds);
    report("first dialog after start", median(kivo.first), median(baseline.first), kivo.firstReached);
    report("second opening", median(kivo.later), median(baseline.later), kivo.laterReached);
    return 0;
}
