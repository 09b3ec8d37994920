/*
 * Turns attachments into uniquely named entries and writes them into a zip archive through libzip.
 * writeArchive() registers one EntrySource per entry, but the contents are read only later, when
 * zip_close() drives entryCallback(). The sources share one ExportRun on writeArchive()'s stack,
 * which brings progress, cancellation and the first read failure back to it. The archive grows
 * under a random part name and is renamed at the end; an empty list is written through QSaveFile
 * instead.
 */
#include "ChannelExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace kivo::state {

QString safeExportName(const QString &text)
{
    // Reserved on Windows, and "/" everywhere.
    static const QString reserved = u"<>:\"/\\|?*"_s;
    QString name = text.trimmed();
    // Runs before simplified(), so a tab inside the name becomes "-" and not a blank: "a/b", a tab
    // and "c" give "a-b-c".
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || reserved.contains(c))
            c = u'-';
    }
    name = name.simplified();
    return name.isEmpty() ? u"channel"_s : name;
}

QString uniqueArchiveName(const QString &fileName, QSet<QString> &used)
{
    const QString base = fileName.trimmed().isEmpty() ? u"file"_s : safeExportName(fileName);
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = base.lastIndexOf(u'.');
    // The position is -1 without a dot and 0 for a single leading one; both keep the whole name as
    // the stem. A second ".env" becomes ".env (2)", a second "a.tar.gz" becomes "a.tar (2).gz".
    const QString stem = dot > 0 ? base.left(dot) : base;
    const QString extension = dot > 0 ? base.mid(dot) : QString();
    QString candidate = base;
    // Lookup and insert both use lower case, so "A.pdf" after "a.pdf" becomes "A (2).pdf" and the
    // two do not collide when unpacked where letter case is ignored.
    for (int n = 2; used.contains(candidate.toLower()); ++n)
        candidate = stem + u" ("_s + QString::number(n) + u')' + extension;
    used.insert(candidate.toLower());
    return candidate;
}

QString withZipSuffix(const QString &path)
{
    return path.endsWith(".zip"_L1, Qt::CaseInsensitive) ? path : path + u".zip"_s;
}

QList<ArchiveEntry> archiveEntries(const QList<data::Attachment> &attachments)
{
    QList<ArchiveEntry> entries;
    QSet<QString> used;
    for (const data::Attachment &attachment : attachments) {
        if (!attachment.localPath || attachment.localPath->trimmed().isEmpty())
            continue;
        // Checked before a name is chosen, so a missing file uses up no name and leaves no gap in
        // the numbering.
        if (!QFileInfo(*attachment.localPath).isFile())
            continue;
        entries.append({*attachment.localPath, uniqueArchiveName(attachment.fileName, used)});
    }
    return entries;
}

namespace {

// Shared by every entry of one export: libzip reads the entries one after another inside zip_close().
struct ExportRun {
    // A reference, so the caller's function must stay alive until zip_close() has returned.
    const ArchiveProgress &progress;
    int total = 0;
    int done = 0;
    bool cancelled = false;
    QString failure;
};

// One entry's content, read straight from its file when libzip asks for it. A hand-written source rather than
// zip_source_file_create() so that each finished entry can report progress, and a file that went away names
// itself in the error.
struct EntrySource {
    ExportRun &run;
    QFile file;
    bool finished = false;
    zip_error_t error {};

