// The small file a payload travels in: private to this user, and never pushed unless written whole.

#include "state/link/PeerSender.h"
#include "support/FakeNativeLink.h"
#include "support/TestFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;

namespace {

// Writes past `bytes` fail as they would on a full disk, until this goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN); // the write reports the failure instead
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = SIG_DFL;
};

class PayloadFile : public testing::Test {
protected:
    kivo::test::TestFolder temp; // the temporary folder payload files are written to
    kivo::test::FakeNativeLink fake;
    LanLink link {fake};
    const LanIdentity me {u"Desk"_s, u"fp-me"_s, u"Windows PC"_s, 47820, false};
    const std::optional<QByteArray> previousTmp
        = qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;

    void SetUp() override { qputenv("TMPDIR", QFile::encodeName(temp.path())); }
    void TearDown() override { previousTmp ? qputenv("TMPDIR", *previousTmp) : qunsetenv("TMPDIR"); }

    SendResult send(const QByteArray &payload)
    {
        const PeerSender sender(link, me, LanDevice {.ip = u"10.1.0.2"_s, .port = 47820}, {});
        return QCoro::waitFor(sender.sendPayload(payload));
    }
    QStringList leftovers() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(PayloadFile, IsPrivateAndPushedWhole)
{
    const mode_t previousMask = ::umask(022); // the usual one, under which a plain new file is readable by all
    unsigned mode = 0;
    fake.pushOutcome = [&](const kivo::test::FakeNativeLink::Push &push) -> std::optional<std::string> {
        struct stat st { };
        ::stat(push.path.c_str(), &st);
        mode = st.st_mode & 0777;
        return std::nullopt;
    };
    const QByteArray payload(3000, 'p');
    const SendResult result = send(payload);
    ::umask(previousMask);

    EXPECT_TRUE(result.ok());
    ASSERT_EQ(fake.pushes.size(), 1u);
    EXPECT_EQ(fake.pushes[0].content, payload);
    EXPECT_EQ(mode, 0600u) << "payloads hold offer tokens";
    EXPECT_EQ(leftovers(), QStringList());
}

// The disk fills while the payload is written: a small payload fails only when the file is flushed at
// close, a large one in the write itself. Either way the send fails and nothing truncated goes out.
TEST_F(PayloadFile, WriteFailureFailsTheSendAndPushesNothing)
{
    for (const qsizetype size : {qsizetype(8 * 1024), qsizetype(256 * 1024)}) {
        SendResult result;
        {
            const FileSizeLimit full(4096);
            result = send(QByteArray(size, '['));
        }
        EXPECT_FALSE(result.ok()) << size;
        EXPECT_TRUE(fake.pushes.empty()) << size << " bytes pushed as " << fake.pushes.front().content.size();
        EXPECT_EQ(leftovers(), QStringList()) << size;
        fake.pushes.clear();
    }
}

} // namespace
