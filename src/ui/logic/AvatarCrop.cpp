#include "AvatarCrop.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace kivo::ui::avatar {

namespace {

// Enough for a 5000 × 5000 decode (with the decoder's own reduced copy); a bigger picture is scaled while it is
// decoded, and one that cannot be is refused rather than allowed to take the memory of the machine.
constexpr int kDecodeLimitMiB = 128;
// The most a crop at full zoom can use; beyond it a huge picture would cost memory for detail nobody sees.
constexpr int kLargestDecode = 4096;
// Past this many pixels a picture is refused outright: even scaled while decoded, it would take long enough to
// look like a hang, and no camera makes one.
constexpr qint64 kMostPixels = 250'000'000;
constexpr int kProbeSide = 64;
constexpr int kQualities[] = {85, 75, 65, 55, 45};

int roundToInt(double value) { return static_cast<int>(std::lround(value)); }

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// JPEG has no transparency: a transparent picture is laid on white, not on whatever its hidden pixels hold.
QImage opaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

} // namespace

double coverScale(QSizeF picture)
{
    const double shorter = std::min(picture.width(), picture.height());
    return shorter > 0 ? kViewport / shorter : 1.0;
}

CropView clampedView(QSizeF picture, CropView view)
{
    const double zoom = std::clamp(std::isfinite(view.zoom) ? view.zoom : kMinZoom, kMinZoom, kMaxZoom);
    const double laidOut = coverScale(picture) * zoom;
    const double maxX = std::max(0.0, picture.width() * laidOut - kViewport);
    const double maxY = std::max(0.0, picture.height() * laidOut - kViewport);
    const double x = std::isfinite(view.pan.x()) ? view.pan.x() : 0.0;
    const double y = std::isfinite(view.pan.y()) ? view.pan.y() : 0.0;
    return {zoom, QPointF(std::clamp(x, 0.0, maxX), std::clamp(y, 0.0, maxY))};
}

CropView centredView(QSizeF picture, double zoom)
{
    const double laidOut = coverScale(picture) * std::clamp(zoom, kMinZoom, kMaxZoom);
    return clampedView(picture,
        {zoom, QPointF((picture.width() * laidOut - kViewport) / 2, (picture.height() * laidOut - kViewport) / 2)});
}

QRect cropRect(QSize picture, CropView view)
{
    if (picture.isEmpty())
        return {};
    const CropView at = clampedView(QSizeF(picture), view);
    const double toPixels = 1.0 / (at.zoom * coverScale(QSizeF(picture)));
    const QPointF first = at.pan * toPixels;
    const QPointF second = (at.pan + QPointF(kViewport, kViewport)) * toPixels;
    const int x = std::clamp(roundToInt(first.x()), 0, picture.width() - 1);
    const int y = std::clamp(roundToInt(first.y()), 0, picture.height() - 1);
    const int width = std::clamp(roundToInt(second.x() - first.x()), 1, picture.width() - x);
    const int height = std::clamp(roundToInt(second.y() - first.y()), 1, picture.height() - y);
    return {x, y, width, height};
}

QSize outputSize(QSize crop)
{
    if (std::max(crop.width(), crop.height()) <= kLongestSide)
        return crop;
    if (crop.width() >= crop.height())
        return {kLongestSide, std::max(1, roundToInt(double(crop.height()) * kLongestSide / crop.width()))};
    return {std::max(1, roundToInt(double(crop.width()) * kLongestSide / crop.height())), kLongestSide};
}

QByteArray encodeWithinBudget(const QImage &image, int *quality)
{
    const QImage flat = opaque(image);
    QByteArray bytes;
    for (const int step : kQualities) {
        bytes = encodeJpeg(flat, step);
        if (quality)
            *quality = step;
        if (bytes.size() <= kByteBudget)
            break;
    }
    return bytes;
}

QImage decodeUpright(const QString &path, int shorterSide)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeLimitMiB);
    const QSize stored = reader.size();
    if (stored.isEmpty() || qint64(stored.width()) * stored.height() > kMostPixels)
        return {};
    // The orientation tag only turns the picture: its shorter side is the same either way.
    const int shorter = std::min(stored.width(), stored.height());
    if (shorter > shorterSide) {
        const double factor = double(shorterSide) / shorter;
        reader.setScaledSize(
            QSize(std::max(1, roundToInt(stored.width() * factor)), std::max(1, roundToInt(stored.height() * factor))));
    }
    QImage image = reader.read();
    return image.isNull() ? QImage() : image;
}

QSize uprightSize(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // A header alone says little: the picture must also decode, which a small decode shows cheaply.
    if (size.isEmpty() || decodeUpright(path, kProbeSide).isNull())
        return {};
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

bool cropToFile(const QString &source, CropView view, const QString &target)
{
    const double zoom = std::clamp(view.zoom, kMinZoom, kMaxZoom);
    // The crop's side is the shorter side divided by the zoom; decoding more than kLongestSide for it is waste.
    const int needed = std::min(static_cast<int>(std::ceil(kLongestSide * zoom)), kLargestDecode);
    const QImage picture = decodeUpright(source, needed);
    if (picture.isNull())
        return false;
    // The viewer laid out the picture at its own size; at the decoded size the same cover scale maps the same
    // part of it, so the view carries over unchanged.
    QImage piece = picture.copy(cropRect(picture.size(), view));
    const QSize output = outputSize(piece.size());
    if (output != piece.size())
        piece = piece.scaled(output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QByteArray bytes = encodeWithinBudget(piece);
    if (bytes.isEmpty() || !QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    QSaveFile file(target);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace kivo::ui::avatar
