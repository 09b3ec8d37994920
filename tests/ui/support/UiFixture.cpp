#include "UiFixture.h"

#include "logic/ViewFormat.h"

#include "BootstrapScope.h"
#include "L10nScope.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace kivo::test {

UiFixture::UiFixture(QObject *parent) : QObject(parent)
{
    m_link = std::make_unique<state::LanLink>(m_native);
    m_store = state::ChatStore::open(
        m_dir.path(), [this] { return m_now != 0 ? m_now : QDateTime::currentMSecsSinceEpoch(); });
    m_settings = state::AppSettingsStore::open(m_dir.path());
    // The interface starts in English here; the language tests switch on purpose.
    (void)m_settings->save(m_settings->settings().copyWith({.displayName = u"Ada"_s, .languageCode = u"en"_s}));
    const state::LanIdentity me {u"Desk"_s, u"fp-me"_s, u"Linux PC"_s, 47820, false};
    m_discovery = std::make_unique<state::DiscoveryController>(*m_link, me);
    m_outbox = std::make_unique<state::OutboxController>(
        *m_discovery, *m_link, [this](const QString &fp) { return m_store->pinnedCertificate(fp); });
    m_send = std::make_unique<state::SendActions>(*m_store, *m_discovery, *m_outbox, *m_link);
    m_settingsScope = std::make_unique<ui::SettingsScope>(*m_settings);
    m_chat = std::make_unique<ui::ChatScope>(*m_store, *m_send, *m_outbox, m_settingsScope.get());

    const auto followLanguage
        = [this] { m_l10n.setLocale(l10n::AppL10n::localeForLanguageCode(m_settings->settings().languageCode)); };
    followLanguage();
    connect(m_settings.get(), &state::AppSettingsStore::changed, this, followLanguage);
}

UiFixture::~UiFixture() = default;

void UiFixture::provideScopes()
{
    ui::ChatScope::provide(m_chat.get());
    ui::SettingsScope::provide(m_settingsScope.get());
    ui::L10nScope::provide(&m_l10n);
    static ui::BootstrapScope bootstrap(true);
    bootstrap.setReady();
    ui::BootstrapScope::provide(&bootstrap);
}

void UiFixture::setNow(double ms)
{
    m_now = std::int64_t(ms);
    Q_EMIT nowChanged();
}

double UiFixture::addChannel(const QString &name) { return double(m_store->createChannel(name)); }

double UiFixture::sendTextAt(const QString &text, double atMs)
{
    const std::int64_t before = m_now;
    m_now = std::int64_t(atMs);
    const double id = double(m_store->sendText(text));
    m_now = before;
    return id;
}

double UiFixture::receiveText(const QString &channel, const QString &peer, const QString &text)
{
    return double(m_store->recordIncomingText(channel, peer, u"fp-"_s + peer.toLower(), text));
}

QString UiFixture::writeFile(const QString &relativePath, const QByteArray &content)
{
    const QString path = QDir(m_dir.path()).filePath(relativePath);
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
    image.save(path);
    return path;
}

double UiFixture::receiveFile(const QString &channel, const QString &peer, const QString &path, bool burn)
{
    const state::IncomingFile from {burn, channel, peer, u"fp-"_s + peer.toLower()};
    return double(m_store->recordIncomingFile(QFileInfo(path).fileName(), path, QFileInfo(path).size(), from));
}

double UiFixture::pairDevice(const QString &fingerprint, const QString &name, bool syncEnabled)
{
    const std::int64_t id = m_store->upsertPairedDevice(fingerprint, name);
    m_store->setDeviceSyncEnabled(id, syncEnabled);
    return double(id);
}

void UiFixture::setLanguage(const QString &code) { m_settingsScope->setLanguageCode(code); }

void UiFixture::setDisplayName(const QString &name)
{
    (void)m_settings->save(m_settings->settings().copyWith({.displayName = name}));
}

void UiFixture::reset()
{
    m_store->clearFilters();
    m_store->setSearch({});
    for (const auto &channel : QList(m_store->channels()))
        m_store->deleteChannel(channel.id);
    for (const auto &device : m_store->pairedDevices())
        m_store->revokeDevice(device.id);
    (void)m_settings->save(m_settings->settings().copyWith(
        {.displayName = u"Ada"_s, .languageCode = u"en"_s, .syncGuideSeen = false, .reviewGuideSeen = false}));
    m_now = 0;
}

QVariantList UiFixture::storedMessages() const
{
    QVariantList list;
    const auto selected = m_store->selectedChannelId();
    if (!selected)
        return list;
    for (const auto &m : m_store->messagesForChannel(*selected)) {
        list.append(QVariantMap {{u"kind"_s, ui::kindName(m.kind)}, {u"body"_s, m.body}, {u"outgoing"_s, m.outgoing},
            {u"burnAfterRead"_s, m.burnAfterRead}, {u"id"_s, double(m.id)}});
    }
    return list;
}

bool UiFixture::fileExists(const QString &path) const { return QFileInfo(path).isFile(); }

} // namespace kivo::test
