// Real kivo --headless nodes, each in its own network namespace with its own address and the same
// default port, driven through their consoles and checked through their databases and folders.

#include "lab/NetLab.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using kivo::lab::NetLab;
using kivo::lab::NodeProcess;

namespace {

// Polls an observable condition until it holds or the deadline passes.
bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return condition();
}

class KivoNode {
public:
    KivoNode(NetLab &lab, int index, const QString &home, const QStringList &flags = {})
        : m_home(home), m_namespace(lab.ns(index)), m_args {KIVO_BINARY, "--headless", "--console"}
    {
        for (const QString &flag : flags)
            m_args.push_back(flag.toStdString());
        start();
    }

    // Writes settings and an avatar before the node's first start.
    static void prepare(
        const QString &home, const QString &deviceName, const QByteArray &avatar = {}, const QString &deviceId = {})
    {
        QDir().mkpath(home + "/data/Kivo");
        QString avatarPath;
        if (!avatar.isEmpty()) {
            avatarPath = home + "/avatar.png";
            QFile file(avatarPath);
            file.open(QIODevice::WriteOnly);
            file.write(avatar);
        }
        QFile settings(home + "/data/Kivo/settings.json");
        settings.open(QIODevice::WriteOnly);
        settings.write(QStringLiteral(R"({"deviceName": "%1", "avatarPath": "%2", "deviceId": "%3"})")
                           .arg(deviceName, avatarPath, deviceId)
                           .toUtf8());
    }

    bool ready() const { return m_ready && !m_fingerprint.isEmpty(); }
    const QString &fingerprint() const { return m_fingerprint; }
    QString receiveFolder() const { return m_home + "/Documents/Kivo/Received"; }

    // Sends a console command and returns its answer line.
    std::string command(const std::string &line)
    {
        const std::size_t from = m_process->lineCount();
        m_process->send(line);
        for (std::size_t at = from;; ++at) {
            const auto answer = m_process->waitLine("", at, &at);
            if (!answer)
                return "timeout";
            if (answer->rfind("ok", 0) == 0 || answer->rfind("error", 0) == 0)
                return *answer;
        }
    }

    // Runs a read-only query on the node's database; rows joined by newlines, columns by "|".
    QString query(const QString &sql) const
    {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), m_home + "/data/Kivo/kivo.sqlite", sql});
        sqlite.waitForFinished(20'000);
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    }

    bool seesDevice(const QString &fingerprint)
    {
        return command("devices").find(fingerprint.toStdString()) != std::string::npos;
    }
    void kill() { m_process->kill(); }
    // The same device again, after it was killed: same home, identity and address.
    void restart()
    {
        m_process.reset();
        start();
    }

private:
    void start()
    {
        m_fingerprint.clear();
        m_process = std::make_unique<NodeProcess>(m_namespace, m_args,
            std::vector<std::pair<std::string, std::string>> {{"HOME", m_home.toStdString()},
                {"XDG_DATA_HOME", (m_home + "/data").toStdString()}, {"KIVO_LAN_INTERFACES", NetLab::kIface},
                {"ASAN_OPTIONS", "detect_leaks=0"}});
        if (const auto line = m_process->waitLine("kivo: fingerprint "))
            m_fingerprint = QString::fromStdString(line->substr(18));
        m_ready = m_process->waitLine("kivo: ready").has_value();
    }

    QString m_home;
    std::string m_namespace;
    std::vector<std::string> m_args;
    std::unique_ptr<NodeProcess> m_process;
    QString m_fingerprint;
    bool m_ready = false;
};

class LanNodes : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string problem = kivo::lab::namespaceSupportProblem();
        if (!problem.empty())
            GTEST_SKIP() << problem;
    }
    QString home(const QString &name) const { return m_root.path() + "/" + name; }

    QTemporaryDir m_root;
};

TEST_F(LanNodes, DevicesFindEachOtherAndExpireWhenSilent)
{
    NetLab lab(3);
    ASSERT_TRUE(lab.ok());
    KivoNode a(lab, 0, home("a"));
    KivoNode b(lab, 1, home("b"));
    KivoNode c(lab, 2, home("c"));
    ASSERT_TRUE(a.ready() && b.ready() && c.ready());

    EXPECT_TRUE(eventually([&] { return a.seesDevice(b.fingerprint()) && a.seesDevice(c.fingerprint()); }));
    EXPECT_TRUE(eventually([&] { return c.seesDevice(a.fingerprint()) && b.seesDevice(c.fingerprint()); }));
    EXPECT_NE(a.command("devices").find(lab.ip(1)), std::string::npos) << "each node is reached at its own address";

    c.kill();
    // Silent devices leave the list 30 to 35 seconds after they were last heard.
    EXPECT_TRUE(eventually([&] { return !a.seesDevice(c.fingerprint()); }, 50s));
    EXPECT_TRUE(a.seesDevice(b.fingerprint()));
}

