// The link's operating-system layer, held to one contract by both of its halves: this file runs against the
// POSIX half in the Linux build and against the Windows half under Wine. What the rest of the link relies on:
// nothing replaced where it asks not to, exclusive locks, positioned I/O, private files, UTF-8 names (every
// test's folder has a Chinese name), interfaces and the socket calls Asio does not wrap.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <thread>
#include <utility>

#include "PortableSupport.h"
#include "Util.h"
#include "os/Files.h"
#include "os/Net.h"

namespace kivo::native::portable {
namespace {

using namespace std::chrono_literals;

TEST(OsFiles, NothingIsEverReplacedWhereTheLinkAsksNotTo)
{
    TempDir dir;
    writeFile(dir / "已有.txt", "old");
    fs::create_directory(dir / "文件夹");

    // A taken name may belong to a file or to a folder, and both must be refused with the same
    // code.
    for (const char *taken : {"已有.txt", "文件夹"}) {
        SCOPED_TRACE(taken);
        // Cleared first so that the EEXIST checked below comes from this call and not from an
        // earlier one.
        errno = 0;
        EXPECT_EQ(os::createNew(dir / taken, os::Access::shared), os::kNoFile);
        EXPECT_EQ(errno, EEXIST);

        writeFile(dir / "新的.txt", "new");
        errno = 0;
        EXPECT_FALSE(os::renameNoReplace(dir / "新的.txt", dir / taken));
        EXPECT_EQ(errno, EEXIST);
        // A refused rename must also leave its source alone, or the caller would lose the file it
        // was trying to name.
        EXPECT_EQ(readFile(dir / "新的.txt"), "new");
    }
    EXPECT_EQ(readFile(dir / "已有.txt"), "old");
    // A rename that treated the folder as a destination to move into would have left a file inside
    // it.
    EXPECT_TRUE(fs::is_empty(dir / "文件夹"));

    // The source is still there from the refused renames above. With a free name the same call has
    // to work.
    ASSERT_TRUE(os::renameNoReplace(dir / "新的.txt", dir / "空位.txt"));
    // listNames sorts by UTF-8 bytes, which follow code point order: U+5DF2, U+6587, U+7A7A.
    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string> {"已有.txt", "文件夹", "空位.txt"}));
    EXPECT_EQ(readFile(dir / "空位.txt"), "new");

    // The counterpart that does replace, shown on the very file the loop above protected.
    ASSERT_TRUE(os::renameReplacing(dir / "空位.txt", dir / "已有.txt"));
    EXPECT_EQ(readFile(dir / "已有.txt"), "new");
}

