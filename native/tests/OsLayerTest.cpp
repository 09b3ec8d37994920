// The link's operating-system layer, through the interface the Windows build implements too: what the rest
// of the link relies on (no replacing renames, exclusive locks, positioned I/O, private files, interfaces).
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "TestSupport.h"
#include "Util.h"
#include "os/Files.h"
#include "os/Net.h"

namespace kivo::native::test {
namespace {

// Closes a handle the test opened, whatever the assertions do.
struct Handle {
    explicit Handle(os::FileHandle h) : fd(h) { }
    ~Handle()
    {
        if (fd != os::kNoFile)
            os::closeFile(fd);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    os::FileHandle fd;
};

unsigned modeOf(const fs::path &p)
{
    struct stat st { };
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(OsFiles, NothingIsEverReplacedWhereTheLinkAsksNotTo)
{
    TempDir dir;
    writeFile(dir / "taken", "old");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    for (const char *name : {"taken", "dangling"}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(os::createNew(dir / name, os::Access::shared), os::kNoFile);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a link's target must not be created through it";

    writeFile(dir / "new", "new");
    errno = 0;
    EXPECT_FALSE(os::renameNoReplace(dir / "new", dir / "taken"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(dir / "taken"), "old");
    EXPECT_EQ(readFile(dir / "new"), "new");

    ASSERT_TRUE(os::renameNoReplace(dir / "new", dir / "free"));
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(readFile(dir / "free"), "new");

    ASSERT_TRUE(os::renameReplacing(dir / "free", dir / "taken"));
    EXPECT_EQ(readFile(dir / "taken"), "new");
}

TEST(OsFiles, PartFilesRefuseLinksAndResumeWhereTheyEnded)
{
    TempDir dir;
    writeFile(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "link.part");
    errno = 0;
    EXPECT_EQ(os::openOrCreateNoFollow(dir / "link.part"), os::kNoFile);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(readFile(dir / "victim"), "keep");

    {
        Handle part(os::openOrCreateNoFollow(dir / "a.part"));
        ASSERT_NE(part.fd, os::kNoFile);
        ASSERT_EQ(os::writeAllAt(part.fd, "world", 5, 6), 0) << "written past the end, as a resumed download does";
        ASSERT_EQ(os::writeAllAt(part.fd, "hello ", 6, 0), 0);
        ASSERT_TRUE(os::flushData(part.fd));
    }
    Handle part(os::openOrCreateNoFollow(dir / "a.part")); // opened again: nothing is lost
    auto st = os::stamp(part.fd);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->regular);
    EXPECT_EQ(st->size, 11u);

    char buf[16] = {};
    EXPECT_EQ(os::readAt(part.fd, buf, 5, 6), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(os::readAt(part.fd, buf, sizeof buf, 11), 0) << "at the end";
    EXPECT_EQ(os::readAt(part.fd, buf, sizeof buf, 8), 3) << "short read at the end";

    ASSERT_TRUE(os::truncate(part.fd, 5));
    EXPECT_EQ(os::stamp(part.fd)->size, 5u);
    EXPECT_EQ(readFile(dir / "a.part"), "hello");

    Handle folder(os::openForReading(dir.path()));
    ASSERT_NE(folder.fd, os::kNoFile);
    EXPECT_FALSE(os::stamp(folder.fd)->regular) << "a folder is never offered or sent";
}

TEST(OsFiles, ALockedPartFileTurnsAwayASecondWriterButNotReaders)
{
    TempDir dir;
    Handle first(os::openOrCreateNoFollow(dir / "x.part"));
    Handle second(os::openOrCreateNoFollow(dir / "x.part"));
    ASSERT_NE(first.fd, os::kNoFile);
    ASSERT_NE(second.fd, os::kNoFile);
    ASSERT_TRUE(os::tryLock(first.fd));
    errno = 0;
    EXPECT_FALSE(os::tryLock(second.fd));
    EXPECT_EQ(errno, EWOULDBLOCK);

    // The holder writes and anyone reads: the lock guards the name, not the bytes.
    ASSERT_EQ(os::writeAllAt(first.fd, "abc", 3, 0), 0);
    char buf[3] = {};
    EXPECT_EQ(os::readAt(second.fd, buf, 3, 0), 3);
    Handle reader(os::openForReading(dir / "x.part"));
    EXPECT_EQ(os::readAt(reader.fd, buf, 3, 0), 3);

    os::closeFile(std::exchange(first.fd, os::kNoFile));
    EXPECT_TRUE(os::tryLock(second.fd)) << "released when its holder closes";
}

TEST(OsFiles, AFolderLockMakesTheSecondStartWaitForTheFirst)
{
    TempDir dir;
    os::FileHandle held = os::lockFolder(dir.path());
    ASSERT_NE(held, os::kNoFile);
    std::atomic<bool> released {false};
    std::atomic<bool> sawRelease {false};
    std::thread second([&] {
        os::FileHandle mine = os::lockFolder(dir.path());
        sawRelease = released.load();
        os::closeFile(mine);
    });
    released = true; // set before the release: a second holder that got in early would not see it
    os::closeFile(held);
    second.join();
    EXPECT_TRUE(sawRelease);
}

TEST(OsFiles, PrivateMeansTheOwnerAlone)
{
    TempDir dir;
    Handle key(os::createNew(dir / "key", os::Access::ownerOnly));
    ASSERT_NE(key.fd, os::kNoFile);
    EXPECT_EQ(modeOf(dir / "key"), 0600u);

    writeFile(dir / "loose", "x");
    fs::create_directory(dir / "folder");
    ::chmod((dir / "loose").c_str(), 0664);
    ::chmod((dir / "folder").c_str(), 0775);
    ASSERT_TRUE(os::makePrivate(dir / "loose"));
    ASSERT_TRUE(os::makePrivate(dir / "folder"));
    EXPECT_EQ(modeOf(dir / "loose"), 0600u);
    EXPECT_EQ(modeOf(dir / "folder"), 0700u);
}

TEST(OsFiles, Utf8NamesRoundTripThroughPaths)
{
    TempDir dir;
    const std::string name = "\xe6\x96\x87\xe4\xbb\xb6 caf\xc3\xa9.txt"; // 文件 café.txt
    auto path = dir.path() / os::pathFromUtf8(name);
    Handle file(os::createNew(path, os::Access::shared));
    ASSERT_NE(file.fd, os::kNoFile);
    EXPECT_EQ(os::pathToUtf8(path.filename()), name);
    EXPECT_EQ(os::pathToUtf8(fs::directory_iterator(dir.path())->path().filename()), name);
}

TEST(OsNet, InterfacesListTheirIpv4AddressesAndFlags)
{
    auto all = os::listInterfaces();
    ASSERT_FALSE(all.empty());
    auto lo = std::find_if(all.begin(), all.end(), [](auto &i) { return i.name == "lo"; });
    ASSERT_NE(lo, all.end());
    EXPECT_EQ(lo->address, 0x7f000001u);
    EXPECT_EQ(lo->netmask, 0xff000000u);
    EXPECT_TRUE(lo->up);
    EXPECT_TRUE(lo->loopback);
    for (auto &i : all) {
        SCOPED_TRACE(i.name);
        EXPECT_FALSE(i.name.empty());
        EXPECT_NE(i.index, 0u);
        EXPECT_EQ(~i.netmask & (~i.netmask + 1), 0u) << "a contiguous mask";
    }

    auto scoped = util::interfacesInScope(std::string("lo"));
    ASSERT_EQ(scoped.size(), 1u);
    EXPECT_EQ(scoped[0].index, lo->index) << "memberships are made by index";
    EXPECT_EQ(util::ipv4ToString(scoped[0].address), "127.0.0.1");
    EXPECT_EQ(util::ipv4ToString(0xc0a80aff), "192.168.10.255");
}

TEST(OsNet, GroupMembershipIsPerInterfaceIndex)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    auto lo = util::interfacesInScope(std::string("lo")).at(0);
    constexpr std::uint32_t group = 0xe00000fb; // 224.0.0.251
    EXPECT_EQ(os::setGroupMembership(fd, true, group, lo.index), 0);
    EXPECT_EQ(os::setGroupMembership(fd, false, group, lo.index), 0);
    EXPECT_NE(os::setGroupMembership(fd, false, group, lo.index), 0) << "left already";
    EXPECT_NE(os::setGroupMembership(fd, true, group, 0x7fffffff), 0) << "no such interface";
    ::close(fd);
}

TEST(OsNet, SocketCallsReportNotReadyAndAGonePeerWithoutASignal)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    char buf[4];
    errno = 0;
    EXPECT_EQ(os::receiveSome(pair[0], buf, sizeof buf), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    EXPECT_EQ(os::sendSome(pair[1], "ping", 4), 4);
    EXPECT_EQ(os::receiveSome(pair[0], buf, sizeof buf), 4);

    ::close(pair[1]);
    errno = 0;
    EXPECT_EQ(os::sendSome(pair[0], "gone", 4), -1) << "SIGPIPE would have ended the test process here";
    EXPECT_EQ(errno, EPIPE);
    ::close(pair[0]);
}

} // namespace
} // namespace kivo::native::test
