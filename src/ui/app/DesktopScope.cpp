/*
 * Gives QML screens the clipboard, files and standard folders by passing calls to Qt and the
 * platform helpers. The object stores nothing between calls, so each answer reflects the clipboard
 * or disk at that moment. Optional results from the helpers are flattened to plain strings,
 * because QML is handed no optionals.
 */
#include "DesktopScope.h"

#include "logic/TextPreview.h"
#include "platform/AppFolders.h"
#include "platform/ClipboardAttachments.h"
#include "platform/DesktopServices.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickTextDocument>
#include <QStandardPaths>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace kivo::ui {

void DesktopScope::copyText(const QString &text) const { QGuiApplication::clipboard()->setText(text); }

bool DesktopScope::openWithSystem(const QString &path) const { return platform::openWithSystem(path); }

bool DesktopScope::fileExists(const QString &path) const { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString DesktopScope::pathFromUrl(const QUrl &url) const { return url.isLocalFile() ? url.toLocalFile() : QString(); }

// URLs that are not local files are dropped, so the result can be shorter than the input and
// positions need not match: a file, a web link and a file give two paths.
QStringList DesktopScope::pathsFromUrls(const QList<QUrl> &urls) const
{
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

QUrl DesktopScope::urlFromPath(const QString &path) const { return QUrl::fromLocalFile(path); }

QString DesktopScope::copyFile(const QString &from, const QString &to) const
{
    return platform::copyReplacing(from, to).value_or(QString());
}

QString DesktopScope::saveToDownloads(const QString &path) const
{
    return platform::saveToDownloads(path).value_or(QString());
}

QString DesktopScope::readTextPreview(const QString &path) const { return kivo::ui::readTextPreview(path); }

QString DesktopScope::temporaryExportPath() const { return platform::temporaryExportPath(); }

QUrl DesktopScope::downloadsFolderUrl() const
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

QUrl DesktopScope::documentsFolderUrl() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The standard location is only a name and its folder may not exist, so it is checked before a
    // picker is pointed at it.
    return QUrl::fromLocalFile(QDir(documents).exists() ? documents : QDir::homePath());
}

bool DesktopScope::clipboardHoldsAttachments() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && platform::holdsAttachments(*data);
}

QVariantMap DesktopScope::pasteAttachments() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const QString folder = platform::applicationSupportFolder() + QStringLiteral("/Pasted");
    // The clipboard may offer no data object at all. The default value then stands in, so the
    // returned map has both keys either way.
    const platform::ClipboardAttachments taken = data
        ? platform::takeAttachments(*data, folder, QDateTime::currentDateTime())
        : platform::ClipboardAttachments {};
    return {{QStringLiteral("files"), taken.files}, {QStringLiteral("error"), taken.error.value_or(QString())}};
}

void DesktopScope::setLineHeight(QQuickTextDocument *document, qreal factor) const
{
    if (!document || !document->textDocument())
        return;
    QTextCursor cursor(document->textDocument());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // Proportional height is a percentage, so a factor of 1.5 becomes 150. Merging changes only
    // this property and keeps the blocks' other formatting; it reaches the blocks present at the
    // time of the call.
    format.setLineHeight(factor * 100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

} // namespace kivo::ui
