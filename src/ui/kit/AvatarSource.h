#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// What an avatar shows, decided from what it was given.
struct AvatarChoice {
    enum class Kind { File, Url, Initials };
    Kind kind = Kind::Initials;
    // The image to load: a file URL carrying the cache key as its query, or the given URL; empty for initials.
    QUrl source;
    // File images: path + ":" + modification time in ms, so a replaced file is a different image.
    // URL images: the URL. Initials: empty.
    QString cacheKey;
    // Never empty: shown for initials and whenever the image fails to load.
    QString initials;
    // The file being shown, for watching; empty unless kind is File.
    QString filePath;
};

// A local file that exists wins over the URL, the URL over the initials; "?" stands in for missing initials.
AvatarChoice chooseAvatar(const QString &imagePath, const QString &imageUrl, const QString &initials);

// KivoAvatar's source rule for QML. Re-resolves when its inputs change and when the shown file changes on disk.
class AvatarSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString imagePath READ imagePath WRITE setImagePath NOTIFY inputsChanged)
    Q_PROPERTY(QString imageUrl READ imageUrl WRITE setImageUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString initials READ initials WRITE setInitials NOTIFY inputsChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY resolved)
    Q_PROPERTY(QUrl source READ source NOTIFY resolved)
    Q_PROPERTY(QString cacheKey READ cacheKey NOTIFY resolved)
    Q_PROPERTY(QString initialsText READ initialsText NOTIFY resolved)

public:
    enum class Kind { File = int(AvatarChoice::Kind::File), Url, Initials };
    Q_ENUM(Kind)

    explicit AvatarSource(QObject *parent = nullptr);

    QString imagePath() const { return m_imagePath; }
    QString imageUrl() const { return m_imageUrl; }
    QString initials() const { return m_initials; }
    void setImagePath(const QString &path);
    void setImageUrl(const QString &url);
    void setInitials(const QString &initials);

    Kind kind() const { return static_cast<Kind>(m_choice.kind); }
    QUrl source() const { return m_choice.source; }
    QString cacheKey() const { return m_choice.cacheKey; }
    QString initialsText() const { return m_choice.initials; }

    // Looks at the disk again, for callers that know the file changed.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void inputsChanged();
    void resolved();

private:
    void watch(const QString &filePath);

    QString m_imagePath;
    QString m_imageUrl;
    QString m_initials;
    AvatarChoice m_choice;
    QFileSystemWatcher m_watcher;
};

} // namespace kivo::ui