TEST(OsFiles, LinksAreNeitherFollowedNorReplaced)
{
    TempDir dir;
    writeFile(dir / "受害者.txt", "keep");
    // The first link points at a name that does not exist, the second at a real file. Both kinds
    // are needed, so failing to make either one skips the test.
    if (!makeSymlink(dir / "无处", dir / "悬空") || !makeSymlink(dir / "受害者.txt", dir / "链接.part"))
        GTEST_SKIP() << "no symbolic link could be made here (Windows refuses without developer mode, Wine "
                        "only pretends to make one)";

    // Looking through the dangling link would find nothing and take its name for free. The link
    // itself occupies the name, hence EEXIST for both.
    for (const char *link : {"悬空", "链接.part"}) {
        SCOPED_TRACE(link);
        errno = 0;
        EXPECT_EQ(os::createNew(dir / link, os::Access::shared), os::kNoFile);
        EXPECT_EQ(errno, EEXIST);
        writeFile(dir / "新的.txt", "new");
        errno = 0;
        EXPECT_FALSE(os::renameNoReplace(dir / "新的.txt", dir / link));
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_FALSE(fs::exists(dir / "无处")) << "a link's target must not be created through it";

    errno = 0;
    EXPECT_EQ(os::openOrCreateNoFollow(dir / "链接.part"), os::kNoFile) << "a download would write through it";
    // ELOOP is what POSIX systems report when an open that must not follow links meets one, and
    // the Windows half has to give the same code.
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(readFile(dir / "受害者.txt"), "keep");
}

TEST(OsFiles, PartFilesResumeWhereTheyEnded)
{
    TempDir dir;
    char buf[16] = {};
    {
        Handle part(os::openOrCreateNoFollow(dir / "下载.part"));
        ASSERT_NE(part.fd, os::kNoFile);
        // Covers bytes 6 to 10 of an empty file, which makes it 11 bytes long with a gap at 0 to
        // 5.
        ASSERT_EQ(os::writeAllAt(part.fd, "world", 5, 6), 0) << "written past the end, as a resumed download does";
        EXPECT_EQ(os::readAt(part.fd, buf, 6, 0), 6);
        EXPECT_EQ(std::string(buf, 6), std::string(6, '\0')) << "the gap before it reads as zeros";
        // Fills the gap, so the file now reads "hello world".
        ASSERT_EQ(os::writeAllAt(part.fd, "hello ", 6, 0), 0);
        ASSERT_TRUE(os::flushData(part.fd));

        // The early write-back works on a duplicate that outlives the download's own handle.
        Handle copy(os::duplicate(part.fd));
        ASSERT_NE(copy.fd, os::kNoFile);
        // The exchange leaves kNoFile in the wrapper, so its destructor does not close the same
        // handle a second time.
        os::closeFile(std::exchange(part.fd, os::kNoFile));
        os::startWriteback(copy.fd, 0, 11);
        // The duplicate must still be writable after the original is closed. This byte goes right
        // after the first 11 and makes the size 12, which is checked after reopening.
        ASSERT_EQ(os::writeAllAt(copy.fd, "!", 1, 11), 0);
    }
    Handle part(os::openOrCreateNoFollow(dir / "下载.part")); // opened again: nothing is lost
    ASSERT_NE(part.fd, os::kNoFile);
    auto st = os::stamp(part.fd);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->regular);
    EXPECT_EQ(st->size, 12u);

    EXPECT_EQ(os::readAt(part.fd, buf, 5, 6), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    // The end of the file is reported as a count of 0 and not as an error, and the same holds for
    // an offset well past it.
    EXPECT_EQ(os::readAt(part.fd, buf, sizeof buf, 12), 0) << "at the end";
    EXPECT_EQ(os::readAt(part.fd, buf, sizeof buf, 40), 0) << "past the end";
    // Of 12 bytes, those from offset 8 on are 8, 9, 10 and 11, so a request for 16 returns 4.
    EXPECT_EQ(os::readAt(part.fd, buf, sizeof buf, 8), 4) << "short read at the end";
    EXPECT_EQ(std::string(buf, 4), "rld!");

    ASSERT_TRUE(os::truncate(part.fd, 5));
    EXPECT_EQ(os::stamp(part.fd)->size, 5u);
    EXPECT_EQ(readFile(dir / "下载.part"), "hello");

    // Truncates while `part` still has the file open, so on Windows the first handle's sharing
    // mode must allow it.
    Handle again(os::createOrTruncate(dir / "下载.part", os::Access::shared));
    ASSERT_NE(again.fd, os::kNoFile);
    EXPECT_EQ(os::stamp(again.fd)->size, 0u);

    // A folder is never offered or sent: Linux opens it and says it is no file, Windows does not open it.
    Handle folder(os::openForReading(dir.path()));
#ifdef _WIN32
    EXPECT_EQ(folder.fd, os::kNoFile);
#else
    ASSERT_NE(folder.fd, os::kNoFile);
    EXPECT_FALSE(os::stamp(folder.fd)->regular);
#endif
}

TEST(OsFiles, OffsetsBeyondFourGibibytesKeepTheirHighBits)
{
    TempDir dir;
    Handle big(os::openOrCreateNoFollow(dir / "大文件.bin"));
    ASSERT_NE(big.fd, os::kNoFile);
    // Without a sparse file, the write below could make the file system store more than four
    // gibibytes of zeros.
    if (!makeSparse(big.fd))
        GTEST_SKIP() << "this file system cannot leave a gap of four gibibytes unstored";

    // A write whose offset lost its upper half would land at 5, where only zeros may be.
    constexpr std::uint64_t far = (std::uint64_t(1) << 32) + 5;
    ASSERT_EQ(os::writeAllAt(big.fd, "tail", 4, far), 0);
    // Filled with ones so that the zeros expected next must have come from the file and not from
    // the buffer's initial state.
    char buf[4] = {1, 1, 1, 1};
    EXPECT_EQ(os::readAt(big.fd, buf, 4, 5), 4);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    EXPECT_EQ(os::readAt(big.fd, buf, 4, far), 4);
    EXPECT_EQ(std::string(buf, 4), "tail");
    EXPECT_EQ(os::stamp(big.fd)->size, far + 4);
    EXPECT_TRUE(os::truncate(big.fd, 0));
}

TEST(OsFiles, ALockedPartFileTurnsAwayASecondWriterButNotReaders)
{
    TempDir dir;
    // Two separate opens of one path, as two downloads to the same target would make them.
    Handle first(os::openOrCreateNoFollow(dir / "下载.part"));
    Handle second(os::openOrCreateNoFollow(dir / "下载.part"));
    ASSERT_NE(first.fd, os::kNoFile);
    ASSERT_NE(second.fd, os::kNoFile);
    ASSERT_TRUE(os::tryLock(first.fd));
    errno = 0;
    EXPECT_FALSE(os::tryLock(second.fd));
    EXPECT_EQ(errno, EWOULDBLOCK);

    // The holder writes and anyone reads: the lock guards the name, not the bytes.
    ASSERT_EQ(os::writeAllAt(first.fd, "abc", 3, 0), 0);
    char buf[3] = {};
    // The handle that was just refused the lock can still read what the holder wrote.
    EXPECT_EQ(os::readAt(second.fd, buf, 3, 0), 3);
    Handle reader(os::openForReading(dir / "下载.part"));
    ASSERT_NE(reader.fd, os::kNoFile);
    EXPECT_EQ(os::readAt(reader.fd, buf, 3, 0), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");

    // Closing is the only release this test uses. The exchange keeps the destructor from closing
    // the handle again.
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
        // True only if the lock was won and the flag was already set. A lock that let both in
        // could run this line before the main thread sets the flag, and the test would then fail.
        sawRelease = mine != os::kNoFile && released.load();
        os::closeFile(mine);
    });
    released = true; // set before the release: a second holder that got in early would not see it
    os::closeFile(held);
    // The thread holds references to locals and writes sawRelease, so it has to finish before the
    // result is read.
    second.join();
    EXPECT_TRUE(sawRelease);
}

