// Kivo beside the user's other programs, as real windows and nodes in network namespaces: one instance per data
// folder with "Open with" handed to the running one, notifications on a private session bus with a stand-in
// notification service, and the tray keeping the link alive after the window closed (on an Xvfb of the test's own,
// with a stand-in tray host).

#include "desktop/DesktopBus.h"
#include "integration/KivoNode.h"

#include <QFileInfo>

using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

bool ok(const std::string &answer) { return answer.rfind("ok", 0) == 0; }

// The node asks the window to pair; the window's user allows it.
void pairFromNode(KivoNode &node, KivoNode &window)
{
    const QString fw = window.fingerprint();
    ASSERT_TRUE(eventually([&] { return node.seesDevice(fw); }));
    ASSERT_TRUE(ok(node.command("pair " + fw.toStdString())));
    ASSERT_TRUE(eventually([&] { return window.shown("pairingAllow").has_value(); }));
    ASSERT_TRUE(ok(window.command("click pairingAllow")));
    ASSERT_TRUE(eventually([&] { return node.query("SELECT count(*) FROM paired_devices") == "1"; }));
}

QString messagesByChannel(const KivoNode &node)
{
    return node.query("SELECT c.name || ':' || m.body FROM messages m JOIN channels c ON c.id = m.channel_id "
                      "ORDER BY m.id");
}

TEST_F(LanNodes, ALaterStartHandsItsFilesToTheRunningWindowAndACrashLeavesNothingInTheWay)
{
    NetLab lab(1);
    ASSERT_TRUE(lab.ok());
    KivoNode::prepare(home("w"), "Desk");
    const auto window = KivoNode::window(lab, 0, home("w"));
    ASSERT_TRUE(window->ready());
    const QString plan = writeFile(home("w") + "/plan.pdf", "%PDF-1.4");

    // "Open with Kivo": the files go into "Transfers" (no channel is shown) through the running window; the one
    // that does not exist is named in a notice and never sent.
    const auto opened = window->startAgain({plan.toStdString(), home("w").toStdString() + "/gone.txt"});
    EXPECT_EQ(opened->wait(), 0);
    EXPECT_TRUE(opened->waitLine("kivo: handed over", 0, nullptr, 1s).has_value());
    EXPECT_TRUE(eventually([&] { return messagesByChannel(*window) == "Transfers:plan.pdf"; }))
        << messagesByChannel(*window).toStdString();
    EXPECT_TRUE(
        eventually([&] { return window->shown("noticeText").value_or("").find("gone.txt") != std::string::npos; }));

    // A headless start on the same folder would open the same database and port: it hands over instead.
    const auto headless = window->startAgain({"--headless"});
    EXPECT_EQ(headless->wait(), 0);
    EXPECT_EQ(messagesByChannel(*window), "Transfers:plan.pdf");

    // Killed, the window leaves its lock and socket behind; the next start takes both over.
    window->kill();
    EXPECT_TRUE(QFileInfo::exists(home("w") + "/data/Kivo/kivo.socket"));
    window->restart();
    ASSERT_TRUE(window->ready());
    const auto again = window->startAgain({plan.toStdString()});
    EXPECT_EQ(again->wait(), 0);
    EXPECT_TRUE(eventually([&] { return messagesByChannel(*window) == "Transfers:plan.pdf\nTransfers:plan.pdf"; }))
        << messagesByChannel(*window).toStdString();
}

TEST_F(LanNodes, NotificationsTellOfPairingRequestsAndTextsWhileTheWindowIsAwayAndOpenWhereTheyPoint)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    DesktopBus bus(m_root.path());
    ASSERT_TRUE(bus.ready());
    KivoNode::prepare(home("w"), "Desk");
    KivoNode::prepare(home("n"), "Node");
    const auto window = KivoNode::window(lab, 0, home("w"), {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    KivoNode node(lab, 1, home("n"));
    ASSERT_TRUE(window->ready() && node.ready());

    // The user minimises the window: from now on, what arrives is told on the desktop.
    ASSERT_TRUE(ok(window->command("click minimizeButton")));
    ASSERT_EQ(window->command("window").substr(0, 3), "ok ");
    EXPECT_EQ(window->command("window").back(), '1') << "minimised";

    ASSERT_NO_FATAL_FAILURE(pairFromNode(node, *window));
    const auto request = bus.nextNotification();
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->body.contains(u"Node")) << request->body.toStdString();

    // A text in a channel of the node's: sender, channel and the text, never read as markup.
    ASSERT_TRUE(ok(node.command("channel Notes " + window->fingerprint().toStdString())));
    ASSERT_TRUE(eventually([&] { return window->query("SELECT count(*) FROM channels WHERE name = 'Notes'") == "1"; }));
    ASSERT_TRUE(ok(node.command("text see <b>this</b> & that")));
    const auto text = bus.nextNotification();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->summary, u"Node");
    EXPECT_TRUE(text->body.contains(u"Notes")) << text->body.toStdString();
    EXPECT_TRUE(text->body.contains(u"see &lt;b&gt;this&lt;/b&gt; &amp; that")) << text->body.toStdString();

    // Clicking it opens the window at that channel.
    bus.click(text->id);
    EXPECT_TRUE(eventually([&] { return window->command("window").rfind("ok 1", 0) == 0; }));
    EXPECT_EQ(window->command("window").back(), '0') << "no longer minimised";
    EXPECT_TRUE(eventually([&] { return window->shown("panelTitle") == "Notes"; }))
        << window->shown("panelTitle").value_or("no title");

    // While the user looks at the window, nothing is told.
    ASSERT_TRUE(eventually([&] { return window->command("window") == "ok 1 1 0"; }));
    ASSERT_TRUE(ok(node.command("text seen in the window")));
    ASSERT_TRUE(eventually([&] { return messagesByChannel(*window).contains(u"seen in the window"); }));
    EXPECT_FALSE(bus.nextNotification(3s).has_value());
}

TEST_F(LanNodes, KeptInTheTrayTheClosedWindowStillReceivesAndALaterStartShowsItAgain)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    DesktopBus bus(m_root.path());
    ASSERT_TRUE(bus.ready());
    KivoNode::prepare(home("w"), "Desk");
    KivoNode::prepare(home("n"), "Node");
    // The user chose to keep Kivo in the tray (the settings file as the settings panel writes it).
    {
        QFile settings(home("w") + "/data/Kivo/settings.json");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"deviceName": "Desk", "keepInTray": true})");
    }
    const auto window = KivoNode::window(lab, 0, home("w"),
        {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.display()}});
    KivoNode node(lab, 1, home("n"));
    ASSERT_TRUE(window->ready() && node.ready());
    ASSERT_TRUE(bus.trayIconShown(30s)) << "Kivo's icon in the tray";
    ASSERT_NO_FATAL_FAILURE(pairFromNode(node, *window));
    ASSERT_TRUE(ok(node.command("channel Notes " + window->fingerprint().toStdString())));

    // Closing the window only hides it: the link keeps receiving.
    ASSERT_TRUE(ok(window->command("click closeButton")));
    ASSERT_TRUE(eventually([&] { return window->command("window").rfind("ok 0", 0) == 0; }));
    ASSERT_TRUE(ok(node.command("text while the window was closed")));
    EXPECT_TRUE(eventually([&] { return messagesByChannel(*window).contains(u"while the window was closed"); }));

    // Starting Kivo again shows the window it kept.
    const auto again = window->startAgain({});
    EXPECT_EQ(again->wait(), 0);
    EXPECT_TRUE(eventually([&] { return window->command("window").rfind("ok 1", 0) == 0; }));
}

} // namespace
