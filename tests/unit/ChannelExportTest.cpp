/*
 * Checks the export of a channel's attachments into a zip file. archiveEntries drops attachments
 * without a usable local file and pairs each remaining path with a unique name; writeArchive takes
 * those pairs, reports progress after each file, and returns nothing on success or a message on
 * failure. Archives are read back through libzip and compared byte for byte. The failure tests
 * hold to one rule, that the target and its folder stay as they were, which they check by listing
 * the folder before and after or against the files put there.
 */
#include "state/actions/ChannelExport.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFileInfo>

#include <zip.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;
using kivo::test::TestFolder;

namespace {

TEST(ChannelExport, SafeExportNames)
{
    struct Case {
        QString in;
        QString out;
    };
    // Trimming has to come before control characters turn into dashes: the tab at the end of "My
    // trip" disappears, while a tab or newline inside a name becomes a dash. Runs of blanks, wide
    // and non-breaking ones included, shrink to one space, but dashes do not merge, so three
    // forbidden characters in a row give three. A name with nothing left becomes "channel".
    for (const Case &c : {
             Case {u"a:b/c*?"_s, u"a-b-c--"_s},
             Case {u"<x>|\"y\\z"_s, u"-x---y-z"_s},
             Case {u"  My   trip \t "_s, u"My trip"_s},
             Case {u"tab\there\nline"_s, u"tab-here-line"_s},
             Case {u"wide\u00a0 \u3000gap"_s, u"wide gap"_s},
             Case {u"Fotos 2024 ✓"_s, u"Fotos 2024 ✓"_s},
             Case {u""_s, u"channel"_s},
             Case {u" \t "_s, u"channel"_s},
         }) {
        EXPECT_EQ(safeExportName(c.in), c.out) << c.in.toStdString();
    }
}

TEST(ChannelExport, ArchiveNamesAreUniqueWithoutLetterCase)
{
    // One set serves all the steps, so their order matters. It keeps lower-case names: report.PDF
    // meets report.pdf and takes (2), REPORT.pdf finds both taken and takes (3), and a file really
    // called report (2).pdf gets a second number. The number goes before the last suffix, but the
    // leading dot of .bashrc does not start one.
    QSet<QString> used;
    struct Step {
        QString fileName;
        QString chosen;
    };
    for (const Step &s : {
             Step {u"Report.pdf"_s, u"Report.pdf"_s},
             Step {u"report.PDF"_s, u"report (2).PDF"_s},
             Step {u"REPORT.pdf"_s, u"REPORT (3).pdf"_s},
             Step {u"report (2).pdf"_s, u"report (2) (2).pdf"_s},
             Step {u""_s, u"file"_s},
             Step {u"  "_s, u"file (2)"_s},
             Step {u".bashrc"_s, u".bashrc"_s},
             Step {u".bashrc"_s, u".bashrc (2)"_s},
             Step {u"a.tar.gz"_s, u"a.tar.gz"_s},
             Step {u"a.tar.gz"_s, u"a.tar (2).gz"_s},
             Step {u"x/y:z.txt"_s, u"x-y-z.txt"_s},
         }) {
        EXPECT_EQ(uniqueArchiveName(s.fileName, used), s.chosen) << s.fileName.toStdString();
    }
    EXPECT_TRUE(used.contains(u"report (3).pdf"_s));
    EXPECT_FALSE(used.contains(u"REPORT (3).pdf"_s));
}

TEST(ChannelExport, ZipSuffix)
{
    // Only a final .zip with its dot counts, in either letter case.
    EXPECT_EQ(withZipSuffix(u"/t/x"_s), u"/t/x.zip"_s);
    EXPECT_EQ(withZipSuffix(u"/t/x.ZIP"_s), u"/t/x.ZIP"_s);
    EXPECT_EQ(withZipSuffix(u"/t/x.zip.txt"_s), u"/t/x.zip.txt.zip"_s);
    EXPECT_EQ(withZipSuffix(u"/t/xzip"_s), u"/t/xzip.zip"_s);
}

TEST(ChannelExport, EntriesOnlyForFilesThatExist)
{
    TestFolder folder;
    const QString first = folder.write(u"one.txt"_s, "1");
    const QString second = folder.write(u"two.txt"_s, "2");
    QDir(folder.path()).mkdir(u"sub"_s);
    const auto attachment = [](const QString &name, std::optional<QString> path) {
        return kivo::data::Attachment {.fileName = name, .localPath = std::move(path)};
    };
    // The first four have no path, a blank one, a missing file and a folder, and drop out. The
    // other two keep their order, and the second is numbered because the names differ only in
    // letter case.
    const QList<ArchiveEntry> entries = archiveEntries({
        attachment(u"offered.txt"_s, std::nullopt),
        attachment(u"blank.txt"_s, u"  "_s),
        attachment(u"gone.txt"_s, folder.file(u"gone.txt"_s)),
        attachment(u"folder"_s, folder.file(u"sub"_s)),
        attachment(u"Notes.txt"_s, first),
        attachment(u"notes.txt"_s, second),
    });
    EXPECT_EQ(entries, (QList<ArchiveEntry> {{first, u"Notes.txt"_s}, {second, u"notes (2).txt"_s}}));
}

struct StoredEntry {
    QString name;
    QByteArray bytes;
    bool operator==(const StoredEntry &) const = default;
};

// GoogleTest finds this through the type's namespace and prints a size instead of up to 80,000
// bytes of content.
void PrintTo(const StoredEntry &entry, std::ostream *os)
{
    *os << entry.name.toStdString() << " (" << entry.bytes.size() << " bytes)";
}

// The archive as another zip reader sees it; names are decoded strictly, so a UTF-8 name without its flag shows.
QList<StoredEntry> readArchive(const QString &path, QList<zip_uint16_t> *methods = nullptr)
{
    int error = 0;
    // ZIP_CHECKCONS asks libzip for stricter checks while opening, so an inconsistent archive
    // fails here even if its entries could be read.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    if (!archive)
        return {};
    QList<StoredEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_index(archive, index, ZIP_FL_ENC_STRICT, &stat);
        QByteArray bytes(static_cast<qsizetype>(stat.size), '\0');
        zip_file_t *file = zip_fopen_index(archive, index, 0);
        EXPECT_EQ(zip_fread(file, bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
        zip_fclose(file);
        // The name belongs to the archive, so it is copied into a QString before zip_discard frees
        // it.
        entries.append({QString::fromUtf8(zip_get_name(archive, index, ZIP_FL_ENC_STRICT)), bytes});
        if (methods)
            methods->append(stat.comp_method);
    }
    zip_discard(archive);
    return entries;
}

QStringList folderListing(const QString &path)
{
    // Hidden entries count too, since a leftover temporary file may start with a dot; sorting
    // makes two listings comparable.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(ChannelExport, ArchiveHoldsEveryFileByteForByte)
{
    TestFolder folder;
    QDir(folder.path()).mkpath(u"a"_s);
    QDir(folder.path()).mkpath(u"b"_s);
    const QByteArray text = QByteArray("the same line again\n").repeated(4000);
    // The length is given because the data holds zero bytes. The PK in it begins a zip local
    // header, which must not confuse the archive when it occurs as content.
    const QByteArray binary("\0\x01\xff\0PK\x03\x04\0", 9);
    const QList<kivo::data::Attachment> attachments {
        {.fileName = u"same.txt"_s, .localPath = folder.write(u"a/same.txt"_s, text)},
        {.fileName = u"same.txt"_s, .localPath = folder.write(u"b/same.txt"_s, "second")},
        {.fileName = u"données.bin"_s, .localPath = folder.write(u"b/blob"_s, binary)},
    };
    const QString target = folder.write(u"export.zip"_s, "an older file the user chose to replace");
    const QList<ArchiveEntry> entries = archiveEntries(attachments);
    ASSERT_EQ(entries.size(), 3);

    QList<std::pair<int, int>> calls;
    const auto result = writeArchive(target, entries, [&](int done, int total) {
        calls.append({done, total});
        return true;
    });

    // GoogleTest evaluates the message only when the check fails, so the empty result of a success
    // is not dereferenced.
    ASSERT_EQ(result, std::nullopt) << result->toStdString();
    QList<zip_uint16_t> methods;
    EXPECT_EQ(readArchive(target, &methods),
        (QList<StoredEntry> {{u"same.txt"_s, text}, {u"same (2).txt"_s, "second"}, {u"données.bin"_s, binary}}));
    // Only the first entry has to be deflated: its 80,000 bytes of repeated text shrink so well
    // that the whole archive must stay under 8000.
    EXPECT_EQ(methods.value(0), ZIP_CM_DEFLATE);
    EXPECT_LT(QFileInfo(target).size(), text.size() / 10);
    EXPECT_EQ(calls, (QList<std::pair<int, int>> {{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(folderListing(folder.path()), (QStringList {u"a"_s, u"b"_s, u"export.zip"_s}));
}

TEST(ChannelExport, FailuresLeaveTheTargetAndFolderAsTheyWere)
{
    TestFolder folder;
    const QString source = folder.write(u"note.txt"_s, "note");
    folder.write(u"plain"_s, "a file, not a folder");
    // A folder with something in it cannot be replaced by renaming a file over it.
    QDir(folder.path()).mkpath(u"taken.zip/inside"_s);
    QDir(folder.path()).mkpath(u"locked"_s);
    QFile::setPermissions(folder.file(u"locked"_s), QFile::ReadOwner | QFile::ExeOwner);
    // The super-user writes anywhere; that row then proves nothing.
    const bool lockedHolds = !QFile(folder.file(u"locked/probe"_s)).open(QIODevice::WriteOnly);

    // listed is the folder compared before and after. The locked row lists the locked folder
    // itself, because the top folder's listing would not show a leftover inside it.
    struct Case {
        QString target;
        QString listed;
        bool applies;
    };
    for (const Case &c : {
             Case {folder.file(u"missing/out.zip"_s), folder.path(), true},
             Case {folder.file(u"plain/out.zip"_s), folder.path(), true},
             Case {folder.file(u"taken.zip"_s), folder.path(), true},
             Case {folder.file(u"locked/out.zip"_s), folder.file(u"locked"_s), lockedHolds},
         }) {
        if (!c.applies)
            continue;
        const QStringList before = folderListing(c.listed);
        const auto result = writeArchive(c.target, {{source, u"note.txt"_s}});
        ASSERT_TRUE(result.has_value()) << c.target.toStdString();
        const QString prefix = u"Cannot write "_s + QDir::toNativeSeparators(c.target) + u": "_s;
        EXPECT_TRUE(result->startsWith(prefix) && result->size() > prefix.size()) << result->toStdString();
        EXPECT_EQ(folderListing(c.listed), before) << c.target.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder.file(u"taken.zip/inside"_s)).isDir());
    QFile::setPermissions(folder.file(u"locked"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(ChannelExport, NoEntriesGiveAnEmptyArchive)
{
    TestFolder folder;
    const QString target = folder.write(u"empty.zip"_s, "older content");
    // By default libzip leaves no file for an archive without entries, so this case is one of its
    // own: the older content must give way to a valid empty zip.
    EXPECT_EQ(writeArchive(target, {}), std::nullopt);
    EXPECT_EQ(readArchive(target), QList<StoredEntry>());
}

TEST(ChannelExport, VanishedSourceFailsAndNamesTheFile)
{
    TestFolder folder;
    const QString target = folder.write(u"out.zip"_s, "previous export");
    // The entries are built by hand because archiveEntries would leave out the missing file. The
    // good one comes first, so the failure is not found at the first entry.
    const QList<ArchiveEntry> entries {
        {folder.write(u"kept.txt"_s, "kept"), u"kept.txt"_s},
        {folder.write(u"gone.txt"_s, "gone"), u"gone.txt"_s},
    };
    QFile::remove(entries[1].sourcePath);

    const auto result = writeArchive(target, entries);

    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->contains(QDir::toNativeSeparators(entries[1].sourcePath))) << result->toStdString();
    EXPECT_EQ(folder.read(u"out.zip"_s), "previous export");
    EXPECT_EQ(folderListing(folder.path()), (QStringList {u"kept.txt"_s, u"out.zip"_s}));
}

TEST(ChannelExport, CancelFromProgressStopsTheExport)
{
    TestFolder folder;
    const QList<ArchiveEntry> entries {
        {folder.write(u"1.txt"_s, "one"), u"1.txt"_s},
        {folder.write(u"2.txt"_s, "two"), u"2.txt"_s},
        {folder.write(u"3.txt"_s, "three"), u"3.txt"_s},
    };
    // Stopping at 1 refuses the first report, as 1 < 1 is false. Stopping at 3 lets 1 and 2 pass
    // and refuses the last one; even with every file counted as done, no archive may appear.
    for (const int stopAt : {1, 3}) {
        int calls = 0;
        const auto result = writeArchive(folder.file(u"out.zip"_s), entries, [&](int done, int) {
            ++calls;
            return done < stopAt;
        });
        EXPECT_EQ(result, u"Cancelled"_s) << stopAt;
        EXPECT_EQ(calls, stopAt);
        EXPECT_EQ(folderListing(folder.path()), (QStringList {u"1.txt"_s, u"2.txt"_s, u"3.txt"_s})) << stopAt;
    }
}

} // namespace
