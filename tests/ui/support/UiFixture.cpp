/*
 * Builds a whole program instance for QML tests: the constructor seeds a settings file in a
 * temporary folder, opens the stores on it over the fake link, then stacks vault, client, account
 * and scopes on top. QML calls the seeding methods, which write to the stores or feed the fake
 * link, and the const methods read the outcome back from the same objects. All clock-dependent
 * work goes through `m_now`, which some methods swap for the length of one call. `provideScopes`
 * has to run before a page looks up its scopes, and `reset` brings one fixture back to a known
 * state between tests.
 */
#include "UiFixture.h"

#include "logic/ViewFormat.h"
#include "support/SoundStackLeaks.h"

#include "BootstrapScope.h"
#include "KitGlassConfig.h"
#include "models/ChatView.h"
#include "state/link/DeviceIdentity.h"
#include "state/onboarding/OnboardingController.h"

#include <QClipboard>
#include <QColor>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrlQuery>
#include <cmath>

#include <QCoroTask>

using namespace Qt::StringLiterals;

namespace kivo::test {

UiFixture::UiFixture(const QString &accountServer, QObject *parent) : QObject(parent)
{
    // The interface starts in English here; the language tests switch on purpose.
    QFile settings(QDir(m_dir.path()).filePath(u"settings.json"_s));
    // Written before `openStores` below runs on the same folder, so the stores find these values
    // instead of starting without a settings file.
    if (settings.open(QIODevice::WriteOnly))
        settings.write(R"({"deviceName": "Desk", "displayName": "Ada", "languageCode": "en"})");
    // Closing flushes the buffered text to disk; without it the stores could meet an empty file.
    settings.close();

    app::WiringOptions options;
    // The link wraps `m_native`, which is declared before `m_stores` and therefore outlives it.
    options.makeLink = [this](const QString &) { return std::make_unique<state::LanLink>(m_native); };
    // Read anew at each call, so a change of `m_now` takes effect at once in stores that are
    // already open.
    options.clock = [this] { return m_now != 0 ? m_now : QDateTime::currentMSecsSinceEpoch(); };
    m_stores = app::openStores({m_dir.path(), QDir(m_dir.path()).filePath(u"Documents"_s)}, options);

    // Without a session bus the vault finds no keychain and keeps a session, if any, in the temporary folder.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    auth::AccountConfig config;
    config.serverUrl = accountServer;
    config.anonKey = u"ui-fixture-anon-key"_s;
    config.appKey = u"ui-fixture-app-key"_s;
    config.downloadPageUrl = accountServer + u"/download"_s;
    // Each object takes the one before it, so the order is fixed: vault, client, controller,
    // scopes. The scopes get a raw pointer to the controller; the fixture remains its owner.
    m_vault = std::make_unique<auth::SessionVault>(m_dir.path());
    m_client = std::make_unique<auth::AccountClient>(config.accountServiceUrl(), config.anonKey, *m_vault);
    m_account = std::make_unique<auth::AuthController>(*m_client, config, m_dir.path());
    m_scopes = app::createScopes(m_stores, m_account.get());
}

// Members go in reverse order of declaration: after the scopes and the account come the stores,
// then the fake link, and the temporary folder last, so nothing loses its files while it is still
// alive.
UiFixture::~UiFixture() = default;

void UiFixture::provideScopes()
{
    m_scopes.provide();
    // Static, so one object serves all fixtures of the process and outlives each of them. The
    // constructor argument counts only on the first call; the lines below run again for each
    // fixture.
    static ui::BootstrapScope bootstrap(true);
    bootstrap.setReady(true);
    ui::BootstrapScope::provide(&bootstrap);
}

void UiFixture::setNow(double ms)
{
    // Fractions of a millisecond are cut off. Setting 0 hands the clock back to the system.
    m_now = std::int64_t(ms);
    Q_EMIT nowChanged();
}

// Ids cross into QML as doubles, because a JavaScript number is one; whole numbers stay exact up
// to 2^53.
double UiFixture::addChannel(const QString &name)
{
    // As the channel dialog does: the new channel is the one the window shows.
    const std::int64_t id = m_stores.chat->createChannel(name);
    m_scopes.chat->view().selectChannel(id);
    return double(id);
}

double UiFixture::sendTextAt(const QString &text, double atMs)
{
    // The store takes the time from the clock and not from an argument, so the clock is moved for
    // this one call. `m_now` is assigned directly, which keeps `nowChanged` quiet. An `atMs` of 0
    // means the present system time.
    const std::int64_t before = m_now;
    m_now = std::int64_t(atMs);
    const double id
        = double(m_stores.chat->addOutgoingText(m_scopes.chat->view().selectedChannelId().value_or(-1), text));
    m_now = before;
    // Views label days by the same clock: what they labelled while it stood at `atMs` is labelled again.
    m_scopes.chat->thread()->relabelDays();
    m_scopes.chat->favorites()->relabel();
    return id;
}

// The sender's fingerprint comes from the lower-cased name: "Mei" becomes "fp-mei". `receiveFile`
// builds it the same way, so a text and a file from one peer belong to one device, and a test that
// pairs this peer has to pass "fp-mei" to `pairDevice`.
double UiFixture::receiveText(const QString &channel, const QString &peer, const QString &text)
{
    return double(m_stores.chat->recordIncomingText(channel, peer, u"fp-"_s + peer.toLower(), text));
}

QString UiFixture::writeFile(const QString &relativePath, const QByteArray &content)
{
    const QString path = QDir(m_dir.path()).filePath(relativePath);
    // Missing parent folders are made first, since opening a file for writing does not create
    // them. An existing file of that name is replaced.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (out.open(QIODevice::WriteOnly))
        out.write(content);
    return path;
}

QString UiFixture::writeImage(const QString &relativePath, int width, int height, const QString &color)
{
    const QString path = QDir(m_dir.path()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(color));
    // No format is passed, so the suffix of `relativePath` chooses it: "a.png" gives a PNG.
    image.save(path);
    return path;
}

void UiFixture::copyPicture(int width, int height, const QString &color)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(color));
    QGuiApplication::clipboard()->setImage(picture);
}

