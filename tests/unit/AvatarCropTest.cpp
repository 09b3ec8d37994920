/*
 * Checks how a chosen part of a picture becomes a small square JPEG, first in pieces and then from
 * file to file. cropRect turns a zoom and pan into picture pixels, outputSize limits the result,
 * and encodeWithinBudget lowers the JPEG quality until the bytes fit. The later tests write real
 * pictures into a temporary folder, confirm with uprightSize the size the view is built from, run
 * cropToFile and decode what it wrote. Views count in upright pixels, after any EXIF turn, so the
 * stored size of a turned photo would give a wrong view.
 */
#include "ui/logic/AvatarCrop.h"
#include "support/TestFolder.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::ui::avatar;

namespace {

// Text makes a failed comparison readable: {500, 0, 3000, 3000} prints as "500,0 3000x3000".
QString describe(QRect rect)
{
    return u"%1,%2 %3x%4"_s.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString writePicture(const kivo::test::TestFolder &folder, const QString &name, const QImage &image)
{
    const QString path = folder.file(name);
    QImageWriter writer(path);
    // EXPECT, because ASSERT returns without a value and so compiles only in functions returning
    // void.
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return path;
}

// A JPEG as a camera held upright writes it: stored on its side, with an EXIF orientation of 6 (turn clockwise).
QString writeTurnedJpeg(const kivo::test::TestFolder &folder, const QString &name, const QImage &stored)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "jpeg").write(stored));
    // The length 0x0022 is 34 and counts itself: 2 length bytes, 6 for the Exif header, 8 for the
    // TIFF header, 2 for the entry count, 12 for the entry, 4 for the next IFD. A longer payload
    // needs a new length, or readers look for the next segment in the wrong place.
    const QByteArray exif = QByteArray::fromHex("ffe10022"
                                                "457869660000" // "Exif", padding
                                                "49492a0008000000" // little-endian TIFF, IFD at 8
                                                "0100" // one entry
                                                "120103000100000006000000" // Orientation, SHORT, 1, value 6
                                                "00000000"); // no next IFD
    return folder.write(name, buffer.data().left(2) + exif + buffer.data().mid(2));
}

qsizetype jpegSize(const QImage &image, int quality)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image));
    return buffer.size();
}

