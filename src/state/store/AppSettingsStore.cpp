#include "AppSettingsStore.h"

#include "platform/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace kivo::state {

namespace {

std::optional<AppSettings> readSettingsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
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

    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!platform::makePrivateFolder(folder))
        return u"cannot create the folder %1"_s.arg(folder);

    // A save file is written beside the target and renamed over it only when complete, so a
    // crash mid-write leaves the previous complete record in place.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return u"cannot write %1: %2"_s.arg(m_filePath, file.errorString());
    // The save file takes the umask's rights or those of the file it replaces; neither need be private.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const std::string text = settings.toJson().dump(2);
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        return u"cannot write %1: %2"_s.arg(m_filePath, file.errorString());

    Q_EMIT changed();
    return std::nullopt;
}

} // namespace kivo::state
