/*
 * Reads settings.json once, when the store is opened, and serves the record from memory from then
 * on. save() replaces the record in memory, then the file, and emits changed() last. Callers
 * change a setting by saving a full record, usually a copyWith() of the current one.
 */
#include "AppSettingsStore.h"

#include "platform/AppFolders.h"
#include "platform/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kivo::state {

namespace {

// An unopenable file, broken JSON and a wrongly typed member all give the same empty result, which
// open() turns into defaults.
std::optional<AppSettings> readSettingsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // With exceptions off, a syntax error gives a discarded value instead of throwing out of
    // open().
    const auto json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::nullopt;
    return AppSettings::fromJson(json);
}

} // namespace

AppSettingsStore::AppSettingsStore(QString filePath, AppSettings settings)
    : m_filePath(std::move(filePath)), m_settings(std::move(settings))
{ }

std::unique_ptr<AppSettingsStore> AppSettingsStore::open(const QString &folder)
{
    QString path = QDir(folder).filePath(u"settings.json"_s);
    // Earlier versions left it readable by everyone; it names the device and its owner.
    platform::makeFilePrivate(path);
    AppSettings settings = readSettingsFile(path).value_or(AppSettings {});
    return std::unique_ptr<AppSettingsStore>(new AppSettingsStore(std::move(path), std::move(settings)));
}

std::optional<QString> AppSettingsStore::save(const AppSettings &settings)
{
    m_settings = settings;

    // The folder is seen to at each save, since open() does not ask for it.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!platform::makePrivateFolder(folder))
        return u"cannot create the folder %1"_s.arg(folder);

    const std::string text = settings.toJson().dump(2);
    if (auto error
        = platform::replaceFile(m_filePath, QByteArray::fromStdString(text), platform::FileAccess::ownerOnly))
        return error;

    Q_EMIT changed();
    return std::nullopt;
}

} // namespace kivo::state