TEST_F(LanNodes, PairedDevicesSyncChannelsTextsPicturesAndOffers)
{
    NetLab lab(4);
    ASSERT_TRUE(lab.ok());
    const QByteArray avatar = QByteArray("\x89PNG tiny avatar", 16);
    KivoNode::prepare(home("a"), "Alpha", avatar);
    KivoNode::prepare(home("b"), "Bravo");
    KivoNode a(lab, 0, home("a"));
    KivoNode b(lab, 1, home("b"));
    ASSERT_TRUE(a.ready() && b.ready());
    const QString fa = a.fingerprint();
    const QString fb = b.fingerprint();
    ASSERT_TRUE(eventually([&] { return a.seesDevice(fb) && b.seesDevice(fa); }));

    // Pairing: requested on A, allowed on B's side; both record each other.
    EXPECT_EQ(a.command("pair " + fb.toStdString()).rfind("ok", 0), 0u);
    ASSERT_TRUE(eventually([&] { return b.command("requests").find(fa.toStdString()) != std::string::npos; }));
    EXPECT_EQ(b.command("accept").rfind("ok accept", 0), 0u);
    ASSERT_TRUE(eventually([&] { return a.query("SELECT count(*) FROM paired_devices") == "1"; }));
    EXPECT_EQ(a.query("SELECT fingerprint, name, holder_name FROM paired_devices"), fb + "|Bravo|Bravo");
    EXPECT_EQ(b.query("SELECT fingerprint, name, holder_name FROM paired_devices"), fa + "|Alpha|Alpha");
    const QString avatarPath = b.query("SELECT avatar_path FROM paired_devices");
    QFile storedAvatar(avatarPath);
    ASSERT_TRUE(storedAvatar.open(QIODevice::ReadOnly)) << avatarPath.toStdString();
    EXPECT_EQ(storedAvatar.readAll(), avatar);

    // A channel synced to B is announced and created there, with A as its sync target.
    EXPECT_EQ(a.command("channel Notes " + fb.toStdString()).rfind("ok", 0), 0u);
    ASSERT_TRUE(eventually([&] { return b.query("SELECT sync_targets FROM channels WHERE name = 'Notes'") == fa; }));

    // Texts both ways, each landing in the same-named channel.
    EXPECT_EQ(a.command("text hello from alpha").rfind("ok", 0), 0u);
    EXPECT_TRUE(eventually([&] {
        return b.query("SELECT m.body || '|' || m.peer FROM messages m JOIN channels c ON c.id = m.channel_id "
                       "WHERE c.name = 'Notes'")
            == "hello from alpha|Alpha";
    }));
    b.command("select Notes");
    b.command("text reply from bravo");
    EXPECT_TRUE(eventually([&] {
        return a.query("SELECT m.body FROM messages m JOIN channels c ON c.id = m.channel_id "
                       "WHERE c.name = 'Notes' AND m.outgoing = 0")
            == "reply from bravo";
    }));

    // A picture is pushed at once with its announcement and lands in the announced channel.
    const QByteArray picture = QByteArray(300'000, 'p');
    {
        QFile file(home("a") + "/beach.png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(picture);
    }
    EXPECT_EQ(a.command(("file " + home("a") + "/beach.png").toStdString()).rfind("ok", 0), 0u);
    QString stored;
    EXPECT_TRUE(eventually([&] {
        stored
            = b.query("SELECT a.local_path FROM attachments a JOIN messages m ON m.id = a.message_id JOIN channels c "
                      "ON c.id = m.channel_id WHERE c.name = 'Notes' AND a.file_name = 'beach.png'");
        return !stored.isEmpty();
    }));
    QFile arrived(stored);
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly)) << stored.toStdString();
    EXPECT_EQ(arrived.readAll(), picture);
    EXPECT_TRUE(stored.startsWith(b.receiveFolder()));

    // An impostor with its own certificate claiming A's id is not believed. It queues a channel, a text and a
    // picture for B while B is away; when B is back, its outbox delivers them one after the other in that
    // order. Any device may push a picture, so once the picture is in, B has already dealt with the text.
    b.kill();
    KivoNode::prepare(home("d"), "Mallory", {}, fa);
    KivoNode d(lab, 3, home("d"));
    ASSERT_TRUE(d.ready());
    EXPECT_EQ(d.fingerprint(), fa);
    {
        QFile marker(home("d") + "/marker.png");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("picture pushed after the forged text");
    }
    EXPECT_EQ(d.command("channel Notes " + fb.toStdString()).rfind("ok", 0), 0u);
    EXPECT_EQ(d.command("select Notes").rfind("ok", 0), 0u);
    EXPECT_EQ(d.command("text forged message").rfind("ok", 0), 0u);
    EXPECT_EQ(d.command(("file " + home("d") + "/marker.png").toStdString()).rfind("ok", 0), 0u);
    b.restart();
    ASSERT_TRUE(b.ready());
    const QString markerRow = QStringLiteral("SELECT c.name FROM attachments a JOIN messages m ON m.id = a.message_id "
                                             "JOIN channels c ON c.id = m.channel_id WHERE a.file_name = 'marker.png'");
    ASSERT_TRUE(eventually([&] { return !b.query(markerRow).isEmpty(); }))
        << "D sees: " << d.command("devices") << "; B sees: " << b.command("devices");
    EXPECT_EQ(b.query(markerRow), "Received") << "the impostor's announcement must not route its picture";
    EXPECT_EQ(b.query("SELECT count(*) FROM messages WHERE body = 'forged message'"), "0");
    d.kill();

    // A channel B deleted is not recreated by a text, but an announcement brings it back. A's outbox sends
    // the announcement after the text, so once the channel is back, B has dealt with the text.
    EXPECT_EQ(b.command("delete Notes").rfind("ok", 0), 0u);
    EXPECT_EQ(a.command("text after delete").rfind("ok", 0), 0u);
    EXPECT_EQ(a.command("announce Notes").rfind("ok", 0), 0u);
    EXPECT_TRUE(eventually([&] { return b.query("SELECT count(*) FROM channels WHERE name = 'Notes'") == "1"; }, 120s))
        << "B's channels: " << b.query("SELECT name FROM channels").toStdString()
        << "; A sees: " << a.command("devices") << "; B sees: " << b.command("devices");
    EXPECT_EQ(b.query("SELECT count(*) FROM messages WHERE body = 'after delete'"), "0");
}

