// Several devices, each in its own network namespace with its own address and the same default port.
#include "NetLab.h"

namespace kivo::native::test {
namespace {

class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto problem = namespaceSupportProblem(); !problem.empty())
            GTEST_SKIP() << problem;
    }

    // Starts a node in namespace i with the default port and its own receive folder; "hold" as `serve` keeps
    // the receipts of received files until the node is told to confirm them.
    std::unique_ptr<NodeProcess> startNode(NetLab &lab, int i, const std::string &serve = "")
    {
        auto node = std::make_unique<NodeProcess>(lab.ns(i), NetLab::kIface, state / ("node" + std::to_string(i)));
        fs::create_directories(inbox(i));
        node->send("serve default " + inbox(i).string() + " node" + std::to_string(i) + " fp-" + std::to_string(i) + " "
            + serve);
        EXPECT_TRUE(node->waitLine("SERVING")) << "node " << i;
        return node;
    }

    fs::path inbox(int i) const { return files / ("inbox" + std::to_string(i)); }

    // Polls a folder until it holds exactly `names` (hidden temporaries included) or the deadline passes.
    bool waitForFolder(const fs::path &dir, const std::vector<std::string> &names)
    {
        auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            if (listDir(dir) == names)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Waits for a progress line (`prefix` followed by a byte count) of at least `bytes`.
    static bool waitProgress(NodeProcess &node, const std::string &prefix, std::uint64_t bytes, std::size_t from = 0)
    {
        std::size_t at = from;
        while (auto line = node.waitLine(prefix, at, &at)) {
            if (std::stoull(line->substr(prefix.size())) >= bytes)
                return true;
            ++at;
        }
        return false;
    }

    // A node that only discovers, scoped to `scope`, checking its interfaces often: these tests change
    // interfaces under running nodes.
    std::unique_ptr<NodeProcess> startDiscoverer(NetLab &lab, int i, const std::string &scope)
    {
        auto node = std::make_unique<NodeProcess>(lab.ns(i), scope, state / ("node" + std::to_string(i)),
            std::vector<std::string> {"--interface-check", "100"});
        node->send("discover " + identity(i));
        return node;
    }

    static std::string identity(int i) { return "node" + std::to_string(i) + " fp-" + std::to_string(i) + " 47820"; }
    static std::string device(const std::string &ip, int i)
    {
        return "DEVICE " + ip + " 47820 fp-" + std::to_string(i) + " node" + std::to_string(i);
    }

    // Node i announces until `listener` reports `line` at or after `from`. An announcement sent before the
    // other side listens on that interface is lost, as on a real network; the next one counts.
    static bool announceUntil(
        NodeProcess &announcer, int i, NodeProcess &listener, const std::string &line, std::size_t from = 0)
    {
        auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            announcer.send("announce " + identity(i));
            if (listener.waitLine(line, from, nullptr, 200ms))
                return true;
        }
        return false;
    }

    // The result of one announcement of node i, read after everything it printed so far.
    static std::string announceOnce(NodeProcess &node, int i)
    {
        std::size_t from = node.lineCount();
        node.send("announce " + identity(i));
        return node.waitLine("ANNOUNCED", from).value_or("no answer");
    }

    // A second cable between nodes 0 and 1 on a subnet of its own: lan1 on both sides, cableIp(0) and cableIp(1).
    static bool plugCable(NetLab &lab)
    {
        return run("ip -n " + lab.ns(0) + " link add lan1 type veth peer name lan1 netns " + lab.ns(1))
            && run("ip -n " + lab.ns(0) + " addr add " + cableIp(0) + "/24 dev lan1")
            && run("ip -n " + lab.ns(1) + " addr add " + cableIp(1) + "/24 dev lan1")
            && run("ip -n " + lab.ns(0) + " link set lan1 up") && run("ip -n " + lab.ns(1) + " link set lan1 up");
    }
    static bool unplugCable(NetLab &lab) { return run("ip -n " + lab.ns(0) + " link del lan1"); }
    static std::string cableIp(int i) { return "10.231.8." + std::to_string(i + 1); }

    TempDir state, files;
};

