#include "platform/SingleInstance.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <future>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kivo::platform::InstanceRequest;
using kivo::platform::SingleInstance;

namespace {

std::unique_ptr<SingleInstance> owner(SingleInstance::Claim claim)
{
    auto *instance = std::get_if<std::unique_ptr<SingleInstance>>(&claim);
    return instance ? std::move(*instance) : nullptr;
}

// A later start claims from a thread of its own, as a second process would, while this thread's event loop lets
// the running instance answer.
SingleInstance::Claim claimBeside(const QString &folder, const InstanceRequest &request)
{
    auto later = std::async(std::launch::async, [&] { return SingleInstance::claim(folder, request); });
    while (later.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return later.get();
}

TEST(SingleInstance, LaterStartsHandTheirRequestOverAndTheFolderIsFreeAgainOnceTheOwnerEnds)
{
    kivo::test::TestFolder folder;
    auto first = owner(SingleInstance::claim(folder.path(), {}));
    ASSERT_TRUE(first);
    QSignalSpy requested(first.get(), &SingleInstance::requested);

    const InstanceRequest request {{u"/home/ana/plan 李.pdf"_s, u"/tmp/b.txt"_s}, true};
    EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(claimBeside(folder.path(), request)));
    // The instance answers after it has emitted the request, so it is there by now.
    ASSERT_EQ(requested.count(), 1);
    const auto got = requested.first().first().value<InstanceRequest>();
    EXPECT_EQ(got.files, request.files);
    EXPECT_TRUE(got.hidden);

    // A writer that sends no request, and one that sends garbage, change nothing for the next start.
    QLocalSocket silent;
    silent.connectToServer(SingleInstance::socketName(folder.path()));
    ASSERT_TRUE(silent.waitForConnected(1000));
    QLocalSocket garbage;
    garbage.connectToServer(SingleInstance::socketName(folder.path()));
    ASSERT_TRUE(garbage.waitForConnected(1000));
    garbage.write("not json\n");
    garbage.flush();
    EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(claimBeside(folder.path(), {})));

    first.reset();
    EXPECT_TRUE(owner(SingleInstance::claim(folder.path(), {})));
}

// What a crash leaves: the lock file of a process that is gone and the socket file it listened on.
TEST(SingleInstance, TheLockAndSocketOfADeadInstanceDoNotBlockTheNextStart)
{
    kivo::test::TestFolder folder;
    QProcess gone;
    gone.start(u"true"_s, {});
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    folder.write(u"kivo.lock"_s, QByteArray::number(pid) + "\nkivo\n\n");
    folder.write(u"kivo.socket"_s, "left behind");

    auto next = owner(SingleInstance::claim(folder.path(), {}));
    ASSERT_TRUE(next);
    EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(claimBeside(folder.path(), {})));
}

TEST(SingleInstance, ADeepFolderGetsAShortSocketName)
{
    const QString deep = u"/tmp/"_s + QString(150, u'd');
    EXPECT_LT(SingleInstance::socketName(deep).toUtf8().size(), 100);
    EXPECT_NE(SingleInstance::socketName(deep), SingleInstance::socketName(deep + u"2"_s));
    EXPECT_EQ(SingleInstance::socketName(u"/home/ana/.kivo"_s), u"/home/ana/.kivo/kivo.socket"_s);
}

} // namespace