TEST_F(LanNodes, TheOutboxDeliversQueuedTextsAndOffersWhenThePeerStartsLater)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    KivoNode::prepare(home("a"), "Alpha");
    KivoNode::prepare(home("b"), "Bravo");
    QString fb;
    {
        KivoNode a(lab, 0, home("a"));
        KivoNode b(lab, 1, home("b"), {"--accept-pairing"});
        ASSERT_TRUE(a.ready() && b.ready());
        fb = b.fingerprint();
        ASSERT_TRUE(eventually([&] { return a.seesDevice(fb); }));
        // One request, answered by B's automatic accept: nothing asks twice.
        EXPECT_EQ(a.command("pair " + fb.toStdString()).rfind("ok", 0), 0u);
        ASSERT_TRUE(eventually([&] { return a.query("SELECT count(*) FROM paired_devices") == "1"; }))
            << "B paired: " << b.command("paired") << "; A sees: " << a.command("devices")
            << "; B sees: " << b.command("devices");
        a.command("channel Docs " + fb.toStdString());
        ASSERT_TRUE(eventually([&] { return b.query("SELECT count(*) FROM channels WHERE name = 'Docs'") == "1"; }));
        b.kill();

        // Sent while B is away: a text and a document, which goes out as an offer.
        QDir().mkpath(home("b") + "/Documents/Kivo/Received");
        QFile existing(home("b") + "/Documents/Kivo/Received/report.pdf");
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("an older report that must stay");
        existing.close();
        QFile document(home("a") + "/report.pdf");
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        document.write(QByteArray(2'000'000, 'd'));
        document.close();
        ASSERT_TRUE(eventually([&] { return !a.seesDevice(fb); }, 50s));
        EXPECT_EQ(a.command("text sent while away").rfind("ok", 0), 0u);
        EXPECT_EQ(a.command(("file " + home("a") + "/report.pdf").toStdString()).rfind("ok", 0), 0u);

        KivoNode b2(lab, 1, home("b"), {"--accept-pairing"});
        ASSERT_TRUE(b2.ready());
        EXPECT_TRUE(eventually(
            [&] { return b2.query("SELECT body FROM messages WHERE body = 'sent while away'") == "sent while away"; }));
        QString saved;
        EXPECT_TRUE(eventually([&] {
            saved = b2.query("SELECT local_path FROM attachments WHERE file_name = 'report.pdf'");
            return !saved.isEmpty();
        }));
        EXPECT_EQ(saved, b2.receiveFolder() + "/report (1).pdf") << "a unique name beside the existing file";
        QFile downloaded(saved);
        ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
        EXPECT_EQ(downloaded.readAll(), QByteArray(2'000'000, 'd'));
        QFile kept(b2.receiveFolder() + "/report.pdf");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("an older report that must stay"));
    }
}

} // namespace