void UiFixture::copyFiles(const QStringList &paths)
{
    // What file managers put there: the files' addresses, and their paths as text for programs without files.
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    data->setText(paths.join(u'\n'));
    // The clipboard takes ownership of `data`, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void UiFixture::copyText(const QString &text) { QGuiApplication::clipboard()->setText(text); }

// The size is read from disk, so the file has to exist first, for instance through `writeFile` or
// `writeImage`; a missing one would be recorded with size 0.
double UiFixture::receiveFile(const QString &channel, const QString &peer, const QString &path, bool burn)
{
    const state::IncomingFile from {burn, channel, peer, u"fp-"_s + peer.toLower()};
    return double(m_stores.chat->recordIncomingFile(QFileInfo(path).fileName(), path, QFileInfo(path).size(), from));
}

double UiFixture::pairDevice(const QString &fingerprint, const QString &name, bool syncEnabled)
{
    // The device record comes first: it yields the id that the sync switch needs, while the pin
    // goes by fingerprint. "fp-mei" gets the pin "cert-fp-mei".
    const std::int64_t id = m_stores.devices->upsert(fingerprint, name);
    m_stores.devices->pinCertificate(fingerprint, u"cert-"_s + fingerprint);
    m_stores.devices->setSyncEnabled(id, syncEnabled);
    return double(id);
}

void UiFixture::forgetPin(const QString &fingerprint) { m_stores.devices->pinCertificate(fingerprint, QString()); }

void UiFixture::announceProfile(const QString &fingerprint, const QString &alias)
{
    m_stores.devices->recordProfile(alias, std::nullopt, fingerprint);
}

void UiFixture::showNearby(
    const QString &fingerprint, const QString &alias, int host, const QString &deviceType, const QString &deviceModel)
{
    // `host` is the last number of the address: 7 gives 127.0.0.7. An empty type or model is
    // passed on as absent, not as an empty text.
    native::LanDevice device {
        .ip = "127.0.0." + std::to_string(host),
        .alias = alias.toStdString(),
        .version = "1.4.0",
        .port = 53317,
        .https = true,
        .fingerprint = fingerprint.toStdString(),
        .deviceModel = deviceModel.isEmpty() ? std::nullopt : std::optional(deviceModel.toStdString()),
        .deviceType = deviceType.isEmpty() ? std::nullopt : std::optional(deviceType.toStdString()),
    };
    m_native.discoveryDevice(device);
    // The link hands devices over through the event loop, and a paired one only after its probe.
    drainEvents();
}

void UiFixture::forgetNearby()
{
    const std::int64_t before = m_now;
    // One day ahead of the system clock, even when a test has fixed `m_now`, so that the sweep
    // finds each device silent for too long. The clock is put back before the events run.
    m_now = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
    m_stores.discovery->sweep();
    m_now = before;
    drainEvents();
}

// Goes straight to the pairing store without passing through the fake link, so the request is
// there when the call returns.
void UiFixture::receivePairRequest(const QString &fingerprint, const QString &alias, const QString &cert)
{
    m_stores.pairing->onPairRequest(alias, std::nullopt, fingerprint, u"127.0.0.9"_s, 53317, cert);
}

int UiFixture::requestAutomation(double channelId, const QString &client)
{
    QUrlQuery query;
    // Cast to an integer first: as a double, 1234567 would be written as "1.23457e+06".
    query.addQueryItem(u"channel_id"_s, QString::number(std::int64_t(channelId)));
    const state::HttpRequest request {"GET", u"/messages"_s, query, {}, client, u"127.0.0.1"_s};
    // `waitFor` runs an event loop until the answer is there, so QML and its timers go on working
    // during this call.
    return QCoro::waitFor(m_stores.api->handleRequest(request)).status;
}

QString UiFixture::makeFolder(const QString &relativePath)
{
    const QString path = QDir(m_dir.path()).filePath(relativePath);
    QDir().mkpath(path);
    return path;
}

QVariantMap UiFixture::storedSettings() const
{
    const state::AppSettings &stored = m_stores.settings->settings();
    // An unset `reduceEffects` becomes an invalid QVariant, which QML sees as undefined; this
    // keeps "not chosen" apart from false.
    return {{u"displayName"_s, stored.displayName}, {u"birthday"_s, stored.birthday},
        {u"deviceName"_s, stored.deviceName}, {u"avatarPath"_s, stored.avatarPath}, {u"avatarUrl"_s, stored.avatarUrl},
        {u"languageCode"_s, stored.languageCode}, {u"onboardingDone"_s, stored.onboardingDone},
        {u"reduceEffects"_s, stored.reduceEffects ? QVariant(*stored.reduceEffects) : QVariant()}};
}

void UiFixture::setAvatar(const QString &path, const QString &url)
{
    (void)m_stores.settings->save(m_stores.settings->settings().copyWith({.avatarPath = path, .avatarUrl = url}));
}

void UiFixture::setLanguage(const QString &code) { m_scopes.settings->setLanguageCode(code); }

void UiFixture::movePointer(QObject *item, double x, double y)
{
    // `item` serves only to find the window; anything that is no item, or is in no window, makes
    // the call do nothing.
    auto *quickItem = qobject_cast<QQuickItem *>(item);
    QQuickWindow *window = quickItem ? quickItem->window() : nullptr;
    if (!window)
        return;
    const QPointF local(x, y);
    QMouseEvent move(
        QEvent::MouseMove, local, local, window->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent and not posted, so the window has handled the move when the call returns.
    QCoreApplication::sendEvent(window, &move);
}

void UiFixture::setDisplayName(const QString &name)
{
    (void)m_stores.settings->save(m_stores.settings->settings().copyWith({.displayName = name}));
}

void UiFixture::reset()
{
    m_scopes.chat->view().clearFilters();
    m_scopes.chat->view().setSearch({});
    // Before the channels go: an answer is stored against its channel.
    while (const auto request = m_stores.api->pendingAuth())
        m_stores.api->resolveAuth(*request, false);
    // Loops over a copy, because deleting a channel changes the list being walked.
    for (const auto &channel : QList(m_stores.chat->channels()))
        m_stores.chat->deleteChannel(channel.id);
    // The channels took their watched folders along; the watches follow.
    m_stores.watchers->startWatchers();
    for (const auto &device : m_stores.devices->list())
        m_stores.devices->revoke(device.id);
    // Ends because each declined request makes way for the next one.
    while (const auto request = m_stores.pairing->current())
        m_stores.pairing->decline(*request);
    // One instance serves the whole process, so a choice left here would reach the tests of later
    // fixtures.
    ui::KitGlassConfig::instance()->setReduceEffects(false);
    (void)m_stores.settings->save(m_stores.settings->settings().copyWith({.displayName = u"Ada"_s,
        .birthday = QString(),
        .avatarPath = QString(),
        .avatarUrl = QString(),
        .deviceName = u"Desk"_s,
        .languageCode = u"en"_s,
        .onboardingDone = false,
        .reduceEffects = false,
        .syncGuideSeen = false,
        .reviewGuideSeen = false}));
    // The first-run guide as at a fresh start of the program: not started.
    m_scopes.onboardingGuide->restart();
    m_now = 0;
    forgetNearby();
    // Comes after `forgetNearby`, so pushes recorded while it drained the events go too. Their
    // callbacks are dropped without being called, and the switch set by `holdPushes` stays as it
    // is.
    m_native.pushes.clear();
}

// Reads the store and not the view, so an active search or filter hides nothing. Without a
// selected channel the list is empty.
QVariantList UiFixture::storedMessages() const
{
    QVariantList list;
    const auto selected = m_scopes.chat->view().selectedChannelId();
    if (!selected)
        return list;
    for (const auto &m : m_stores.chat->messagesForChannel(*selected)) {
        list.append(QVariantMap {{u"kind"_s, ui::kindName(m.kind)}, {u"body"_s, m.body}, {u"outgoing"_s, m.outgoing},
            {u"burnAfterRead"_s, m.burnAfterRead}, {u"id"_s, double(m.id)}});
    }
    return list;
}

bool UiFixture::fileExists(const QString &path) const { return QFileInfo(path).isFile(); }

bool UiFixture::isPaired(const QString &fingerprint) const { return m_stores.devices->isPaired(fingerprint); }

QString UiFixture::pinnedCertificate(const QString &fingerprint) const
{
    return m_stores.devices->pinnedCertificate(fingerprint);
}

QString UiFixture::hostAlias() const { return state::kivoDeviceAlias(QString()); }

void UiFixture::progressPushes(double fraction)
{
    for (const FakeNativeLink::Push &push : m_native.pushes) {
        if (!push.progress)
            continue;
        // Progress is counted in bytes of the file on disk: half of 2001 bytes is 1000.5, reported
        // as 1001.
        const auto total = std::uint64_t(QFileInfo(QString::fromStdString(push.path)).size());
        push.progress(
            native::SendEvent {std::uint64_t(std::llround(double(total) * fraction)), total, false, std::nullopt, {}});
    }
}

void UiFixture::finishPushes(const QString &error)
{
    // A push's end may start the next one, which is held in its turn: the ends are taken first.
    std::vector<native::EndCallback> ends;
    for (FakeNativeLink::Push &push : m_native.pushes) {
        // Emptying `finish` makes sure that each push ends once, however often this is called. The
        // entry itself stays, so `pushes` still lists it.
        if (push.finish)
            ends.push_back(std::exchange(push.finish, nullptr));
        // An ended push must report no further progress; `progressPushes` skips entries without
        // this callback.
        push.progress = nullptr;
    }
    for (const native::EndCallback &end : ends)
        end(error.isEmpty() ? std::nullopt : std::optional(error.toStdString()));
}

QVariantList UiFixture::pushes() const
{
    QVariantList list;
    for (const FakeNativeLink::Push &push : m_native.pushes) {
        list.append(QVariantMap {{u"host"_s, QString::fromStdString(push.host)}, {u"port"_s, int(push.port)},
            {u"path"_s, QString::fromStdString(push.path)}, {u"pin"_s, QString::fromStdString(push.pin)}});
    }
    return list;
}

} // namespace kivo::test
