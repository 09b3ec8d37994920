// The offer store: files hashed and registered under a random id and a secret token, kept across restarts in
// a private list that holds no usable secret. Runs in the Linux build and, under Wine, in the Windows build;
// serving offers over the link is OfferTest's.
#include <atomic>
#include <chrono>
#include <stdexcept>

#include "Offers.h"
#include "PortableSupport.h"
#include "Util.h"

namespace kivo::native::portable {
namespace {

// Long enough that no offer expires while a test runs; the expiry test passes zero seconds
// instead.
constexpr std::chrono::seconds kDay {24 * 3600};

// Each test gets a fresh folder that holds both the offered files and the list, so a listing of
// that one folder shows whatever either of them left behind.
class OfferStoreTest : public ::testing::Test {
protected:
    // Writes the file before preparing it, because prepare reads it from disk. The returned
    // OfferInfo must be kept: the token in it cannot be read back from the list.
    OfferInfo offer(OfferRegistry &store, const std::string &name, const std::string &content)
    {
        writeFile(dir / name, content);
        return store.prepare(dir / name, stop);
    }

    TempDir dir;
    // Must stay declared after dir, which its initializer uses.
    fs::path list = dir / "offers.list";
    std::atomic<bool> stop {false};
};

TEST_F(OfferStoreTest, PrepareHashesTheWholeFileAndIssuesFreshSecrets)
{
    OfferRegistry store(list, kDay);
    auto a = offer(store, "报告.txt", "abc");
    // The published SHA-256 test value for "abc", so this check does not depend on the project's
    // own hash code.
    EXPECT_EQ(a.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(a.size, 3u);
    EXPECT_EQ(a.detail, "报告.txt");
    EXPECT_TRUE(util::isHex(a.id, 32));
    EXPECT_GE(a.token.size(), 64u); // 256 bits
    // The same name and content again: id and token must not be derived from the file.
    auto b = offer(store, "报告.txt", "abc");
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.token, b.token);

    // Read in several pieces, hashed as one.
    std::string content(3 * 1024 * 1024 + 7, '\0');
    // The size is no multiple of a power-of-two buffer, so the last read is short. Adding i / 4096
    // makes neighbouring blocks differ: byte 0 is 0, while byte 4096 is 28672 + 1, which is 1
    // modulo 256.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 4096);
    util::Sha256 whole;
    whole.update(content.data(), content.size());
    auto big = offer(store, "大文件.bin", content);
    EXPECT_EQ(big.size, content.size());
    EXPECT_EQ(big.sha256, whole.finishHex());
}

TEST_F(OfferStoreTest, AnOfferIsFoundOnlyWithItsOwnToken)
{
    OfferRegistry store(list, kDay);
    auto a = offer(store, "甲.txt", "first");
    auto b = offer(store, "乙.txt", "second");
    auto changed = a.token;
    // Picks a replacement that surely differs, even when the token already starts with 'a'; the
    // length stays the same.
    changed[0] = changed[0] == 'a' ? 'b' : 'a';
    // The second and last rows use tokens that are valid for some offer, so a match on the token
    // alone, without its id, would fail here.
    struct Case {
        const char *what;
        std::string id, token;
        bool found;
    } cases[] = {
        {"its own token", a.id, a.token, true},
        {"another offer's token", a.id, b.token, false},
        {"one character changed", a.id, changed, false},
        {"no token", a.id, "", false},
        {"unknown id", std::string(32, 'f'), a.token, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto record = store.find(c.id, c.token);
        ASSERT_EQ(record.has_value(), c.found);
        if (!record)
            continue;
        EXPECT_EQ(record->file, fs::absolute(dir / "甲.txt"));
        EXPECT_EQ(record->size, 5u);
        EXPECT_EQ(record->sha256, a.sha256);
    }
}

TEST_F(OfferStoreTest, OffersOutliveARestartInAPrivateListWithoutTheirTokens)
{
    OfferInfo kept;
    {
        // The inner scope destroys this registry before the next one opens, so the offer can reach
        // it only through the list file.
        OfferRegistry store(list, kDay);
        kept = offer(store, "视频 片段.mkv", "frames");
    }
    OfferRegistry restarted(list, kDay);
    auto record = restarted.find(kept.id, kept.token);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->file, fs::absolute(dir / "视频 片段.mkv")) << "a non-ASCII path survives the list";
    EXPECT_EQ(record->sha256, kept.sha256);

    EXPECT_EQ(readFile(list).find(kept.token), std::string::npos) << "secret on disk";
    // An exact comparison: a temporary file left beside the list would add a name and fail it.
    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string> {"offers.list", "视频 片段.mkv"}))
        << "nothing left of the rewrite";
}

