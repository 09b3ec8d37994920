// Real kivo --headless nodes in network namespaces: finding each other, pairing, syncing, and surviving kills.

#include "KivoNode.h"

using namespace kivo::test;

namespace {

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

    // An impostor with its own certificate claiming A's id, holding a copy of A's data (B among its paired devices),
    // is not believed. It queues a channel, a text and a picture for B while B is away; when B is back, B refuses
    // every push under A's id over that certificate, and the impostor hears so and keeps its queue.
    b.kill();
    KivoNode::prepare(home("d"), "Mallory", {}, fa);
    QProcess copy;
    copy.start(QStringLiteral("sqlite3"),
        {home("a") + "/data/Kivo/kivo.sqlite",
            QStringLiteral(".backup '%1'").arg(home("d") + "/data/Kivo/kivo.sqlite")});
    ASSERT_TRUE(copy.waitForFinished(20'000) && copy.exitCode() == 0) << copy.readAllStandardError().toStdString();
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
    ASSERT_TRUE(eventually([&] { return d.seesDevice(fb); }));
    // The real A writes after the impostor has seen B: once A's text is in, the impostor has tried too.
    EXPECT_EQ(a.command("text from the real alpha").rfind("ok", 0), 0u);
    ASSERT_TRUE(eventually([&] {
        return b.query("SELECT count(*) FROM messages WHERE body = 'from the real alpha'") == "1";
    })) << "D sees: "
        << d.command("devices") << "; B sees: " << b.command("devices");
    EXPECT_EQ(b.query("SELECT count(*) FROM messages WHERE body = 'forged message'"), "0");
    EXPECT_EQ(b.query("SELECT count(*) FROM attachments WHERE file_name = 'marker.png'"), "0");
    EXPECT_EQ(d.command("pending"), "ok pending 3") << "refused, so not counted as delivered";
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

// Either side killed at a bad moment loses nothing: a push cut off half-way, and a file sent while the
// receiver had just gone (still listed), reach it once it is back; a download killed half-way resumes at
// the next start and the file arrives once, whole; a download whose sender dies is tried again until the
// sender is back; nothing partial ever carries a final name.
TEST_F(LanNodes, FilesSurviveEitherNodeKilledMidPushMidDownloadAndJustAfterItLeft)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    KivoNode::prepare(home("a"), "Alpha");
    KivoNode::prepare(home("b"), "Bravo");
    KivoNode a(lab, 0, home("a"));
    KivoNode b(lab, 1, home("b"), {"--accept-pairing"});
    ASSERT_TRUE(a.ready() && b.ready());
    pairAndSync(a, b, "Docs");
    const QString received = b.receiveFolder();
    const auto receivedEntries
        = [&](const QString &pattern) { return QDir(received).entryList({pattern}, QDir::Files | QDir::Hidden); };
    // A's sends take seconds, so that B can be killed while they run.
    ASSERT_TRUE(lab.throttle(0, "24mbit"));

    // 1. A picture is pushed whole; B dies half-way through it.
    QByteArray picture(6'000'000, 'p');
    picture.prepend("\xff\xd8\xff");
    EXPECT_EQ(a.command(("file " + writeFile(home("a") + "/beach.jpg", picture)).toStdString()).rfind("ok", 0), 0u);
    ASSERT_TRUE(eventually([&] { return !receivedEntries(".kivo-incoming-*").isEmpty(); }, 30s));
    b.kill();

    // 2. Sent while B is gone but still listed on A: a document (offered) and a text.
    const QByteArray report(9'000'000, 'r');
    EXPECT_EQ(a.command(("file " + writeFile(home("a") + "/report.pdf", report)).toStdString()).rfind("ok", 0), 0u);
    EXPECT_EQ(a.command("text written after bravo left").rfind("ok", 0), 0u);

    // 3. B is back: the document's download starts; B dies again half-way through it.
    b.restart();
    ASSERT_TRUE(b.ready());
    ASSERT_TRUE(eventually(
        [&] {
            const QStringList parts = receivedEntries("report*.part");
            return !parts.isEmpty() && QFileInfo(received + "/" + parts.front()).size() > 0;
        },
        120s))
        << "B's files: " << receivedEntries("*").join(' ').toStdString();
    b.kill();
    EXPECT_TRUE(receivedEntries("report.pdf").isEmpty()) << "a partial download never has its final name";

    // 4. B is back again: everything arrives, once and whole.
    b.restart();
    ASSERT_TRUE(b.ready());
    const auto fileAt = [&](const char *name) {
        return b.query(
            QStringLiteral("SELECT a.local_path FROM attachments a JOIN messages m ON m.id = a.message_id "
                           "JOIN channels c ON c.id = m.channel_id WHERE c.name = 'Docs' AND a.file_name = '%1'")
                .arg(QString::fromLatin1(name)));
    };
    EXPECT_TRUE(eventually([&] { return !fileAt("beach.jpg").isEmpty() && !fileAt("report.pdf").isEmpty(); }, 120s))
        << "B's files: " << receivedEntries("*").join(' ').toStdString()
        << "; B's messages: " << b.query("SELECT body FROM messages").toStdString();
    EXPECT_TRUE(eventually(
        [&] { return b.query("SELECT count(*) FROM messages WHERE body = 'written after bravo left'") == "1"; }));
    for (const auto &[name, content] : {std::pair {"beach.jpg", picture}, std::pair {"report.pdf", report}}) {
        QFile file(fileAt(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(file.readAll() == content) << name;
    }
    EXPECT_EQ(b.query("SELECT count(*) FROM attachments WHERE file_name IN ('beach.jpg', 'report.pdf')"), "2")
        << "each file arrived once";
    EXPECT_TRUE(receivedEntries("*.part").isEmpty());

    // 5. The sender dies half-way through a download, while B still lists it: B tries again until A is back.
    b.kill();
    const QByteArray notes(9'000'000, 'n');
    EXPECT_EQ(a.command(("file " + writeFile(home("a") + "/notes.pdf", notes)).toStdString()).rfind("ok", 0), 0u);
    b.restart();
    ASSERT_TRUE(b.ready());
    ASSERT_TRUE(eventually(
        [&] {
            const QStringList parts = receivedEntries("notes*.part");
            return !parts.isEmpty() && QFileInfo(received + "/" + parts.front()).size() > 0;
        },
        120s));
    a.kill();
    a.restart();
    ASSERT_TRUE(a.ready());
    EXPECT_TRUE(eventually([&] { return !fileAt("notes.pdf").isEmpty(); }, 120s))
        << "B's files: " << receivedEntries("*").join(' ').toStdString();
    QFile fetched(fileAt("notes.pdf"));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_TRUE(fetched.readAll() == notes);

    for (const QString &name : receivedEntries("*")) {
        EXPECT_TRUE(name.startsWith(QStringLiteral("beach")) || name.startsWith(QStringLiteral("report"))
            || name.startsWith(QStringLiteral("notes")) || name.startsWith(QStringLiteral(".kivo-")))
            << name.toStdString();
    }
}

// An offer lives for a limited time on the device that made it. A device that comes back after the offer
// that served an earlier one has expired gets a fresh one and its file, instead of a dead offer that
// counts as delivered. Offers live 20 seconds here instead of a week.
TEST_F(LanNodes, ADeviceThatComesBackAfterTheFirstOfferExpiredGetsAFreshOne)
{
    NetLab lab(3);
    ASSERT_TRUE(lab.ok());
    KivoNode::prepare(home("a"), "Alpha");
    KivoNode::prepare(home("b"), "Bravo");
    KivoNode::prepare(home("c"), "Charlie");
    KivoNode a(lab, 0, home("a"), {}, {{"KIVO_OFFER_LIFETIME", "20"}});
    KivoNode b(lab, 1, home("b"), {"--accept-pairing"});
    KivoNode c(lab, 2, home("c"), {"--accept-pairing"});
    ASSERT_TRUE(a.ready() && b.ready() && c.ready());
    const QString fb = b.fingerprint();
    const QString fc = c.fingerprint();
    ASSERT_TRUE(eventually([&] { return a.seesDevice(fb) && a.seesDevice(fc); }));
    for (const QString &fingerprint : {fb, fc}) {
        EXPECT_EQ(a.command("pair " + fingerprint.toStdString()).rfind("ok", 0), 0u);
        ASSERT_TRUE(eventually([&] {
            return a.query("SELECT count(*) FROM paired_devices WHERE fingerprint = '" + fingerprint + "'") == "1";
        }));
    }
    a.command(("channel Docs " + fb + "," + fc).toStdString());
    ASSERT_TRUE(eventually([&] {
        return b.query("SELECT count(*) FROM channels WHERE name = 'Docs'") == "1"
            && c.query("SELECT count(*) FROM channels WHERE name = 'Docs'") == "1";
    }));
    b.kill();
    c.kill();
    ASSERT_TRUE(eventually([&] { return !a.seesDevice(fb) && !a.seesDevice(fc); }, 50s));

    const QByteArray report(100'000, 'r');
    EXPECT_EQ(a.command(("file " + writeFile(home("a") + "/report.pdf", report)).toStdString()).rfind("ok", 0), 0u);
    const QString pathOf
        = "SELECT local_path FROM attachments WHERE file_name = 'report.pdf' AND local_path IS NOT NULL";
    b.restart();
    ASSERT_TRUE(b.ready());
    ASSERT_TRUE(eventually([&] { return !b.query(pathOf).isEmpty(); }));
    const auto offered = std::chrono::steady_clock::now();
    b.kill();

    // The offer that served B has expired when C comes back.
    std::this_thread::sleep_until(offered + 22s);
    c.restart();
    ASSERT_TRUE(c.ready());
    EXPECT_TRUE(eventually([&] { return !c.query(pathOf).isEmpty(); }))
        << "C's attachment: " << c.query("SELECT file_name, local_path, remote_id FROM attachments").toStdString();
    QFile fetched(c.query(pathOf));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_TRUE(fetched.readAll() == report);
}

// The window pairs both ways: a headless node asks and the window's user compares the code and allows it;
// then the window asks through the devices panel and a node that accepts by itself answers. A text sent
// from the window reaches the node.
TEST_F(LanNodes, TheWindowPairsWithComparedCodesAndItsTextsArrive)
{
    NetLab lab(3);
    ASSERT_TRUE(lab.ok());
    KivoNode::prepare(home("w"), "Window");
    KivoNode::prepare(home("n"), "Node");
    KivoNode::prepare(home("s"), "Server");
    const auto window = KivoNode::window(lab, 0, home("w"));
    KivoNode node(lab, 1, home("n"));
    ASSERT_TRUE(window->ready() && node.ready());
    const QString fw = window->fingerprint();
    const QString fn = node.fingerprint();
    ASSERT_TRUE(eventually([&] { return node.seesDevice(fw); }));

    // The node asks; the window shows the request with the code the node printed.
    EXPECT_EQ(node.command("pair " + fw.toStdString()).rfind("ok", 0), 0u);
    const auto sent = node.waitEvent("event pair-sent ");
    ASSERT_TRUE(sent.has_value());
    const std::string code = sent->substr(sent->find(" code ") + 6);
    std::optional<std::string> shownCode;
    ASSERT_TRUE(eventually([&] { return (shownCode = window->shown("pairingCode")).has_value(); }));
    EXPECT_EQ(*shownCode, code);
    EXPECT_NE(window->shown("pairingPromptText").value_or("").find("“Node”"), std::string::npos);
    EXPECT_EQ(window->command("click pairingAllow").rfind("ok", 0), 0u);
    ASSERT_TRUE(eventually([&] { return node.query("SELECT count(*) FROM paired_devices") == "1"; }))
        << "window paired: " << window->query("SELECT fingerprint FROM paired_devices").toStdString();
    EXPECT_EQ(window->query("SELECT fingerprint FROM paired_devices"), fn);

    // A channel of the node's, announced to the window; the window writes in it.
    EXPECT_EQ(node.command("channel Notes " + fw.toStdString()).rfind("ok", 0), 0u);
    ASSERT_TRUE(eventually([&] { return window->shown("channelTile_Notes").has_value(); }));
    window->command("click channelTile_Notes");
    window->command("type composerField hello from the window");
    window->command("click sendButton");
    EXPECT_TRUE(eventually([&] {
        return node.query("SELECT m.body FROM messages m JOIN channels c ON c.id = m.channel_id "
                          "WHERE c.name = 'Notes' AND m.outgoing = 0")
            == "hello from the window";
    })) << "window's messages: "
        << window->query("SELECT body FROM messages").toStdString();

    // The window asks a server device through the panel; the server accepts by itself.
    KivoNode server(lab, 2, home("s"), {"--accept-pairing"});
    ASSERT_TRUE(server.ready());
    const std::string fs = server.fingerprint().toStdString();
    window->command("click devicesAction");
    ASSERT_TRUE(eventually([&] { return window->shown("nearby_" + fs + "/pairButton").has_value(); }))
        << "window sees: " << window->shown("nearbyName").value_or("nothing");
    EXPECT_EQ(window->command("click nearby_" + fs + "/pairButton").rfind("ok", 0), 0u);
    EXPECT_TRUE(eventually([&] {
        return window->query(
                   "SELECT count(*) FROM paired_devices WHERE fingerprint = '" + QString::fromStdString(fs) + "'")
            == "1";
    }));
    EXPECT_TRUE(eventually([&] { return window->shown("nearby_" + fs + "/pairedChip").has_value(); }));
}

} // namespace

TEST_F(LanNodes, AFileWrittenIntoAWatchedFolderReachesThePairedPeerInItsChannel)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    KivoNode a(lab, 0, home("a"));
    KivoNode b(lab, 1, home("b"), {"--accept-pairing"});
    ASSERT_TRUE(a.ready() && b.ready());
    pairAndSync(a, b, "Scans");

    const QString watched = home("a") + "/scanner";
    ASSERT_TRUE(QDir().mkpath(watched + "/2026/12"));
    EXPECT_EQ(a.command("watch Scans " + watched.toStdString()).rfind("ok watch", 0), 0u);
    writeFile(watched + "/2026/12/page.pdf", "scanned page");

    const auto received = [&] {
        return b.query("SELECT a.local_path FROM attachments a JOIN messages m ON m.id = a.message_id "
                       "JOIN channels c ON c.id = m.channel_id WHERE c.name = 'Scans' AND m.body = 'page.pdf'");
    };
    ASSERT_TRUE(eventually([&] { return !received().isEmpty(); })) << a.command("rules");
    QFile arrived(received());
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly)) << received().toStdString();
    EXPECT_EQ(arrived.readAll(), "scanned page");
    EXPECT_EQ(a.query("SELECT count(*) FROM messages WHERE body = 'Automation sync created: page.pdf'"), "1");
}
