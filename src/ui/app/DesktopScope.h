#pragma once

#include <QObject>
#include <QQuickTextDocument>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// The desktop services the screens use: clipboard, files handed to the system, copies, the Downloads folder,
// text previews. Errors come back as text ("" on success) so a screen can show them.
class DesktopScope : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Desktop)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void copyText(const QString &text) const;
    Q_INVOKABLE bool openWithSystem(const QString &path) const;
    Q_INVOKABLE bool fileExists(const QString &path) const;
    Q_INVOKABLE QString pathFromUrl(const QUrl &url) const;
    Q_INVOKABLE QStringList pathsFromUrls(const QList<QUrl> &urls) const;
    Q_INVOKABLE QUrl urlFromPath(const QString &path) const;
    Q_INVOKABLE QString copyFile(const QString &from, const QString &to) const;
    Q_INVOKABLE QString saveToDownloads(const QString &path) const;
    Q_INVOKABLE QString readTextPreview(const QString &path) const;
    Q_INVOKABLE QString temporaryExportPath() const;
    Q_INVOKABLE QUrl downloadsFolderUrl() const;
    // Where the pickers for files to send start: Documents, else the home folder (never the working folder).
    Q_INVOKABLE QUrl documentsFolderUrl() const;
    // Whether a paste into the composer attaches files (files copied in a file manager, a picture) instead of text.
    Q_INVOKABLE bool clipboardHoldsAttachments() const;
    // That paste's files, {files, error}: a picture is saved as a PNG named by the date and time in the support
    // folder's Pasted, where it stays, as the message refers to it. `error` says why a picture was not attached.
    Q_INVOKABLE QVariantMap pasteAttachments() const;
    // Spaces the lines of a text view: Qt Quick's selectable text has no line-height of its own.
    Q_INVOKABLE void setLineHeight(QQuickTextDocument *document, qreal factor) const;
};

} // namespace kivo::ui