TEST_F(OfferStoreTest, TheListIsPrivate)
{
    if (const char *why = privacyUncheckable())
        GTEST_SKIP() << why;
    OfferRegistry store(list, kDay);
    offer(store, "私.txt", "mine");
    EXPECT_EQ(privacyFaults(list), "");
}

TEST_F(OfferStoreTest, ExpiredOffersAreRefusedAndDroppedFromTheList)
{
    // With a lifetime of zero an offer has expired by the time it is looked up, so the test needs
    // no sleep.
    OfferRegistry store(list, std::chrono::seconds(0));
    auto old = offer(store, "旧.txt", "old");
    EXPECT_FALSE(store.find(old.id, old.token));
    // Preparing another offer rewrites the list, and that is when the expired one is dropped. The
    // new entry is still written, although find would refuse it too.
    auto next = offer(store, "新.txt", "new");
    auto text = readFile(list);
    EXPECT_EQ(text.find(old.id), std::string::npos) << "kept on disk after it expired";
    EXPECT_NE(text.find(next.id), std::string::npos);
    OfferRegistry restarted(list, std::chrono::seconds(0));
    EXPECT_FALSE(restarted.find(next.id, next.token));
}

TEST_F(OfferStoreTest, ADamagedListKeepsItsGoodLines)
{
    OfferInfo good;
    {
        OfferRegistry store(list, kDay);
        good = offer(store, "好.txt", "good");
    }
    std::string text = readFile(list);
    // The bad lines follow the good one and fail differently: one has no fields, one has an id
    // that is not hexadecimal, and one has a path with an invalid percent escape.
    writeFile(list,
        text + "garbage\n" + std::string(32, 'z') + ' ' + std::string(64, '0') + " x 1 2 3 %2Fa\n"
            + std::string(32, 'a') + ' ' + std::string(64, '0') + " x 1 2 3 %zz\n");
    OfferRegistry damaged(list, kDay);
    EXPECT_TRUE(damaged.find(good.id, good.token));

    // Keeps everything from the first newline on, so only the header line changes and the refusal
    // cannot come from the records.
    auto body = text.substr(text.find('\n'));
    writeFile(list, "kivo-offers 1" + body);
    OfferRegistry foreign(list, kDay);
    EXPECT_FALSE(foreign.find(good.id, good.token)) << "a list of another format is not read";
}

TEST_F(OfferStoreTest, WhatCannotBeHashedIsRefusedAndNotListed)
{
    OfferRegistry store(list, kDay);
    fs::create_directory(dir / "文件夹");
    writeFile(dir / "停.txt", "stopped");
    struct Case {
        const char *what;
        fs::path file;
        bool stopped;
    } cases[] = {
        {"missing", dir / "不存在.txt", false},
        {"a folder", dir / "文件夹", false},
        {"stopped", dir / "停.txt", true},
    };
    // The file of the "stopped" row exists and is readable, so only the flag can make prepare
    // throw there.
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        stop = c.stopped;
        try {
            store.prepare(c.file, stop);
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "offered";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(os::pathToUtf8(c.file.filename())), std::string::npos) << e.what();
        }
    }
    // Neither opening a registry nor a failed prepare may create the list.
    EXPECT_FALSE(fs::exists(list));
}

} // namespace
} // namespace kivo::native::portable