QImage filled(QSize size, QColor colour)
{
    // RGB32 gives each pixel 32 bits, which the tests need when they overwrite scan lines through
    // a quint32 pointer.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(AvatarCrop, ViewportMapsToPicturePixels)
{
    struct Case {
        const char *why;
        QSize picture;
        CropView view;
        QRect expected;
    };
    const QSize photo(4000, 3000);
    const QSize tiny(40, 30);
    const QSize portrait(3000, 4000);
    // The rows fit a viewport 300 units wide and a crop side of the picture's shorter side divided
    // by the zoom. At zoom 1 the photo's side is 3000, a unit is 10 pixels, and a pan of 50 starts
    // at 500. At zoom 5 the side is 600, a unit is 2 pixels, and (1700, 1200) lands on (3400,
    // 2400), the last position that fits. A fifth of a one-pixel picture is raised to one pixel.
    const Case cases[] = {
        {"a photo without zoom: its full height, centred", photo, centredView(QSizeF(photo)), {500, 0, 3000, 3000}},
        {"a tiny picture: not enlarged, centred", tiny, centredView(QSizeF(tiny)), {5, 0, 30, 30}},
        {"a portrait: its full width, centred", portrait, centredView(QSizeF(portrait)), {0, 500, 3000, 3000}},
        {"zoom 2, centred", photo, centredView(QSizeF(photo), 2), {1250, 750, 1500, 1500}},
        {"zoom 5 at the far corner", photo, {5, {1700, 1200}}, {3400, 2400, 600, 600}},
        {"zoom beyond 5 counts as 5", photo, {40, {1700, 1200}}, {3400, 2400, 600, 600}},
        {"zoom below 1 counts as 1", photo, {0.2, {50, 0}}, {500, 0, 3000, 3000}},
        {"pan past the right and top edges stops at them", photo, {1, {10'000, -80}}, {1000, 0, 3000, 3000}},
        {"pan past the left and bottom edges stops at them", photo, {2, {-5, 9'999}}, {0, 1500, 1500, 1500}},
        {"a pan that is no number counts as 0", photo, {1, {qQNaN(), qInf()}}, {0, 0, 3000, 3000}},
        {"a one-pixel picture still gives a pixel", {1, 1}, {5, {3, 3}}, {0, 0, 1, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(cropRect(c.picture, c.view)), describe(c.expected)) << c.why;
}

TEST(AvatarCrop, OutputIsNeverEnlargedAndAtMost1024)
{
    // The longer side sets the scale and the other is rounded to nearest: 2048 x 1025 halves to
    // 1024 x 512.5 and becomes 513, while 1025 x 2050 shrinks to just under 512 and becomes 512.
    const std::pair<QSize, QSize> cases[] = {
        {{3000, 3000}, {1024, 1024}},
        {{30, 30}, {30, 30}},
        {{1024, 1024}, {1024, 1024}},
        {{2048, 1025}, {1024, 513}},
        {{1025, 2050}, {512, 1024}},
    };
    for (const auto &[crop, expected] : cases)
        EXPECT_EQ(outputSize(crop), expected) << crop.width() << "x" << crop.height();
}

TEST(AvatarCrop, JpegStepsDownToTheFirstQualityWithinBudget)
{
    QImage noise(1024, 1024, QImage::Format_RGB32);
    // The fixed seed gives the same noise on every run, so the quality reached does not depend on
    // chance.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    int quality = 0;
    const QByteArray bytes = encodeWithinBudget(noise, &quality);
    // Noise fits neither the first step nor fails them all, so the ladder's stop is what is tested.
    ASSERT_LT(quality, 85);
    // With steps of 10 down from 85, the two bounds leave 75, 65 or 55: at least one step was
    // rejected and the search ended before 45.
    ASSERT_GT(quality, 45);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(bytes, "JPEG"));
    EXPECT_EQ(decoded.size(), noise.size());
    EXPECT_LE(bytes.size(), kByteBudget);
    // The quality one step up did not fit: the ladder stopped at the first that does.
    EXPECT_GT(jpegSize(noise, quality + 10), kByteBudget);

    int plainQuality = 0;
    EXPECT_LE(encodeWithinBudget(filled({1024, 1024}, Qt::darkCyan), &plainQuality).size(), kByteBudget);
    EXPECT_EQ(plainQuality, 85);
}

TEST(AvatarCrop, LargePhotoCropsToASquareOf1024)
{
    kivo::test::TestFolder folder;
    // Only the centred square is green: blue at the edges of the result would have come from outside it.
    QImage photo = filled({4000, 3000}, Qt::blue);
    // Green covers columns 500 to 3499, just what the centred crop takes: (4000 - 3000) / 2 = 500.
    for (int y = 0; y < 3000; ++y)
        std::fill_n(reinterpret_cast<quint32 *>(photo.scanLine(y)) + 500, 3000, 0xff00ff00u);
    const QString source = writePicture(folder, u"photo.png"_s, photo);
    // Nothing here creates out/Kivo, so cropToFile has to make the missing folders itself.
    const QString target = folder.file(u"out/Kivo/my_avatar.jpg"_s);

    EXPECT_EQ(uprightSize(source), QSize(4000, 3000));
    ASSERT_TRUE(cropToFile(source, centredView(QSizeF(4000, 3000)), target));
    QImage result(target, "JPEG");
    ASSERT_EQ(result.size(), QSize(1024, 1024));
    // Two pixels in from the edge are about six in the photo (3000 / 1024 is 2.9), so a crop
    // shifted further shows blue in some corner. The loose limits leave room for JPEG loss.
    for (const QPoint corner : {QPoint(2, 2), QPoint(1021, 2), QPoint(2, 1021), QPoint(1021, 1021)}) {
        const QColor colour = result.pixelColor(corner);
        EXPECT_GT(colour.green(), 200) << corner.x() << "," << corner.y();
        EXPECT_LT(colour.blue(), 60) << corner.x() << "," << corner.y();
    }
}

TEST(AvatarCrop, TinyPictureIsNotEnlarged)
{
    kivo::test::TestFolder folder;
    const QString source = writePicture(folder, u"tiny.png"_s, filled({40, 30}, Qt::red));
    const QString target = folder.file(u"tiny.jpg"_s);
    ASSERT_TRUE(cropToFile(source, centredView(QSizeF(40, 30)), target));
    EXPECT_EQ(QImage(target).size(), QSize(30, 30));
}

TEST(AvatarCrop, PortraitPhotoWithOrientationTagStaysUpright)
{
    kivo::test::TestFolder folder;
    // Stored lying on its side, 400 × 300, red on the left: turned upright, the red is the top.
    QImage stored = filled({400, 300}, Qt::blue);
    // The left 200 of 400 columns are red, so upright the top 200 of 400 rows are. The centred
    // crop takes rows 50 to 349 and holds 150 rows of each colour.
    for (int y = 0; y < 300; ++y)
        std::fill_n(reinterpret_cast<quint32 *>(stored.scanLine(y)), 200, 0xffff0000u);
    const QString source = writeTurnedJpeg(folder, u"portrait.jpg"_s, stored);
    {
        // Reading the hand-made tag back first keeps a broken fixture from looking like a broken
        // crop.
        QImageReader tagged(source);
        ASSERT_EQ(tagged.transformation(), QImageIOHandler::TransformationRotate90) << "the tag was not written";
    }

    EXPECT_EQ(uprightSize(source), QSize(300, 400));
    const QString target = folder.file(u"avatar.jpg"_s);
    ASSERT_TRUE(cropToFile(source, centredView(QSizeF(300, 400)), target));
    // The result carries no tag: its pixels themselves stand upright.
    QImageReader reader(target);
    // With the turn left off, a result that merely carried the tag along would show blue at (294,
    // 5), which the first loop rejects.
    reader.setAutoTransform(false);
    const QImage result = reader.read();
    ASSERT_EQ(result.size(), QSize(300, 300));
    for (const QPoint top : {QPoint(5, 5), QPoint(294, 5)})
        EXPECT_GT(result.pixelColor(top).red(), 200) << top.x();
    for (const QPoint bottom : {QPoint(5, 294), QPoint(294, 294)})
        EXPECT_GT(result.pixelColor(bottom).blue(), 200) << bottom.x();
}

TEST(AvatarCrop, NonPicturesAndAbsurdSizesAreRefused)
{
    kivo::test::TestFolder folder;
    // A PNG whose header claims 30,000 × 30,000 pixels: too many to decode at all, even scaled down.
    const QByteArray signature = QByteArray::fromHex("89504e470d0a1a0a");
    const QByteArray rest
        = QByteArray::fromHex("0000000c49444154789c6360a00c000000400001b7347cef0000000049454e44ae426082");
    const QByteArray absurdPng
        = signature + QByteArray::fromHex("0000000d49484452000075300000753008060000006627f8ba") + rest;
    struct Case {
        const char *why;
        QString path;
    };
    const Case cases[] = {
        {"text named as a picture", folder.write(u"notes.jpg"_s, "just some words, not a picture")},
        {"an empty file", folder.write(u"empty.png"_s, {})},
        {"a missing file", folder.file(u"missing.png"_s)},
        {"a cut-off JPEG", folder.write(u"cut.jpg"_s, QByteArray::fromHex("ffd8ffe000104a46494600"))},
        {"a picture of absurd size", folder.write(u"absurd.png"_s, absurdPng)},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(uprightSize(c.path).isValid()) << c.why;
        // The rows share one target, so a file left behind by one refused picture would fail the
        // rows after it as well.
        const QString target = folder.file(u"out.jpg"_s);
        EXPECT_FALSE(cropToFile(c.path, {}, target)) << c.why;
        EXPECT_FALSE(QFile::exists(target)) << c.why;
    }
}

TEST(AvatarCrop, HugePhotoIsScaledWhileDecoding)
{
    kivo::test::TestFolder folder;
    QString source;
    {
        // One byte per pixel keeps this picture at 100 MB instead of 400, and the block frees it
        // before decoding starts.
        QImage huge(10'000, 10'000, QImage::Format_Grayscale8);
        huge.fill(200);
        source = writePicture(folder, u"huge.jpg"_s, huge);
    }
    EXPECT_EQ(uprightSize(source), QSize(10'000, 10'000));
    EXPECT_EQ(decodeUpright(source, 1024).size(), QSize(1024, 1024));
    const QString target = folder.file(u"avatar.jpg"_s);
    ASSERT_TRUE(cropToFile(source, centredView(QSizeF(10'000, 10'000), 5), target));
    // A fifth of 10,000 pixels would be 2000, enough for a 1024 px result, but the decode is
    // scaled to 4096 first and 4096 / 5 is 819.2. As nothing is enlarged, 819 stays.
    EXPECT_EQ(QImage(target).size(), QSize(819, 819)) << "zoom 5 crops a fifth of the 4096 px decode";
    ASSERT_TRUE(cropToFile(source, centredView(QSizeF(10'000, 10'000)), target));
    EXPECT_EQ(QImage(target).size(), QSize(1024, 1024));
}

} // namespace
