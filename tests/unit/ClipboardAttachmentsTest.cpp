/*
 * Checks which clipboard contents can be attached and what files come of them. Mime data is built
 * by hand, asked about with holdsAttachments and then passed to takeAttachments with a target
 * folder and a time. Local files come back under their own paths, a picture is written as a PNG
 * into the target folder, and text, web links and bare folders yield nothing. A failed save is
 * told through the error, with an empty file list.
 */
#include "platform/ClipboardAttachments.h"
#include "support/TestFolder.h"

#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kivo::platform::holdsAttachments;
using kivo::platform::takeAttachments;

namespace {

// A fixed time passed in by the tests, so the name of a pasted picture is known exactly: 14:03:27
// becomes "14.03.27".
const QDateTime now(QDate(2026, 12, 18), QTime(14, 3, 27));

TEST(ClipboardAttachments, CopiedLocalFilesAreAttachedAsTheyAreAndEverythingElsePastesAsText)
{
    kivo::test::TestFolder folder;
    const QString plan = folder.write(u"plan 李.pdf"_s, "%PDF");
    const QString notes = folder.write(u"notes.txt"_s, "n");

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(plan), QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(notes),
        QUrl::fromLocalFile(folder.file(u"gone.txt"_s))});
    EXPECT_TRUE(holdsAttachments(files));
    const auto taken = takeAttachments(files, folder.file(u"Pasted"_s), now);
    EXPECT_EQ(taken.files, QStringList({plan, notes})) << "folders and missing files are left out";
    EXPECT_FALSE(taken.error);
    // Copied files stay where they are, so the target folder is not even created.
    EXPECT_FALSE(QDir(folder.file(u"Pasted"_s)).exists());

    QMimeData text;
    text.setText(u"hello"_s);
    QMimeData link;
    link.setUrls({QUrl(u"https://example.org/a.png"_s)});
    link.setText(u"https://example.org/a.png"_s);
    QMimeData onlyFolder;
    onlyFolder.setUrls({QUrl::fromLocalFile(folder.path())});
    for (const QMimeData *data : {&text, &link, &onlyFolder}) {
        EXPECT_FALSE(holdsAttachments(*data));
        EXPECT_TRUE(takeAttachments(*data, folder.file(u"Pasted"_s), now).files.isEmpty());
    }
}

TEST(ClipboardAttachments, APictureBecomesAPngNamedByTheTimeWithoutReplacingAnEarlierOne)
{
    kivo::test::TestFolder folder;
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    QMimeData data;
    data.setImageData(picture);
    ASSERT_TRUE(holdsAttachments(data));

    const QString pasted = folder.file(u"Pasted"_s);
    const auto first = takeAttachments(data, pasted, now);
    // The same folder and the same time give the same base name, so the second file has to take "
    // (2)".
    const auto second = takeAttachments(data, pasted, now);
    ASSERT_FALSE(first.error) << first.error->toStdString();
    EXPECT_EQ(first.files, QStringList(pasted + u"/Pasted 2026-12-18 14.03.27.png"_s));
    EXPECT_EQ(second.files, QStringList(pasted + u"/Pasted 2026-12-18 14.03.27 (2).png"_s));

    QImageReader reader(first.files.value(0));
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.read().pixelColor(5, 5), QColor(Qt::magenta));
}

TEST(ClipboardAttachments, APictureThatCannotBeSavedGivesAReasonAndNoFile)
{
    kivo::test::TestFolder folder;
    // A plain file already has the folder's name, so the folder cannot be created and the save has
    // to fail.
    folder.write(u"Pasted"_s, "a file where the folder would go");
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QMimeData data;
    data.setImageData(picture);
    const auto taken = takeAttachments(data, folder.file(u"Pasted"_s), now);
    EXPECT_TRUE(taken.files.isEmpty());
    ASSERT_TRUE(taken.error);
    EXPECT_FALSE(taken.error->isEmpty());
}

} // namespace