TEST_F(NamespaceTest, DevicesFindEachOtherBothWaysAndByScan)
{
    NetLab lab(3);
    ASSERT_TRUE(lab.ok());
    std::vector<std::unique_ptr<NodeProcess>> nodes;
    for (int i = 0; i < 3; ++i) {
        nodes.push_back(startNode(lab, i));
        nodes[i]->send("discover node" + std::to_string(i) + " fp-" + std::to_string(i) + " default");
    }
    auto knows = [&](int i, int j) {
        return nodes[i]
            ->waitLine("DEVICE " + lab.ip(j) + " 47820 fp-" + std::to_string(j) + " node", 0, nullptr, 0ms)
            .has_value();
    };
    auto allKnown = [&] {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != j && !knows(i, j))
                    return false;
        return true;
    };
    // One announcement per node would do once everyone listens; early ones may precede the listeners.
    for (int round = 0; round < 60 && !allKnown(); ++round) {
        nodes[round % 3]->send(
            "announce node" + std::to_string(round % 3) + " fp-" + std::to_string(round % 3) + " default");
        nodes[(round + 1) % 3]->waitLine("DEVICE", nodes[(round + 1) % 3]->lineCount(), nullptr, 200ms);
    }
    ASSERT_TRUE(allKnown()) << ::testing::PrintToString(nodes[0]->lines());

    nodes[2]->send("scan node2 fp-2 default");
    ASSERT_TRUE(nodes[2]->waitLine("SCAN_END ok"));
    EXPECT_TRUE(nodes[2]->waitLine("SCAN_DEVICE " + lab.ip(0) + " 47820 fp-0 node0", 0, nullptr, 0ms));
    EXPECT_TRUE(nodes[2]->waitLine("SCAN_DEVICE " + lab.ip(1) + " 47820 fp-1 node1", 0, nullptr, 0ms));
    EXPECT_FALSE(nodes[2]->waitLine("SCAN_DEVICE " + lab.ip(2), 0, nullptr, 0ms));
    for (auto &n : nodes)
        EXPECT_FALSE(n->waitLine("DISCOVERY_END", 0, nullptr, 0ms));
}

TEST_F(NamespaceTest, PushReportsCertificatesAndHonoursPins)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    auto a = startNode(lab, 0);
    auto b = startNode(lab, 1);
    auto content = patternBytes(4 * 1024 * 1024);
    writeFile(files / "clip.bin", content);

    a->send("send " + lab.ip(1) + " 47820 " + (files / "clip.bin").string() + " " + a->cert());
    auto refused = a->waitLine("SEND_DONE");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("error"), std::string::npos) << *refused;
    std::size_t at = 0;
    a->send("send " + lab.ip(1) + " 47820 " + (files / "clip.bin").string() + " " + b->cert());
    ASSERT_TRUE(a->waitLine("SEND_DONE", 0, &at));
    auto done = a->waitLine("SEND_DONE", at + 1);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, "SEND_DONE ok " + b->cert());

    auto received = b->waitLine("RECEIVED");
    ASSERT_TRUE(received);
    EXPECT_EQ(*received,
        "RECEIVED " + std::to_string(content.size()) + " " + a->cert() + " clip.bin "
            + (inbox(1) / "clip.bin").string());
    EXPECT_EQ(readFile(inbox(1) / "clip.bin"), content);
    EXPECT_EQ(b->lines().size(), 3u) << "one file only"; // READY, SERVING, RECEIVED
}

// A receiver killed after it stored a file but before its application recorded it: the sender must not count
// the file as delivered, so that it sends it again.
TEST_F(NamespaceTest, APushCountsAsDeliveredOnlyOnceTheReceiverRecordedIt)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    auto a = startNode(lab, 0);
    auto b = startNode(lab, 1, "hold");
    writeFile(files / "note.txt", "recorded?");

    a->send("send " + lab.ip(1) + " 47820 " + (files / "note.txt").string());
    ASSERT_TRUE(b->waitLine("RECEIVED"));
    b->kill();
    auto lost = a->waitLine("SEND_DONE");
    ASSERT_TRUE(lost);
    EXPECT_NE(lost->find("error"), std::string::npos) << *lost;

    // A receiver that does record the file confirms it, and only then does its sender hear "ok".
    b.reset();
    auto c = startNode(lab, 1, "hold");
    std::size_t from = a->lineCount();
    a->send("send " + lab.ip(1) + " 47820 " + (files / "note.txt").string());
    ASSERT_TRUE(c->waitLine("RECEIVED"));
    EXPECT_FALSE(a->waitLine("SEND_DONE", from, nullptr, 0ms));
    c->send("confirm");
    auto done = a->waitLine("SEND_DONE", from);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->substr(0, 12), "SEND_DONE ok") << *done;
}

TEST_F(NamespaceTest, InterruptedPushLeavesNoTrace)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    auto a = startNode(lab, 0);
    auto b = startNode(lab, 1);
    ASSERT_TRUE(lab.throttle(0, "16mbit"));
    writeFile(files / "long.bin", patternBytes(32 * 1024 * 1024));
    a->send("send " + lab.ip(1) + " 47820 " + (files / "long.bin").string());
    ASSERT_TRUE(waitProgress(*a, "SEND_PROGRESS ", 1024 * 1024)); // some bytes are on their way
    a->kill();
    EXPECT_TRUE(waitForFolder(inbox(1), {})) << ::testing::PrintToString(listDir(inbox(1)));
    EXPECT_FALSE(b->waitLine("RECEIVED", 0, nullptr, 0ms));
}

