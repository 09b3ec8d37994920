// This device's key pair and certificate: made once, kept private, reused, never silently replaced.
#include <sys/stat.h>

#include "TestSupport.h"

namespace kivo::native::test {
namespace {

unsigned modeOf(const fs::path &p)
{
    struct stat st { };
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(Identity, CreatedOncePrivateAndReusedOnLaterStarts)
{
    TempDir root;
    auto dir = root / "state" / "link";
    std::string first;
    {
        auto link = loopbackLink(dir);
        first = link->certificateSha256();
    }
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(modeOf(dir / "device-key.pem"), 0600u);
    EXPECT_EQ(modeOf(dir), 0700u);

    ::chmod((dir / "device-key.pem").c_str(), 0644); // loosened by someone else
    EXPECT_EQ(loopbackLink(dir)->certificateSha256(), first);
    EXPECT_EQ(modeOf(dir / "device-key.pem"), 0600u);

    TempDir other;
    EXPECT_NE(loopbackLink(other.path())->certificateSha256(), first);
}

TEST(Identity, DamagedOrIncompleteIdentityIsAnErrorAndLeftAlone)
{
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> damage;
    } cases[] = {
        {"garbled key",
            [](const fs::path &d) { writeFile(d / "device-key.pem", "-----BEGIN PRIVATE KEY-----\nxx\n"); }},
        // The certificate is published last, so one without its key was published and may be pinned.
        {"missing key", [](const fs::path &d) { fs::remove(d / "device-key.pem"); }},
        {"key of another device",
            [](const fs::path &d) {
                TempDir other;
                loopbackLink(other.path());
                fs::copy_file(other / "device-key.pem", d / "device-key.pem", fs::copy_options::overwrite_existing);
            }},
    };
    for (auto &c : cases) {
        TempDir dir;
        loopbackLink(dir.path());
        c.damage(dir.path());
        auto keyBefore = fs::exists(dir / "device-key.pem") ? readFile(dir / "device-key.pem") : "";
        EXPECT_THROW(loopbackLink(dir.path()), LinkError) << c.what;
        EXPECT_EQ(fs::exists(dir / "device-key.pem") ? readFile(dir / "device-key.pem") : "", keyBefore) << c.what;
    }
}

// What a crash while the first start writes the identity can leave behind. None of it was ever presented to a
// peer (the certificate is the last thing written), so the next start makes a fresh identity and keeps it.
TEST(Identity, CrashWhileCreatingIsRecoveredOnTheNextStart)
{
    struct Case {
        const char *what;
        std::function<void(const fs::path &dir, const fs::path &made)> leave;
    } cases[] = {
        {"key written, certificate not yet",
            [](const fs::path &d, const fs::path &made) {
                fs::copy_file(made / "device-key.pem", d / "device-key.pem");
            }},
        {"key written, certificate half written",
            [](const fs::path &d, const fs::path &made) {
                fs::copy_file(made / "device-key.pem", d / "device-key.pem");
                writeFile(d / "device-cert.pem.tmp-0a1b2c3d", readFile(made / "device-cert.pem").substr(0, 40));
            }},
        {"key half written",
            [](const fs::path &d, const fs::path &made) {
                writeFile(d / "device-key.pem.tmp-0a1b2c3d", readFile(made / "device-key.pem").substr(0, 40));
            }},
    };
    for (auto &c : cases) {
        TempDir made, dir;
        loopbackLink(made.path());
        c.leave(dir.path(), made.path());
        std::string digest;
        EXPECT_NO_THROW(digest = loopbackLink(dir.path())->certificateSha256()) << c.what;
        if (digest.empty())
            continue;
        for (const auto &name : listDir(dir.path()))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << c.what << ": " << name << " left behind";
        EXPECT_EQ(modeOf(dir / "device-key.pem"), 0600u) << c.what;
        EXPECT_EQ(loopbackLink(dir.path())->certificateSha256(), digest) << c.what;
    }
}

} // namespace
} // namespace kivo::native::test
