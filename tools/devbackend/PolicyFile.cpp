/*
 * Serves the policy from a cached JSON object and compares the file's stamp with the last one seen
 * on each call of current(), unless no path was given. Only a successful parse replaces the cached
 * object, which is empty until the first good load. The returned reference points into that cache,
 * so a later call can change what it shows.
 */
#include "PolicyFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPolicy, "kivo.devbackend.policy")

using namespace Qt::StringLiterals;

namespace kivo::devbackend {

PolicyFile::PolicyFile(QString path) : m_path(std::move(path)) { }

const QJsonObject &PolicyFile::current()
{
    if (m_path.isEmpty())
        return m_policy;
    const QFileInfo info(m_path);
    const Stamp stamp {info.exists(), info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0, info.size()};
    if (m_seen == stamp)
        return m_policy;
    // Stored before the file is read, so a file that cannot be opened or parsed is not tried
    // again, nor logged again, until its stamp changes.
    m_seen = stamp;
    if (!stamp.exists) {
        qCWarning(lcPolicy).noquote() << "policy file" << m_path << "is missing; keeping the last good policy";
        return m_policy;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPolicy).noquote() << "cannot read policy file" << m_path << ":" << file.errorString();
        return m_policy;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString() : u"not an object"_s;
        qCWarning(lcPolicy).noquote() << "policy file" << m_path << u"is not a JSON object ("_s + reason + u");"_s
                                      << "keeping the last good policy";
        return m_policy;
    }
    m_policy = document.object();
    qCInfo(lcPolicy).noquote() << "policy loaded from" << m_path;
    return m_policy;
}

} // namespace kivo::devbackend
