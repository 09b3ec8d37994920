#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

// The avatar crop: a picture shown in a square viewport at cover scale, zoomed and panned by the user, then cut,
// scaled down and encoded as a JPEG small enough to upload and to send to paired devices.
namespace kivo::ui::avatar {

inline constexpr double kViewport = 300.0;
inline constexpr double kMinZoom = 1.0;
inline constexpr double kMaxZoom = 5.0;
inline constexpr int kLongestSide = 1024;
inline constexpr qsizetype kByteBudget = 512 * 1024;

// Where the viewer stands: its zoom, and the viewport's top-left corner inside the zoomed, laid-out picture.
struct CropView {
    double zoom = 1.0;
    QPointF pan;
};

// The scale at which the picture's shorter side fills the viewport exactly.
double coverScale(QSizeF picture);
// The zoom kept within its range and the pan kept inside the picture, so the viewport never shows past its edges.
CropView clampedView(QSizeF picture, CropView view);
// The picture centred in the viewport at that zoom.
CropView centredView(QSizeF picture, double zoom = kMinZoom);
// The picture pixels under the viewport; never empty, never outside the picture.
QRect cropRect(QSize picture, CropView view);
// The size the crop is stored at: never enlarged, the longer side at most kLongestSide.
QSize outputSize(QSize crop);

// The JPEG at the best quality of the ladder that fits kByteBudget; the lowest quality when none does.
QByteArray encodeWithinBudget(const QImage &image, int *quality = nullptr);

// The upright size of the picture at `path` (orientation tag applied); invalid when it is no picture we can decode
// within the memory limit.
QSize uprightSize(const QString &path);
// The picture upright, decoded no larger than its shorter side needs to be (`shorterSide`); null when it is no
// picture or would take more memory than the limit allows.
QImage decodeUpright(const QString &path, int shorterSide);

// Crops the picture at `source` as the viewer shows it and writes the JPEG to `target`, making its folder.
bool cropToFile(const QString &source, CropView view, const QString &target);

} // namespace kivo::ui::avatar
