/*
 * Checks an installer by its header and its SHA-256, and keeps one JSON manifest that carries a
 * pending update from one process to the next. The functions share no variables: they meet through
 * pendingManifestPath(), which is worked out again from the environment on each call, so writer
 * and reader must run with the same environment. Failures differ by direction: hashing and writing
 * throw, while reading turns a missing or malformed manifest into an empty result.
 */
#include "update/ReleaseUpdater.h"
#include "update/UpdateReading.h"

#include "platform/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

// The updater's files on disk: its folder, the downloaded installer's checks (kind of file, checksum) and the
// manifest of the installer that waits for the next start.
namespace kivo::update {

bool ReleaseUpdater::isWindowsExecutable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 length = file.size();
    const QByteArray head = file.read(64);
    // The size read is tested as well as the file length, because a short read would leave the
    // indexing below out of range.
    if (length < 64 || head.size() != 64 || head[0] != 'M' || head[1] != 'Z')
        return false;
    // Going through quint8 first stops a byte of 0x80 or more from being sign-extended and setting
    // the upper bits of the offset.
    const auto byte = [&head](int i) { return quint32(quint8(head[i])); };
    // The header keeps the PE offset in little-endian order: bytes 80 00 00 00 (hex) give 128, so
    // the file must be at least 132 bytes long to hold the signature.
    const quint32 offset = byte(60) | byte(61) << 8 | byte(62) << 16 | byte(63) << 24;
    if (offset < 64 || qint64(offset) > length - 4 || !file.seek(offset))
        return false;
    // The explicit length keeps both zero bytes in the comparison; without it the literal would
    // end after "PE".
    return file.read(4) == QByteArray("PE\0\0", 4);
}

QString ReleaseUpdater::updateRoot()
{
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = u"."_s;
    return base + u"/Kivo/Updates"_s;
}

// Characters are replaced one for one, so "1.2/3:b" becomes "1.2_3_b". Trimming only decides
// whether the text is blank; other text keeps its outer spaces.
QString ReleaseUpdater::sanitizeFilePart(const QString &text)
{
    QString result = text;
    for (const QChar c : u"\\/:*?\"<>|"_s)
        result.replace(c, u'_');
    return result.trimmed().isEmpty() ? u"unknown"_s : result;
}

bool ReleaseUpdater::isLoopback(const QString &host)
{
    const QString name = host.toLower();
    return name == "localhost"_L1 || name == "127.0.0.1"_L1 || name == "::1"_L1 || name.endsWith(".localhost"_L1);
}

// Reads in 64 KiB pieces, so memory use does not grow with the installer. The result is lower-case
// hex, the form UpdateOffer::sha256 uses.
QString ReleaseUpdater::sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available.");
    std::array<char, 64 * 1024> buffer {};
    for (;;) {
        const qint64 read = file.read(buffer.data(), qint64(buffer.size()));
        // A negative count is an error, not the end of the file; treating it as the end would
        // yield the digest of a partial file.
        if (read < 0)
            throw std::runtime_error(file.errorString().toStdString());
        if (read == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), size_t(read)) != 1)
            throw std::runtime_error("SHA-256 failed.");
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &digestLength) != 1)
        throw std::runtime_error("SHA-256 failed.");
    // The buffer has room for the largest digest, so only digestLength bytes are converted: 32 for
    // SHA-256, giving 64 digits.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest.data()), qsizetype(digestLength)).toHex());
}

void ReleaseUpdater::writePending(const PendingUpdate &update)
{
    if (!QDir().mkpath(updateRoot()))
        throw std::runtime_error("Cannot create the update folder.");
    const QJsonObject object {{"version"_L1, update.version}, {"installerPath"_L1, update.installerPath},
        {"readyAt"_L1, update.readyAt.toUTC().toString(Qt::ISODateWithMs)}};
    // A write interrupted by a crash may have left the ".tmp" sibling behind; it is only clutter.
    tryDelete(pendingManifestPath() + ".tmp"_L1);
    // Written beside and renamed over, so a reader never sees half a manifest.
    if (const auto error = platform::replaceFile(pendingManifestPath(),
            QJsonDocument(object).toJson(QJsonDocument::Compact), platform::FileAccess::ownerOnly))
        throw std::runtime_error(error->toStdString());
}

std::optional<PendingUpdate> ReleaseUpdater::readPending()
{
    try {
        // A manifest is a few hundred bytes; anything far larger is not one of ours.
        const std::optional<QByteArray> content = platform::readSmallFile(pendingManifestPath(), 64 * 1024);
        if (!content)
            return std::nullopt;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*content, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        const QJsonObject object = document.object();
        PendingUpdate pending;
        pending.version = jsonText(object, "version"_L1);
        pending.installerPath = jsonText(object, "installerPath"_L1);
        pending.readyAt = QDateTime::fromString(jsonText(object, "readyAt"_L1), Qt::ISODateWithMs);
        // An unreadable time does not discard the update; it counts as ready since 1970. Version
        // and path have no such substitute.
        if (!pending.readyAt.isValid())
            pending.readyAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        if (pending.version.isEmpty() || pending.installerPath.isEmpty())
            return std::nullopt;
        return pending;
    } catch (...) {
        // A member of the wrong JSON type also ends here, since jsonText throws for it.
        qCWarning(lcUpdate).noquote() << "the pending-update manifest cannot be read:"
                                      << failureReason(std::current_exception());
        return std::nullopt;
    }
}

// Removes only the manifest; the installer it names stays on disk.
void ReleaseUpdater::clearPending() { tryDelete(pendingManifestPath()); }

QString ReleaseUpdater::pendingManifestPath() { return updateRoot() + u"/pending-update.json"_s; }

void ReleaseUpdater::tryDelete(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace kivo::update
