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
        {"missing certificate", [](const fs::path &d) { fs::remove(d / "device-cert.pem"); }},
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

} // namespace
} // namespace kivo::native::test
