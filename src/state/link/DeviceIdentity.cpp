/*
 * Gives this device a lasting id and a presentable name, and moves avatar pictures between files
 * and Base64. ensureLanIdentity() ties the first part together: it takes the id from the settings,
 * else from the id file, else a random one, writes it back to both places, and derives the alias
 * from the cleaned device name or host name. The avatar functions are independent of it and report
 * failure as an empty optional.
 */
#include "DeviceIdentity.h"

#include "platform/AppFolders.h"
#include "state/store/AppSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace kivo::state {

namespace {

const QString deviceIdFileName = u"device_id.txt"_s;

// The fingerprint becomes a file name, so everything but ASCII letters, digits, hyphen and
// underscore is replaced. Separators and dots cannot lead out of the avatar folder: "ab/../c"
// becomes "ab____c".
QString fileSafeFingerprint(const QString &fingerprint)
{
    QString safe = fingerprint;
    for (QChar &c : safe) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'-' || c == u'_';
        if (!allowed)
            c = u'_';
    }
    return safe;
}

} // namespace

QString normalizeDeviceDisplayName(const QString &name)
{
    QString cleaned = name;
    for (QChar &c : cleaned) {
        // Replaced by a blank rather than removed, so that words on either side stay apart:
        // "My<br>PC" becomes "My br PC" once simplified() has merged the blanks.
        if (c.unicode() <= 0x1F || c.unicode() == 0x7F || c == u'<' || c == u'>')
            c = u' ';
    }
    cleaned = cleaned.simplified();
    if (cleaned.size() > maxAliasLength) {
        cleaned.truncate(maxAliasLength);
        // The cut can fall right after a blank between two words, which would leave it at the end.
        while (!cleaned.isEmpty() && cleaned.back().isSpace())
            cleaned.chop(1);
    }
    return cleaned;
}

bool usableHostName(const QString &name)
{
    static const QRegularExpression generatedPhoneName(
        u"^android[-_][0-9a-f]+$"_s, QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = name.trimmed();
    // The pattern is anchored at both ends, so "android-3fa9" is refused but "android-tv" is
    // accepted, as t and v are not hexadecimal digits.
    return !trimmed.isEmpty() && trimmed.compare(u"localhost"_s, Qt::CaseInsensitive) != 0
        && !generatedPhoneName.match(trimmed).hasMatch();
}

QString kivoDeviceAlias(const QString &deviceName, const QString &hostName)
{
    // Preference runs from the chosen name to the host name to the fixed fallback. Each is tested
    // after cleaning, since a name of control characters alone ends up blank, so the alias is
    // never empty.
    const QString normalized = normalizeDeviceDisplayName(deviceName);
    if (!normalized.isEmpty())
        return normalized;
    if (usableHostName(hostName)) {
        const QString host = normalizeDeviceDisplayName(hostName.trimmed());
        if (!host.isEmpty())
            return host;
    }
    return fallbackAlias;
}

QString kivoDeviceAlias(const QString &deviceName) { return kivoDeviceAlias(deviceName, QSysInfo::machineHostName()); }

QString randomFingerprint()
{
    // Eight 32-bit words are 32 bytes, and each byte becomes two hexadecimal digits.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

std::optional<QString> readPersistedDeviceId(const QString &folder)
{
    QFile file(QDir(folder).filePath(deviceIdFileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString id = QString::fromUtf8(file.readAll()).trimmed();
    // A blank file counts as no id, so the caller falls through to a new one.
    return id.isEmpty() ? std::nullopt : std::optional(id);
}

void writePersistedDeviceId(const QString &folder, const QString &id)
{
    // A failure here only loses the copy that survives a lost settings file; it is not fatal.
    if (!platform::makePrivateFolder(folder))
        return;
    QSaveFile file(QDir(folder).filePath(deviceIdFileName));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Rewritten at every start, so a copy an earlier version left readable by everyone is tightened too.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous id in place.
    if (file.write(id.toUtf8()) >= 0)
        file.commit();
}

LanIdentity ensureLanIdentity(
    AppSettingsStore &store, const QString &folder, std::uint16_t port, const QString &hostName)
{
    AppSettings settings = store.settings();
    bool changed = false;
    if (settings.deviceId.isEmpty()) {
        settings.deviceId = readPersistedDeviceId(folder).value_or(randomFingerprint());
        changed = true;
    }
    // Comes before the settings are saved: if that save throws, the next start can still find the
    // same id in the file instead of drawing another.
    writePersistedDeviceId(folder, settings.deviceId);
    if (settings.deviceName.isEmpty() && usableHostName(hostName)) {
        const QString name = normalizeDeviceDisplayName(hostName.trimmed());
        if (!name.isEmpty()) {
            settings.deviceName = name;
            changed = true;
        }
    }
    if (changed) {
        // Only the id and name are laid over the store's current settings; the other fields come
        // from the store, not from the local copy.
        if (const auto error
            = store.save(store.settings().copyWith({.deviceId = settings.deviceId, .deviceName = settings.deviceName})))
            throw std::runtime_error(error->toStdString());
        settings = store.settings();
    }
    return LanIdentity {.alias = kivoDeviceAlias(settings.deviceName, hostName),
        .fingerprint = settings.deviceId,
        .deviceModel = fallbackAlias,
        .port = port,
        .https = false};
}

std::optional<QString> encodeAvatarForBroadcast(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QFile file(trimmed);
    // The size is checked before reading, so an oversized file never gets into memory. The limit
    // applies to raw bytes: 524,288 of them become 699,052 Base64 characters.
    const qint64 size = QFileInfo(file).size();
    if (!QFileInfo(file).isFile() || size <= 0 || size > maxBroadcastAvatarBytes)
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // A different length means a failed read or a file that changed after the check; a partial
    // picture is not sent.
    if (bytes.size() != size)
        return std::nullopt;
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> savePeerAvatar(const QString &folder, const QString &fingerprint, const QString &base64)
{
    // Strict decoding refuses the whole text at the first invalid character instead of skipping it
    // and storing a damaged picture.
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    const QString avatarFolder = QDir(folder).filePath(u"Kivo/peer_avatars"_s);
    if (!QDir().mkpath(avatarFolder))
        return std::nullopt;
    const QString path = QDir(avatarFolder).filePath(fileSafeFingerprint(fingerprint) + u".img"_s);
    QSaveFile file(path);
    // The steps short-circuit, so commit() runs only after a complete write, and a failure keeps
    // the peer's earlier picture.
    if (!file.open(QIODevice::WriteOnly) || file.write(decoded.decoded) != decoded.decoded.size() || !file.commit())
        return std::nullopt;
    return path;
}

} // namespace kivo::state