// Private files for the link's keys and lists, and a private identity folder.
class OsPrivateFiles : public ::testing::Test {
protected:
    // Reaches privacy by three routes: a file created private, a file opened with createOrTruncate
    // as private, and an ordinary file and folder that are loosened and then made private. The
    // inner block closes its handles before the tests open the files again.
    void SetUp() override
    {
        {
            Handle made(os::createNew(created, os::Access::ownerOnly));
            Handle remade(os::createOrTruncate(truncated, os::Access::ownerOnly));
            for (auto *file : {&made, &remade}) {
                ASSERT_NE(file->fd, os::kNoFile);
                ASSERT_EQ(os::writeAllAt(file->fd, "secret", 6, 0), 0);
            }
        }
        writeFile(loose, "loose");
        fs::create_directory(folder);
        writeFile(folder / os::pathFromUtf8("里面.txt"), "inside");
        // Others are let in on purpose, so that makePrivate has something to take away whatever
        // the umask was.
        fs::permissions(loose, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
        fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        // Must be taken before makePrivate, because it records what the check says about an open
        // file.
        looseFaultsBefore = privacyFaults(loose);
        ASSERT_TRUE(os::makePrivate(loose));
        ASSERT_TRUE(os::makePrivate(folder));
    }

    TempDir dir;
    // These initialisers use dir, so dir has to stay declared above them.
    fs::path created = dir / "密钥", truncated = dir / "列表", loose = dir / "松散.txt", folder = dir / "文件夹";
    std::string looseFaultsBefore;
};

TEST_F(OsPrivateFiles, OnlyTheOwnerMayOpenThem)
{
    if (const char *why = privacyUncheckable())
        GTEST_SKIP() << why;
    // Shows that the check can find faults at all. Without it, an empty result below would prove
    // nothing.
    EXPECT_NE(looseFaultsBefore, "") << "the check must see a file that others may read";
    for (auto &path : {created, truncated, loose, folder}) {
        SCOPED_TRACE(os::pathToUtf8(path.filename()));
        EXPECT_EQ(privacyFaults(path), "");
    }
#ifndef _WIN32
    EXPECT_EQ(fs::status(created).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(loose).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A folder also needs the execute bit, since its owner could not enter it with 0600.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
#endif
}

TEST_F(OsPrivateFiles, TheOwnerKeepsEveryUseOfThem)
{
    EXPECT_EQ(readFile(created), "secret");
    EXPECT_EQ(readFile(truncated), "secret");
    EXPECT_EQ(readFile(loose), "loose");
    Handle rewritten(os::createOrTruncate(created, os::Access::ownerOnly));
    ASSERT_NE(rewritten.fd, os::kNoFile);
    EXPECT_EQ(os::writeAllAt(rewritten.fd, "new", 3, 0), 0);
    // The file held the six bytes "secret". Without truncation, three new bytes over it would read
    // "newret".
    EXPECT_EQ(readFile(created), "new");

    EXPECT_EQ(listNames(folder), std::vector<std::string> {"里面.txt"});
    EXPECT_EQ(readFile(folder / os::pathFromUtf8("里面.txt")), "inside");
    // Being private must not stop the owner from adding, renaming or deleting entries in the
    // folder.
    Handle added(os::createNew(folder / os::pathFromUtf8("新的.txt"), os::Access::shared));
    ASSERT_NE(added.fd, os::kNoFile);
    EXPECT_EQ(os::writeAllAt(added.fd, "added", 5, 0), 0);
    EXPECT_EQ(readFile(folder / os::pathFromUtf8("新的.txt")), "added");
    EXPECT_TRUE(os::renameNoReplace(folder / os::pathFromUtf8("里面.txt"), folder / os::pathFromUtf8("改名.txt")));
    EXPECT_TRUE(os::removeFile(folder / os::pathFromUtf8("改名.txt")));
}

TEST(OsFiles, Utf8NamesRoundTripThroughPaths)
{
    TempDir dir;
    // Mixes three-byte, two-byte and one-byte UTF-8 characters with a space.
    const std::string name = "文件 café.txt";
    auto path = dir.path() / os::pathFromUtf8(name);
    {
        Handle file(os::createNew(path, os::Access::shared));
        ASSERT_NE(file.fd, os::kNoFile);
    }
    EXPECT_EQ(os::pathToUtf8(path.filename()), name);
    // Reads the name back from the directory, so a change made while storing it shows up too, not
    // only one in the two conversions.
    EXPECT_EQ(os::pathToUtf8(fs::directory_iterator(dir.path())->path().filename()), name);
    EXPECT_EQ(os::pathFromUtf8(os::pathToUtf8(path)), path);
    ASSERT_TRUE(os::renameNoReplace(path, dir / "文档.txt"));
    EXPECT_EQ(listNames(dir.path()), std::vector<std::string> {"文档.txt"});
}

TEST(OsFiles, EveryCodeTheLayerReportsReadsAsText)
{
    // EAGAIN is left out because on Linux it is the same number as EWOULDBLOCK and would break the
    // count of distinct texts below.
    const int codes[] = {EEXIST, ENOENT, EACCES, EWOULDBLOCK, ENOSPC, ENOMEM, EINVAL, EROFS, ELOOP, EIO, EPIPE,
        ECONNRESET, ECONNABORTED, ENOTCONN, EINTR};
    std::set<std::string> texts;
    for (int code : codes) {
        auto text = os::errorText(code);
        EXPECT_FALSE(text.empty()) << code;
        // C libraries answer a code they do not know with a text such as "Unknown error", which is
        // not empty but tells the user nothing.
        EXPECT_EQ(text.find("Unknown"), std::string::npos) << code << ": " << text;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(codes)) << "two codes read the same";
}

TEST(OsNet, InterfacesListLoopbackWithItsAddressAndFlags)
{
    auto all = os::listInterfaces();
    // Addresses are in host byte order, so 0x7f000001 is 127.0.0.1. The address is compared as
    // well because a loopback interface can carry more than one.
    auto lo = std::find_if(all.begin(), all.end(), [](auto &i) { return i.loopback && i.address == 0x7f000001u; });
    ASSERT_NE(lo, all.end());
#ifndef _WIN32
    EXPECT_EQ(lo->name, "lo");
#endif
    EXPECT_EQ(lo->netmask, 0xff000000u);
    EXPECT_TRUE(lo->up);
    for (auto &i : all) {
        SCOPED_TRACE(i.name);
        EXPECT_FALSE(i.name.empty());
        EXPECT_NE(i.index, 0u);
        EXPECT_EQ(~i.netmask & (~i.netmask + 1), 0u) << "a contiguous mask";
    }

    // Named as KIVO_LAN_INTERFACES names it.
    auto scoped = util::interfacesInScope(lo->name);
    ASSERT_EQ(scoped.size(), 1u);
    EXPECT_EQ(scoped[0].index, lo->index) << "memberships are made by index";
    EXPECT_EQ(util::ipv4ToString(scoped[0].address), "127.0.0.1");
    // All four bytes differ, so writing them out in the wrong order would show.
    EXPECT_EQ(util::ipv4ToString(0xc0a80aff), "192.168.10.255");
}

TEST(OsNet, GroupMembershipIsPerInterfaceIndex)
{
    Socket socket = udpSocket();
    ASSERT_TRUE(socket.valid());
    auto all = os::listInterfaces();
    auto lo = std::find_if(all.begin(), all.end(), [](auto &i) { return i.loopback && i.address == 0x7f000001u; });
    ASSERT_NE(lo, all.end());
    constexpr std::uint32_t group = 0xe00000fb; // 224.0.0.251
    // The four calls build on each other: join, join again, leave, leave again. Zero means
    // success, and the two repeats must fail because the membership is already in the state asked
    // for.
    EXPECT_EQ(os::setGroupMembership(socket.get(), true, group, lo->index), 0);
    EXPECT_NE(os::setGroupMembership(socket.get(), true, group, lo->index), 0) << "joined already";
    EXPECT_EQ(os::setGroupMembership(socket.get(), false, group, lo->index), 0);
    EXPECT_NE(os::setGroupMembership(socket.get(), false, group, lo->index), 0) << "left already";
    EXPECT_NE(os::setGroupMembership(socket.get(), true, group, 0x7fffffff), 0) << "no such interface";
}

TEST(OsNet, SocketCallsReportNotReadyAndAGonePeerWithoutASignal)
{
    auto [mine, peer] = connectedPair();
    char buf[4];
    errno = 0;
    EXPECT_EQ(os::receiveSome(mine.get(), buf, sizeof buf), -1);
    // POSIX lets these two names stand for different numbers, so either is accepted.
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    EXPECT_EQ(os::sendSome(peer.get(), "ping", 4), 4);
    ASSERT_TRUE(waitReadable(mine.get(), 30s));
    EXPECT_EQ(os::receiveSome(mine.get(), buf, sizeof buf), 4);

    // This closes with a reset instead of an orderly end, which is what lets the sends below fail
    // from the first attempt.
    peer.reset();
    ASSERT_TRUE(waitReadable(mine.get(), 30s)) << "the reset arrives";
    // Systems differ in which of these they report for a lost connection, and callers have to
    // treat them alike.
    auto gone = [](int err) { return err == EPIPE || err == ECONNRESET || err == ECONNABORTED; };
    errno = 0;
    // On Linux this receive also takes the pending reset error off the socket, which is why the
    // sends below can be expected to report EPIPE.
    std::int64_t n = os::receiveSome(mine.get(), buf, sizeof buf);
    EXPECT_TRUE(n == 0 || (n == -1 && gone(errno))) << n << ": " << std::strerror(errno);
    // Linux raises SIGPIPE on a send after the reset unless asked not to; that would end this process here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        errno = 0;
        EXPECT_EQ(os::sendSome(mine.get(), "gone", 4), -1);
        EXPECT_TRUE(gone(errno)) << std::strerror(errno);
#ifndef _WIN32
        EXPECT_EQ(errno, EPIPE) << "the error that comes with SIGPIPE";
#endif
    }
}

} // namespace
} // namespace kivo::native::portable