    // Keeps the reason in two places: as text in the shared run, where the first failure wins, and
    // as a code in this source's own error, which libzip fetches with ZIP_SOURCE_ERROR. The -1 can
    // be returned directly as the callback's failure.
    zip_int64_t fail(int code, const QString &reason)
    {
        if (run.failure.isEmpty())
            run.failure = u"Cannot read "_s + QDir::toNativeSeparators(file.fileName()) + u": "_s + reason;
        zip_error_set(&error, code, 0);
        return -1;
    }
};

// What `data` points to and what the result means depend on the command: a structure to fill, a
// buffer for content, or nothing. A negative result reports failure for the commands that can
// fail.
zip_int64_t entryCallback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *source = static_cast<EntrySource *>(userdata);
    switch (command) {
    case ZIP_SOURCE_STAT: {
        // Looked up by name, since the size may be asked for while the file is not open.
        const QFileInfo info(source->file.fileName());
        if (!info.isFile())
            return source->fail(ZIP_ER_NOENT, u"the file no longer exists"_s);
        auto *stat = static_cast<zip_stat_t *>(data);
        stat->size = static_cast<zip_uint64_t>(info.size());
        stat->mtime = static_cast<time_t>(info.lastModified().toSecsSinceEpoch());
        // Describes the bytes handed over, which are uncompressed; the deflate setting made in
        // writeArchive() is applied to them by libzip.
        stat->comp_method = ZIP_CM_STORE;
        stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
        if (!source->file.open(QIODevice::ReadOnly))
            return source->fail(ZIP_ER_OPEN, source->file.errorString());
        return 0;
    case ZIP_SOURCE_READ: {
        // At most 1 MiB (1 << 20 bytes) per call, whatever libzip asks for; a short read is not
        // the end, only a read of 0 is.
        const qint64 chunk = static_cast<qint64>(std::min<zip_uint64_t>(length, 1 << 20));
        const qint64 got = source->file.read(static_cast<char *>(data), chunk);
        if (got < 0)
            return source->fail(ZIP_ER_READ, source->file.errorString());
        // The first read of 0 bytes completes the entry, so an empty file counts too. The flag
        // keeps a repeated read at the end from counting it twice; three entries report 1, 2 and 3
        // of 3.
        if (got == 0 && !source->finished) {
            source->finished = true;
            ExportRun &run = source->run;
            ++run.done;
            if (run.progress && !run.progress(run.done, run.total)) {
                // Lets writeArchive() tell a cancelled export from a failed one, as zip_close()
                // fails in both cases.
                run.cancelled = true;
                zip_error_set(&source->error, ZIP_ER_CANCELLED, 0);
                return -1;
            }
        }
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        source->file.close();
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        // The last command a source receives: libzip owns the object once the source exists, and
        // it must not be touched after this.
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

QString zipErrorText(zip_error_t *error)
{
    // The operating system's reason reads better than libzip's wrapper around it ("Write error: ...").
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
        return QString::fromStdString(std::generic_category().message(zip_error_code_system(error)));
    return QString::fromUtf8(zip_error_strerror(error));
}

// libzip takes UTF-8 names on Windows and the file system's bytes elsewhere.
QByteArray zipPath(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    // The wide form keeps characters that the system's narrow code page cannot express.
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The end-of-central-directory record alone is a complete, empty archive; libzip writes nothing for no entries.
std::optional<QString> writeEmptyArchive(const QString &target, const QString &shownTarget)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return u"Cannot write "_s + shownTarget + u": "_s + file.errorString();
    // The 4 signature bytes and 18 zero bytes make the full 22-byte record, with no entries, an
    // empty directory and no comment.
    QByteArray record("PK\x05\x06", 4);
    record.append(18, '\0');
    file.write(record);
    // QSaveFile remembers a failed write and refuses to commit after it, so this check covers the
    // write above as well. The target is replaced only when the commit succeeds.
    if (!file.commit())
        return u"Cannot write "_s + shownTarget + u": "_s + file.errorString();
    return std::nullopt;
}

} // namespace

std::optional<QString> writeArchive(
    const QString &target, const QList<ArchiveEntry> &entries, const ArchiveProgress &progress)
{
    const QString shownTarget = QDir::toNativeSeparators(target);
    const auto cannotWrite = [&](const QString &reason) { return u"Cannot write "_s + shownTarget + u": "_s + reason; };
    if (entries.isEmpty())
        return writeEmptyArchive(target, shownTarget);

    // libzip itself writes into a temporary file and renames it over the name it was given; giving it a name of
    // our own keeps an existing target intact until the whole archive is known to be good.
    zip_t *archive = nullptr;
    QString partPath;
    int openError = ZIP_ER_OK;
    // ZIP_EXCL refuses a name that is already taken, and only that error leads to another random
    // name, up to 8 tries; a different error ends the loop at once.
    for (int attempt = 0; !archive && attempt < 8; ++attempt) {
        partPath = target + u".part-"_s + QString::number(QRandomGenerator::global()->generate(), 36);
        archive = zip_open(zipPath(partPath).constData(), ZIP_CREATE | ZIP_EXCL, &openError);
        if (!archive && openError != ZIP_ER_EXISTS)
            break;
    }
    if (!archive) {
        // A failed open returns no archive to ask, only a code, so an error object is built from
        // it to get the text.
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString reason = zipErrorText(&error);
        zip_error_fini(&error);
        return cannotWrite(reason);
    }

    // Must outlive zip_close() and zip_discard(), because each source holds a reference to it.
    ExportRun run {progress, static_cast<int>(entries.size())};
    for (const ArchiveEntry &entry : entries) {
        auto *state = new EntrySource {run, QFile(entry.sourcePath)};
        zip_error_init(&state->error);
        zip_source_t *source = zip_source_function(archive, entryCallback, state);
        if (!source) {
            // No source was made, so no ZIP_SOURCE_FREE will arrive and the state is released by
            // hand.
            zip_error_fini(&state->error);
            delete state;
            const QString reason = zipErrorText(zip_get_error(archive));
            zip_discard(archive);
            return cannotWrite(reason);
        }
        const QByteArray name = entry.entryName.toUtf8();
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over a source only when the add succeeds. Freeing it here sends
            // ZIP_SOURCE_FREE, which deletes the state, so there is no separate delete.
            zip_source_free(source);
            const QString reason = zipErrorText(zip_get_error(archive));
            zip_discard(archive);
            return cannotWrite(reason);
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }

    // The files are read and the progress function is called inside this call, on the calling
    // thread. When it fails the archive is still open, so the error text is copied first and the
    // archive then discarded.
    if (zip_close(archive) != 0) {
        const QString reason = zipErrorText(zip_get_error(archive));
        zip_discard(archive);
        QFile::remove(partPath);
        if (run.cancelled)
            return u"Cancelled"_s;
        // A read failure names the source file at fault, while the general text would blame the
        // target.
        return run.failure.isEmpty() ? cannotWrite(reason) : run.failure;
    }

    std::error_code renameError;
    // Unlike QFile::rename(), this replaces an existing file. The part file lies in the target's
    // own folder, so no copy to another drive is needed.
    std::filesystem::rename(fsPath(partPath), fsPath(target), renameError);
    if (renameError) {
        QFile::remove(partPath);
        return cannotWrite(QString::fromStdString(renameError.message()));
    }
    return std::nullopt;
}

} // namespace kivo::state