TEST_F(NamespaceTest, DownloadResumesAfterTheOfferingDeviceWentAway)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    auto a = startNode(lab, 0);
    auto b = startNode(lab, 1);
    auto content = patternBytes(24 * 1024 * 1024, 7);
    writeFile(files / "video.mp4", content);
    a->send("offer " + (files / "video.mp4").string());
    auto offerLine = a->waitLine("OFFER ");
    ASSERT_TRUE(offerLine);
    std::istringstream fields(offerLine->substr(6));
    std::string id, token, size, sha;
    fields >> id >> token >> size >> sha;
    EXPECT_EQ(sha, sha256Hex(content));
    auto save = files / "fetched.mp4";
    auto download = [&](const std::string &tok, const std::string &digest) {
        return "download " + lab.ip(0) + " 47820 " + id + " " + tok + " " + size + " " + digest + " " + save.string()
            + " " + a->cert();
    };

    // Wrong token and wrong digest: refused, nothing at the save path.
    std::size_t at = 0;
    b->send(download(std::string(64, '0'), sha));
    auto wrongToken = b->waitLine("DOWNLOAD_DONE", 0, &at);
    ASSERT_TRUE(wrongToken);
    EXPECT_NE(wrongToken->find("token rejected"), std::string::npos) << *wrongToken;
    b->send(download(token, std::string(64, 'a')));
    auto wrongDigest = b->waitLine("DOWNLOAD_DONE", at + 1, &at);
    ASSERT_TRUE(wrongDigest);
    EXPECT_NE(wrongDigest->find("SHA-256"), std::string::npos) << *wrongDigest;
    EXPECT_FALSE(fs::exists(save));

    // The offering device dies midway.
    ASSERT_TRUE(lab.throttle(0, "16mbit"));
    std::size_t from = b->lineCount();
    b->send(download(token, sha));
    ASSERT_TRUE(waitProgress(*b, "DOWNLOAD_PROGRESS ", 2 * 1024 * 1024, from));
    a->kill();
    auto cut = b->waitLine("DOWNLOAD_DONE", from, &at);
    ASSERT_TRUE(cut);
    EXPECT_NE(cut->find("error"), std::string::npos) << *cut;
    EXPECT_FALSE(fs::exists(save));
    auto kept = fs::file_size(save.string() + ".part");
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, content.size());

    // It comes back (same identity and offer list); the download picks up where it stopped.
    ASSERT_TRUE(lab.unthrottle(0));
    a = startNode(lab, 0);
    from = b->lineCount();
    b->send(download(token, sha));
    auto first = b->waitLine("DOWNLOAD_PROGRESS", from);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::stoull(first->substr(18)), kept);
    auto done = b->waitLine("DOWNLOAD_DONE", from);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, "DOWNLOAD_DONE ok " + a->cert());
    EXPECT_EQ(sha256Hex(readFile(save)), sha);
    EXPECT_FALSE(fs::exists(save.string() + ".part"));
}

TEST_F(NamespaceTest, FullDiskRefusesThePushAndKeepsNothing)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    auto a = startNode(lab, 0);
    auto small = files / "small-disk";
    fs::create_directories(small);
    NodeProcess b(lab.ns(1), NetLab::kIface, state / "node1", {"--tmpfs", small.string(), "1m"});
    ASSERT_FALSE(b.cert().empty()) << ::testing::PrintToString(b.lines());
    b.send("serve default " + small.string() + " node1 fp-1");
    ASSERT_TRUE(b.waitLine("SERVING"));

    writeFile(files / "too-big.bin", patternBytes(4 * 1024 * 1024));
    writeFile(files / "fits.txt", "fits");
    a->send("send " + lab.ip(1) + " 47820 " + (files / "too-big.bin").string());
    auto refused = a->waitLine("SEND_DONE");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("error"), std::string::npos) << *refused;
    std::size_t at = 0;
    b.send("ls " + small.string());
    auto listing = b.waitLine("LS", 0, &at);
    ASSERT_TRUE(listing);
    EXPECT_EQ(*listing, "LS ") << "a partial file was left behind" << ::testing::PrintToString(b.lines());
    EXPECT_FALSE(b.waitLine("RECEIVED", 0, nullptr, 0ms));

    // The space came back with the temporary file; a file that fits still arrives.
    std::size_t from = a->lineCount();
    a->send("send " + lab.ip(1) + " 47820 " + (files / "fits.txt").string());
    auto done = a->waitLine("SEND_DONE", from);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->substr(0, 12), "SEND_DONE ok") << *done;
    EXPECT_TRUE(b.waitLine("RECEIVED 4 "));
}

