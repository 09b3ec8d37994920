/*
 * Gives each test a working set of LAN controllers built around one FakeNativeLink, one folder and
 * one clock the test can set. A test plays the other device through helpers such as hear() and
 * receive(), which report to the fake and then drain events, and afterwards it looks at the store
 * or the controllers. pairPhone() decides whether the default certificate belongs to a known
 * device. LogCapture and Gate stand apart from the fixture: one collects log lines, the other
 * holds a coroutine until the test resumes it.
 */
#pragma once

// The LAN controllers over a real store, against a link library that records instead of sending: the fixture the
// link controllers' tests share.

#include "data/Sqlite.h"
#include "state/link/DiscoveryController.h"
#include "state/link/DownloadController.h"
#include "state/link/OutboxController.h"
#include "state/link/PairedDevices.h"
#include "state/link/PairingController.h"
#include "state/link/TransferMonitor.h"
#include "state/link/TransferServerController.h"
#include "state/store/AppSettingsStore.h"
#include "state/store/ChatStore.h"
#include "support/FakeNativeLink.h"
#include "support/TestFolder.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <QTest>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kivo::test {

using namespace Qt::StringLiterals;
using namespace kivo::state;
namespace native = kivo::native;

inline const QString phone = u"fp-phone"_s;
// receive() uses this certificate by default, and pairPhone() pins it to the fingerprint above.
inline const std::string phoneCert = "cert-phone";

inline native::LanDevice device(
    const std::string &fingerprint, const std::string &ip, const std::string &alias = "Phone")
{
    // The values go by position, and LanDevice takes the address before the alias while this
    // function takes the fingerprint first. Swapped strings would still compile.
    return native::LanDevice {ip, alias, "2.1", 47820, true, fingerprint, std::nullopt, std::nullopt, false};
}

// What the application logs under its own categories while this exists, as "<category> <level>: <text>".
class LogCapture {
public:
    // The handler is installed while members are still being built, but s_current is set only in
    // the body, so handle() cannot reach m_lines before it exists.
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { s_current = this; }
    ~LogCapture()
    {
        // Cleared first, so a message that comes before the old handler is back does not reach an
        // object on its way out.
        s_current = nullptr;
        qInstallMessageHandler(m_previous);
    }
    const std::vector<std::string> &lines() const { return m_lines; }

private:
    // Qt takes a plain function pointer, so the object is found through the one static s_current:
    // keep a single capture alive at a time.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const std::string category = context.category ? context.category : "";
        if (s_current && category.starts_with("kivo.")) {
            // Whatever is not debug, info or warning counts as critical, fatal messages included.
            // A warning "x" under "kivo.a" becomes "kivo.a warning: x".
            const char *level = type == QtDebugMsg ? "debug"
                : type == QtInfoMsg                ? "info"
                : type == QtWarningMsg             ? "warning"
                                                   : "critical";
            s_current->m_lines.push_back(category + ' ' + level + ": " + message.toStdString());
        }
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous;
    std::vector<std::string> m_lines;
};

// A wait that ends when the test opens it.
class Gate {
public:
    // What a coroutine awaits; it may be copied on the way, so it refers to the gate.
    struct Wait {
        Gate *gate;
        bool await_ready() const noexcept { return false; }
        // There is room for one waiter; a second wait before open() would replace the first
        // handle.
        void await_suspend(std::coroutine_handle<> waiter) const noexcept { gate->m_waiter = waiter; }
        void await_resume() const noexcept { }
    };
    Wait wait() { return {this}; }
    void open()
    {
        ASSERT_TRUE(m_waiter) << "nothing waits";
        // The handle is cleared before the coroutine resumes, so a coroutine that waits on the
        // gate again at once keeps its new place.
        std::exchange(m_waiter, nullptr).resume();
    }

private:
    std::coroutine_handle<> m_waiter;
};

// Turns the gate into a task for callers that need one. The gate is held by reference and must
// outlive the task.
inline QCoro::Task<> passThrough(Gate &gate) { co_await gate.wait(); }

// The members are built in the order they are declared, and later ones take references to earlier
// ones, so that order must be kept.
class LinkControllers : public testing::Test {
protected:
    // The clock lambdas read this field on each call, so assigning to it moves time for the store,
    // discovery, pairing and the server together.
    std::int64_t now = 1'800'000'000'000;
    kivo::test::TestFolder folder;
    kivo::test::FakeNativeLink fake;
    LanLink link {fake};
    TestStore opened {folder.path(), [this] { return now; }};
    ChatStore *store = opened.store.get();
    std::unique_ptr<AppSettingsStore> settings = AppSettingsStore::open(folder.path());
    PairedDevices devices {*opened.db};
    LanIdentity me {u"Desk"_s, u"fp-me"_s, u"Windows PC"_s, 47820, false};
    DiscoveryController discovery {link, me, [this] { return now; },
        [this](const QString &fingerprint) { return devices.pairingPin(fingerprint); }};
    std::vector<std::chrono::milliseconds> delays;
    PairingController pairing {devices, discovery, *settings, link, folder.path(),
        [this](std::chrono::milliseconds d) -> QCoro::Task<> {
            // Notes the requested delay and finishes without waiting, so a test checks the lengths
            // and loses no time.
            delays.push_back(d);
            co_return;
        },
        [this] { return now; }};
    std::unique_ptr<TransferServerController> server = TransferServerController::create(
        *settings, *store, devices, pairing, link, folder.file(u"Received"_s), [this] { return now; });
    TransferMonitor transfers;
    DownloadController downloads {*store, devices, discovery, link, folder.file(u"Received"_s), transfers};

    void SetUp() override
    {
        discovery.start();
        server->start();
        drainEvents();
    }
    void hear(const std::string &fingerprint, const std::string &ip = "10.1.0.2")
    {
        fake.discoveryDevice(device(fingerprint, ip));
        drainEvents();
    }
    void pairPhone()
    {
        devices.upsert(phone, u"Phone"_s);
        devices.pinCertificate(phone, QString::fromStdString(phoneCert));
    }
    // A file pushed to this device, as the receiving server reports it.
    void receive(const QString &name, const QByteArray &content, const std::string &cert = phoneCert,
        std::optional<std::string> itemId = std::nullopt)
    {
        // The file is on disk before it is reported, in the same folder the server and the
        // downloads were given.
        const QString path = folder.write(u"Received/"_s + name, content);
        fake.receive(native::ReceivedFile {
            path.toStdString(), name.toStdString(), std::uint64_t(content.size()), std::nullopt, cert, itemId});
        drainEvents();
    }
    void receivePayload(const QByteArray &json, const std::string &cert = phoneCert)
    {
        receive(ChatStore::textTransferFileName(), json, cert);
    }
    // Every message of every channel, in the order they were stored.
    QList<Message> allMessages()
    {
        QList<Message> all;
        for (const Channel &channel : store->channels())
            all.append(store->messagesForChannel(channel.id));
        // Messages are gathered channel by channel; sorting by id merges them, so ids 1, 3 and 2
        // from two channels come out as 1, 2, 3.
        std::sort(all.begin(), all.end(), [](const Message &a, const Message &b) { return a.id < b.id; });
        return all;
    }
    QStringList fingerprints()
    {
        QStringList out;
        for (const LanDevice &d : discovery.devices())
            out.append(d.fingerprint);
        return out;
    }
};

} // namespace kivo::test
