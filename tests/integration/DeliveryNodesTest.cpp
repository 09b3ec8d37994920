// What the user sends reaches the other device once, whatever dies on the way: real nodes in network namespaces,
// killed with SIGKILL at the moments that used to lose or double an item.

#include "KivoNode.h"

using namespace kivo::test;

namespace {

// The id an "ok <what> <id>" answer of the console names.
std::string idOf(const std::string &answer) { return answer.substr(answer.rfind(' ') + 1); }

class DeliveryNodes : public LanNodes {
protected:
    // Every message of the channel on the node, oldest first, as "body" per line.
    static QString bodies(KivoNode &node, const char *channel)
    {
        return node.query(QStringLiteral("SELECT m.body FROM messages m JOIN channels c ON c.id = m.channel_id "
                                         "WHERE c.name = '%1' ORDER BY m.id")
                              .arg(QLatin1String(channel)));
    }
};

// Items queued for a device that is away are the sender's records, not its memory: a sender killed and started
// again still delivers them, once each and in the order they were sent.
TEST_F(DeliveryNodes, ItemsQueuedForAnAbsentDeviceSurviveASenderRestartAndArriveOnceInOrder)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    KivoNode::prepare(home("a"), "Alpha");
    KivoNode::prepare(home("b"), "Bravo");
    KivoNode a(lab, 0, home("a"));
    KivoNode b(lab, 1, home("b"), {"--accept-pairing"});
    ASSERT_TRUE(a.ready() && b.ready());
    pairAndSync(a, b, "Docs");
    b.kill();

    EXPECT_EQ(a.command("select Docs").rfind("ok", 0), 0u);
    const std::string first = idOf(a.command("text first, while away"));
    EXPECT_EQ(a.command(("file " + writeFile(home("a") + "/plan.pdf", QByteArray(300'000, 'p'))).toStdString())
                  .rfind("ok", 0),
        0u);
    const std::string last = idOf(a.command("text last, while away"));
    EXPECT_NE(a.deliveries(first).find(":queued:"), std::string::npos) << a.deliveries(first);

    // The sender dies with everything still queued, and starts again before the device is back.
    a.kill();
    a.restart();
    ASSERT_TRUE(a.ready());
    b.restart();
    ASSERT_TRUE(b.ready());
    EXPECT_TRUE(eventually([&] { return bodies(b, "Docs").split('\n').size() == 3; }, 120s))
        << "B's messages: " << bodies(b, "Docs").toStdString();
    EXPECT_EQ(bodies(b, "Docs"), "first, while away\nplan.pdf\nlast, while away");
    EXPECT_TRUE(eventually([&] { return a.deliveries(last).find(":delivered:") != std::string::npos; }))
        << a.deliveries(last);
    EXPECT_TRUE(eventually([&] {
        return !b.query("SELECT local_path FROM attachments WHERE file_name = "
                        "'plan.pdf' AND local_path IS NOT NULL")
                    .isEmpty();
    }));
}

// A push the receiver's crash cut off, whose sender then crashed too: the next run of the sender pushes it again, and
// it arrives exactly once, whole.
TEST_F(DeliveryNodes, APushCutByTheReceiversKillThenASenderRestartArrivesExactlyOnce)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    KivoNode::prepare(home("a"), "Alpha");
    KivoNode::prepare(home("b"), "Bravo");
    KivoNode a(lab, 0, home("a"));
    KivoNode b(lab, 1, home("b"), {"--accept-pairing"});
    ASSERT_TRUE(a.ready() && b.ready());
    pairAndSync(a, b, "Docs");
    // Slow enough that the receiver can be killed while the picture moves.
    ASSERT_TRUE(lab.throttle(0, "24mbit"));

    QByteArray picture(6'000'000, 'b');
    picture.prepend("\xff\xd8\xff");
    EXPECT_EQ(a.command("select Docs").rfind("ok", 0), 0u);
    const std::string sent = idOf(a.command(("file " + writeFile(home("a") + "/beach.jpg", picture)).toStdString()));
    const QString received = b.receiveFolder();
    ASSERT_TRUE(eventually(
        [&] { return !QDir(received).entryList({".kivo-incoming-*"}, QDir::Files | QDir::Hidden).isEmpty(); }, 30s));
    b.kill();
    a.kill();
    ASSERT_TRUE(lab.unthrottle(0));
    a.restart();
    ASSERT_TRUE(a.ready());
    b.restart();
    ASSERT_TRUE(b.ready());

    EXPECT_TRUE(eventually([&] { return a.deliveries(sent).find(":delivered:") != std::string::npos; }, 120s))
        << a.deliveries(sent);
    EXPECT_EQ(b.query("SELECT count(*) FROM attachments WHERE file_name = 'beach.jpg'"), "1");
    QFile arrived(b.query("SELECT local_path FROM attachments WHERE file_name = 'beach.jpg'"));
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly)) << arrived.fileName().toStdString();
    EXPECT_TRUE(arrived.readAll() == picture);
}

// The receiver stored a text and a picture, but their sender never heard so (it died first, as far as its records
// say): it sends both again under the same ids, and the receiver confirms them without storing them twice.
TEST_F(DeliveryNodes, AReceiverThatStoredAnItemWhoseConfirmationWasLostDoesNotStoreItAgain)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    KivoNode::prepare(home("a"), "Alpha");
    KivoNode::prepare(home("b"), "Bravo");
    KivoNode a(lab, 0, home("a"));
    KivoNode b(lab, 1, home("b"), {"--accept-pairing"});
    ASSERT_TRUE(a.ready() && b.ready());
    pairAndSync(a, b, "Docs");

    EXPECT_EQ(a.command("select Docs").rfind("ok", 0), 0u);
    const std::string text = idOf(a.command("text only once"));
    const std::string picture
        = idOf(a.command(("file " + writeFile(home("a") + "/once.png", QByteArray(40'000, 'o'))).toStdString()));
    ASSERT_TRUE(eventually([&] { return a.deliveries(picture).find(":delivered:") != std::string::npos; }));
    ASSERT_EQ(bodies(b, "Docs"), "only once\nonce.png");

    a.kill();
    ASSERT_TRUE(a.write("UPDATE deliveries SET state = 0, delivered_at = NULL"));
    a.restart();
    ASSERT_TRUE(a.ready());
    EXPECT_TRUE(eventually([&] {
        return a.deliveries(text).find(":delivered:") != std::string::npos
            && a.deliveries(picture).find(":delivered:") != std::string::npos;
    })) << a.deliveries(text)
        << " / " << a.deliveries(picture);
    EXPECT_EQ(bodies(b, "Docs"), "only once\nonce.png") << "sent twice, stored once";
    EXPECT_EQ(QDir(b.receiveFolder()).entryList({"once*"}, QDir::Files), QStringList {"once.png"})
        << "the second copy of the picture does not stay on disk";
}

} // namespace