TEST_F(NamespaceTest, ReadOnlySaveFolderIsRefusedAtStart)
{
    NetLab lab(1);
    ASSERT_TRUE(lab.ok());
    auto readOnly = files / "read-only";
    fs::create_directories(readOnly);
    NodeProcess node(lab.ns(0), NetLab::kIface, state / "node0", {"--tmpfs", readOnly.string(), "ro:1m"});
    node.send("serve default " + readOnly.string() + " node0 fp-0");
    auto end = node.waitLine("SERVER_END");
    ASSERT_TRUE(end) << ::testing::PrintToString(node.lines());
    EXPECT_NE(end->find("not writable"), std::string::npos) << *end;
}

TEST_F(NamespaceTest, DiscoveryTakesUpAnInterfaceThatAppearsAndOutlivesOnesThatGo)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    // Node 0 starts with lan0 only; node 1 is reachable only over the cable plugged in afterwards.
    auto a = startDiscoverer(lab, 0, "lan0 lan1");
    ASSERT_EQ(announceOnce(*a, 0), "ANNOUNCED ok"); // its discovery runs by now (commands run in order)
    ASSERT_TRUE(plugCable(lab));
    auto b = startDiscoverer(lab, 1, "lan1");

    // Node 0 does not announce over the cable: node 1 can learn it only from its answers, sent over it.
    ASSERT_TRUE(announceUntil(*b, 1, *a, device(cableIp(1), 1))) << ::testing::PrintToString(a->lines());
    EXPECT_TRUE(b->waitLine(device(cableIp(0), 0))) << ::testing::PrintToString(b->lines());

    // Unplugged: node 0 keeps lan0; node 1 has nothing left and waits for the cable to come back.
    ASSERT_TRUE(unplugCable(lab));
    EXPECT_EQ(announceOnce(*a, 0), "ANNOUNCED ok");
    EXPECT_NE(announceOnce(*b, 1).find("ANNOUNCED error"), std::string::npos);

    // Plugged again (new interfaces with the same names): both take it up again.
    std::size_t fromA = a->lineCount(), fromB = b->lineCount();
    ASSERT_TRUE(plugCable(lab));
    ASSERT_TRUE(announceUntil(*b, 1, *a, device(cableIp(1), 1), fromA)) << ::testing::PrintToString(a->lines());
    EXPECT_TRUE(b->waitLine(device(cableIp(0), 0), fromB)) << ::testing::PrintToString(b->lines());
    for (auto *node : {a.get(), b.get()})
        EXPECT_FALSE(node->waitLine("DISCOVERY_END", 0, nullptr, 0ms)) << ::testing::PrintToString(node->lines());
}

TEST_F(NamespaceTest, DiscoveryFollowsTheAddressChangeOfItsOnlyInterface)
{
    NetLab lab(2);
    ASSERT_TRUE(lab.ok());
    auto a = startDiscoverer(lab, 0, NetLab::kIface);
    auto b = startDiscoverer(lab, 1, NetLab::kIface);
    ASSERT_TRUE(announceUntil(*b, 1, *a, device(lab.ip(1), 1)));
    ASSERT_TRUE(b->waitLine(device(lab.ip(0), 0)));

    // A new lease: for a moment node 0 has no address at all, and then another one.
    ASSERT_TRUE(run("ip -n " + lab.ns(0) + " addr flush dev " + NetLab::kIface));
    EXPECT_NE(announceOnce(*a, 0).find("ANNOUNCED error"), std::string::npos);
    const std::string moved = "10.231.7.11";
    ASSERT_TRUE(run("ip -n " + lab.ns(0) + " addr add " + moved + "/24 dev " + NetLab::kIface));

    // Node 0 hears node 1 again and answers from its new address; its own announcements leave from there too.
    std::size_t from = b->lineCount();
    ASSERT_TRUE(announceUntil(*b, 1, *b, device(moved, 0), from)) << ::testing::PrintToString(b->lines());
    from = b->lineCount();
    EXPECT_EQ(announceOnce(*a, 0), "ANNOUNCED ok");
    EXPECT_TRUE(b->waitLine(device(moved, 0), from)) << ::testing::PrintToString(b->lines());
    for (auto *node : {a.get(), b.get()})
        EXPECT_FALSE(node->waitLine("DISCOVERY_END", 0, nullptr, 0ms)) << ::testing::PrintToString(node->lines());
}

} // namespace
} // namespace kivo::native::test
